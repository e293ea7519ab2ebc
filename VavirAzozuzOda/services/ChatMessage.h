#pragma once
/// One chat message of either platform, and the platforms chat comes from.

#include "platform/foundation/Date.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

enum class ChatPlatform { youtube, twitch };

inline constexpr std::array<ChatPlatform, 2> allChatPlatforms{ChatPlatform::youtube, ChatPlatform::twitch};
std::string_view toString(ChatPlatform platform);
std::optional<ChatPlatform> fromString(std::string_view text, ChatPlatform*);
std::string_view displayName(ChatPlatform platform);
/// The symbol shown beside the platform's messages and status line.
std::string_view symbolName(ChatPlatform platform);

struct ChatMessage {
    /// "tw:" or "yt:" and the platform's own id, so the two platforms never collide.
    std::string id;
    ChatPlatform platform = ChatPlatform::twitch;
    std::string author;
    std::string text;
    Date timestamp;
    /// As the platform gives it ("#rrggbb" on Twitch).
    std::optional<std::string> color;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

} // namespace divezuz
