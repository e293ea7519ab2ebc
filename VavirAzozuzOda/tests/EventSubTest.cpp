#include "VavirAzozuzOda/services/EventSub.h"

#include <gtest/gtest.h>

using namespace divezuz;
using K = EventSubMessage::Kind;

namespace {

std::string frame(const std::string& type, const std::string& payload,
                  const std::string& extraMetadata = "") {
    return R"({"metadata":{"message_id":"meta-1","message_type":")" + type + "\"" + extraMetadata +
           R"(,"message_timestamp":"2024-05-06T07:08:09.123456789Z"},"payload":)" + payload + "}";
}

} // namespace

TEST(EventSub, ParsesFrames) {
    const Date now{123};
    struct Case {
        std::string text;
        K kind;
        std::string detail; // session id, type, url or "type|status"
    };
    const Case cases[] = {
        {frame("session_welcome", R"({"session":{"id":"S1","keepalive_timeout_seconds":30}})"), K::welcome,
         "S1"},
        {frame("session_keepalive", "{}"), K::keepalive, ""},
        {frame("session_reconnect", R"({"session":{"reconnect_url":"wss://x/ws?id=1"}})"), K::reconnect,
         "wss://x/ws?id=1"},
        {frame("revocation",
               R"({"subscription":{"type":"channel.chat.message","status":"authorization_revoked"}})"),
         K::revocation, "channel.chat.message|authorization_revoked"},
        {frame("revocation", "{}"), K::revocation, "?|?"},
        {frame("notification", R"({"subscription":{"type":"channel.follow"},"event":{}})"),
         K::otherNotification, "channel.follow"},
        {frame("notification", "{}", R"(,"subscription_type":"channel.chat.message")"), K::otherNotification,
         "channel.chat.message"},
        {frame("notification", R"({"event":{}})"), K::otherNotification, ""},
        {frame("surprise", "{}"), K::unknown, "surprise"},
    };
    for (const auto& c : cases) {
        auto parsed = EventSub::parse(c.text, now);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->kind, c.kind) << c.text;
        std::string detail = parsed->kind == K::welcome      ? parsed->sessionID
                             : parsed->kind == K::reconnect  ? parsed->url
                             : parsed->kind == K::revocation ? parsed->type + "|" + parsed->status
                                                             : parsed->type;
        EXPECT_EQ(detail, c.detail) << c.text;
    }
    EXPECT_EQ(EventSub::parse(frame("session_welcome", R"({"session":{"id":"S"}})"), now)->keepaliveSeconds,
              10);
    for (
        const char* bad :
        {"not json", "[]", R"({"metadata":{}})", R"({"metadata":{"message_type":5}})",
         R"({"metadata":{"message_type":"session_welcome"}})",
         R"({"metadata":{"message_type":"session_reconnect"},"payload":{"session":{"reconnect_url":"::"}}})"})
        EXPECT_EQ(EventSub::parse(bad, now).error().kind, TwitchError::Kind::decoding) << bad;
}

TEST(EventSub, BuildsChatMessagesWithFallbacks) {
    const Date now{123};
    const auto full = EventSub::parse(
        frame(
            "notification",
            R"({"event":{"message_id":"m1","chatter_user_name":"Ann","chatter_user_login":"ann","message":{"text":"hi"},"color":"#1E90FF"}})",
            R"(,"subscription_type":"channel.chat.message")"),
        now);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->kind, K::notification);
    EXPECT_EQ(*full->message, (ChatMessage{"tw:m1", ChatPlatform::twitch, "Ann", "hi",
                                           *parseISO8601("2024-05-06T07:08:09.123Z"), "#1E90FF"}));

    const auto sparse = EventSub::parse(
        R"({"metadata":{"message_id":"meta-9","message_type":"notification","subscription_type":"channel.chat.message"},)"
        R"("payload":{"event":{"chatter_user_login":"bob","color":""}}})",
        now);
    EXPECT_EQ(*sparse->message,
              (ChatMessage{"tw:meta-9", ChatPlatform::twitch, "bob", "", now, std::nullopt}));

    const auto anonymous = EventSub::parse(
        R"({"metadata":{"message_type":"notification"},"payload":{"subscription":{"type":"channel.chat.message"},"event":{}}})",
        now);
    EXPECT_EQ(anonymous->message->author, "viewer");
    EXPECT_EQ(anonymous->message->id.size(), 3u + 36u);
    EXPECT_NE(
        anonymous->message->id,
        EventSub::parse(
            R"({"metadata":{"message_type":"notification"},"payload":{"subscription":{"type":"channel.chat.message"},"event":{}}})",
            now)
            ->message->id);
}
