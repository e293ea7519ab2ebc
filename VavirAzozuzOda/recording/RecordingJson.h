#pragma once
/// The stored forms of the recording settings: every member read leniently on its own, so that one
/// unreadable value never costs the others.

#include "VavirAzozuzOda/recording/RecordingContainer.h"
#include "VavirAzozuzOda/recording/RecordingSettings.h"
#include "VavirAzozuzOda/recording/SplitPolicy.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// All fourteen members, enumerations as their raw text and the tracks as the mask's number. Lenient
/// per member: a missing or unreadable member takes its default. Fails only for a value that is not an
/// object.
std::expected<RecordingSettings, JsonError> decodeRecordingSettings(const Json& value);
Json toJson(const RecordingSettings& settings);

/// Stored settings read any text but "separate" as passthrough; a value that is no text fails.
std::expected<RecordingMode, JsonError> decodeRecordingMode(const Json& value);

/// Never fails: only the text "mov" reads as QuickTime, anything else (another text, another type) as
/// MPEG-4.
std::expected<RecordingContainer, JsonError> decodeRecordingContainer(const Json& value);

/// {"kind": "seconds"|"bytes", "value": number}, or {"kind": "none"}. Never fails: anything
/// unreadable, and limits of 0 or less, read as `none`.
std::expected<SplitPolicy, JsonError> decodeSplitPolicy(const Json& value);
Json toJson(const SplitPolicy& policy);

} // namespace divezuz
