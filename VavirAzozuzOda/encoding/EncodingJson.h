#pragma once
/// The JSON forms of the encoding values: the stored encoding settings, read leniently field by field,
/// and the strict forms of concrete encodes and track ids that statistics and logs carry.

#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"
#include "VavirAzozuzOda/encoding/EncodingProfile.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/encoding/RateControl.h"
#include "VavirAzozuzOda/encoding/TrackID.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// Stored settings name the rate control loosely: any text other than "vbr" or "quality" is CBR;
/// only a value that is not text fails.
std::expected<RateControl, JsonError> decodeRateControl(const Json& value);

/// Lenient: every field that is missing or unreadable takes the landscape default; only a value that
/// is not an object fails. A size or frame rate below 1 would stall or break the encoder's timing, so
/// it reads as the default too.
std::expected<CanvasOutputSettings, JsonError> decodeCanvasOutputSettings(const Json& value);
Json toJson(const CanvasOutputSettings& settings);

/// Lenient per field; only a value that is not an object fails.
std::expected<EncodingSettings, JsonError> decodeEncodingSettings(const Json& value);
Json toJson(const EncodingSettings& settings);

/// Strict: every field must be present with its type.
std::expected<EncodingProfile, JsonError> decodeEncodingProfile(const Json& value);
Json toJson(const EncodingProfile& profile);

/// Strict: every field must be present with its type; the mix track is clamped into 1…6.
std::expected<AudioTrackProfile, JsonError> decodeAudioTrackProfile(const Json& value);
Json toJson(const AudioTrackProfile& profile);

/// {"video":{"_0":"E1"}}: one member naming the case, holding the id under "_0". Members other than
/// "video" and "audio" are ignored; exactly one of those two must be present.
std::expected<TrackID, JsonError> decodeTrackID(const Json& value);
Json toJson(const TrackID& track);

} // namespace divezuz
