#pragma once
/// What a new scene collection and a new studio profile start from.

#include "VavirAzozuzOda/documents/StudioProfile.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/model/SceneCollection.h"

namespace divezuz {

/// The test-signal collection with its first scene named "Main"; fresh identifiers on every call.
SceneCollection newCollectionTemplate();

/// The open profile's output settings, nothing else: no destinations, recording off, default
/// recording and master settings (limiter on at −1 dB, 60 ms release).
StudioProfile newProfileTemplate(const EncodingSettings& encoding);

} // namespace divezuz
