#pragma once
/// The JSON forms of chat messages and of the YouTube live resources the studio reads and creates.

#include "VavirAzozuzOda/services/ChatMessage.h"
#include "VavirAzozuzOda/services/YouTubeResources.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// "id", "platform", "author", "text" and "timestamp" are required.
std::expected<ChatMessage, JsonError> decodeChatMessage(const Json& value);
Json toJson(const ChatMessage& message);

/// Strict: a missing required member, or any member of the wrong type, fails; nulls are absent.
/// Required members are always written, optional ones only when present.
std::expected<LiveBroadcast, JsonError> decodeLiveBroadcast(const Json& value);
Json toJson(const LiveBroadcast& broadcast);
std::expected<LiveStream, JsonError> decodeLiveStream(const Json& value);
Json toJson(const LiveStream& stream);

} // namespace divezuz
