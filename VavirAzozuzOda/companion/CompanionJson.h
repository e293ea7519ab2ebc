#pragma once
/// The JSON forms of the phone link: the greeting, the header in front of each picture, and the studio's
/// and the phone's messages as one-key objects named after the message, with the frame texts they travel
/// in. Every member is required with exactly its JSON type (a whole number may carry a zero fraction);
/// other keys are ignored.

#include "VavirAzozuzOda/companion/ControlMessage.h"
#include "VavirAzozuzOda/companion/StatusMessage.h"
#include "VavirAzozuzOda/companion/VideoFrameHeader.h"
#include "platform/foundation/Bytes.h"
#include "platform/foundation/JsonFwd.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace divezuz::Reverado {

/// "audio" may be absent or null, and is left out when there is none.
std::expected<HelloInfo, JsonError> decodeHelloInfo(const Json& value);
Json toJson(const HelloInfo& hello);

/// A number out of its member's range or an unknown name fails.
std::expected<VideoFrameHeader, JsonError> decodeVideoFrameHeader(const Json& value);
Json toJson(const VideoFrameHeader& header);

/// Only the members of the message the key names are read and written.
std::expected<ControlMessage, JsonError> decodeControlMessage(const Json& value);
Json toJson(const ControlMessage& message);
std::expected<StatusMessage, JsonError> decodeStatusMessage(const Json& value);
Json toJson(const StatusMessage& message);

/// The compact JSON text a control or status frame carries; none when a number is not finite.
std::optional<Bytes> encodeControlPayload(const ControlMessage& message);
std::optional<Bytes> encodeStatusPayload(const StatusMessage& message);
/// The reason is the phone's decoder's description (for a wrong number of case keys,
/// `json::invalidKeyCountMessage`).
std::expected<ControlMessage, std::string> decodeControlPayload(std::span<const std::uint8_t> text);
std::expected<StatusMessage, std::string> decodeStatusPayload(std::span<const std::uint8_t> text);

/// None when the payload is too short for its header length, the header is over the limit, or the
/// header does not decode.
std::optional<VideoPayload> parseVideoPayload(std::span<const std::uint8_t> payload);

} // namespace divezuz::Reverado
