/*
 * Maps the chat platforms to their texts: a lower-case word that the parser here reads back, the
 * shown name and the symbol.
 */
#include "VavirAzozuzOda/services/ChatMessage.h"

namespace divezuz {

std::string_view toString(ChatPlatform platform) {
    return platform == ChatPlatform::youtube ? "youtube" : "twitch";
}

// The pointer is never read; its type lets overloads for different enums share one name.
std::optional<ChatPlatform> fromString(std::string_view text, ChatPlatform*) {
    if (text == "youtube") return ChatPlatform::youtube;
    if (text == "twitch") return ChatPlatform::twitch;
    return std::nullopt;
}

std::string_view displayName(ChatPlatform platform) {
    return platform == ChatPlatform::youtube ? "YouTube" : "Twitch";
}

std::string_view symbolName(ChatPlatform platform) {
    return platform == ChatPlatform::youtube ? "play.rectangle" : "bubble.left.and.bubble.right";
}

} // namespace divezuz
