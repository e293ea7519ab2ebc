#pragma once
/// What one frame of Twitch's EventSub WebSocket means, read strictly and without side effects.

#include "VavirAzozuzOda/services/ChatMessage.h"
#include "VavirAzozuzOda/services/TwitchError.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct EventSubMessage {
    enum class Kind { welcome, notification, otherNotification, reconnect, revocation, unknown, keepalive };

    Kind kind = Kind::unknown;
    std::string sessionID;              ///< welcome
    std::int64_t keepaliveSeconds = 10; ///< welcome
    std::optional<ChatMessage> message; ///< notification
    std::string type;                   ///< otherNotification, revocation, unknown (the message type)
    std::string status;                 ///< revocation
    std::string url;                    ///< reconnect

    friend bool operator==(const EventSubMessage&, const EventSubMessage&) = default;
};

namespace EventSub {
/// `now` stands in for a chat message's missing or unreadable time. Frames that are not EventSub frames,
/// welcomes without a session id and reconnects without an address fail with `decoding`.
std::expected<EventSubMessage, TwitchError> parse(std::string_view text, Date now);
} // namespace EventSub

} // namespace divezuz
