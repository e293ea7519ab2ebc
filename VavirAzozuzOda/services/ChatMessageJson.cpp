/*
 * Carries a chat message to a JSON object and back, with the platform written as its lower-case
 * word rather than a number. Both directions must use the same keys: after renaming a required
 * one, objects written under the old key no longer decode.
 */
#include "VavirAzozuzOda/services/ChatMessage.h"

#include "platform/foundation/Json.h"

namespace divezuz {

std::string_view toString(ChatPlatform platform) {
    return platform == ChatPlatform::youtube ? "youtube" : "twitch";
}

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

Json toJson(const ChatMessage& message) {
    Json obj{{"id", message.id},
             {"platform", std::string(toString(message.platform))},
             {"author", message.author},
             {"text", message.text},
             {"timestamp", json::toJson(message.timestamp)}};
    // Color is set apart because it is the one field that may have no value.
    json::setOptional(obj, "color", message.color);
    return obj;
}

std::optional<ChatMessage> chatMessageFromJson(const Json& value) {
    auto id = json::requireString(value, "id");
    auto platform = json::requireEnum<ChatPlatform>(value, "platform");
    auto author = json::requireString(value, "author");
    auto text = json::requireString(value, "text");
    auto timestamp = json::requireDate(value, "timestamp");
    // One missing or unreadable required member rejects the whole message, so no half-filled one
    // gets out; color is not tested and cannot cause a rejection.
    if (!id || !platform || !author || !text || !timestamp) return std::nullopt;
    return ChatMessage{*id, *platform, *author, *text, *timestamp, json::readOptionalString(value, "color")};
}

} // namespace divezuz
