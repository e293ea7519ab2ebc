#pragma once
/// The JSON forms of the audio value types. Decoding is lenient field by field; only the fields that
/// make a value what it is can fail it.

#include "VavirAzozuzOda/model/AudioFilterSpec.h"
#include "VavirAzozuzOda/model/MasterSettings.h"
#include "VavirAzozuzOda/model/MonitoringMode.h"
#include "VavirAzozuzOda/model/PushToSettings.h"
#include "VavirAzozuzOda/model/TrackMask.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// Fails without the three component codes; the name falls back to "Audio Unit".
std::expected<AudioUnitRef, JsonError> decodeAudioUnitRef(const Json& value);
Json toJson(const AudioUnitRef& ref);

/// Fails without a valid "id" or "kind"; the name falls back to the kind's, never to the unit's.
std::expected<AudioFilterSpec, JsonError> decodeAudioFilterSpec(const Json& value);
Json toJson(const AudioFilterSpec& spec);

/// A number from 0 to 255 whose six low bits are kept; anything else fails.
std::expected<TrackMask, JsonError> decodeTrackMask(const Json& value);
Json toJson(TrackMask mask);

/// Any text that names no mode reads as `off`; a value that is no text fails.
std::expected<MonitoringMode, JsonError> decodeMonitoringMode(const Json& value);

std::expected<PushToSettings, JsonError> decodePushToSettings(const Json& value);
Json toJson(const PushToSettings& push);

std::expected<MasterSettings, JsonError> decodeMasterSettings(const Json& value);
Json toJson(const MasterSettings& master);

} // namespace divezuz
