/*
 * Turns one WebSocket frame into a message: the type in the metadata picks the branch, and the
 * branch reads the parts of the payload it needs. Small readers treat members of the wrong type as
 * missing, which leaves each branch to choose between a fallback and a decoding error. Once the
 * type is known, only a missing session id or an unusable reconnect address fails; an unfamiliar
 * type comes back as `unknown`. No state is kept between calls.
 */
#include "VavirAzozuzOda/services/EventSub.h"

#include "VavirAzozuzOda/services/ParseTimestamp.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Uuid.h"

#include <boost/url/parse.hpp>

namespace divezuz {

namespace {

// Outlives each call, so `object` can return a reference even when the member is missing, and
// lookups can be chained without null checks.
const Json emptyObject = Json::object();

/// The member when it is an object; wrong types count as missing.
const Json& object(const Json& parent, std::string_view key) {
    const Json* v = json::member(parent, key);
    return v && v->is_object() ? *v : emptyObject;
}

std::optional<std::string> string(const Json& parent, std::string_view key) {
    const Json* v = json::member(parent, key);
    return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
}

TwitchError decoding(std::string text) {
    return TwitchError::of(TwitchError::Kind::decoding, std::move(text));
}

ChatMessage chatMessage(const Json& metadata, const Json& event, Date now) {
    ChatMessage m;
    m.platform = ChatPlatform::twitch;
    auto id = string(event, "message_id");
    if (!id) id = string(metadata, "message_id");
    // Without any id a random one is made, so the message is kept, but a repeat of the same frame
    // gets a different id and does not count as a duplicate.
    m.id = "tw:" + id.value_or(Uuid::random().uuidString());
    m.author =
        string(event, "chatter_user_name").value_or(string(event, "chatter_user_login").value_or("viewer"));
    m.text = string(object(event, "message"), "text").value_or("");
    const auto stamp = string(metadata, "message_timestamp");
    m.timestamp =
        parseTimestamp(stamp ? std::optional<std::string_view>(*stamp) : std::nullopt).value_or(now);
    auto color = string(event, "color");
    // Twitch sends an empty text for users who chose no color; it is stored as no value.
    if (color && !color->empty()) m.color = std::move(color);
    return m;
}

} // namespace

std::expected<EventSubMessage, TwitchError> EventSub::parse(std::string_view text, Date now) {
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(decoding("the frame is not JSON"));
    const Json& metadata = object(*parsed, "metadata");
    const auto type = string(metadata, "message_type");
    if (!parsed->is_object() || !json::member(*parsed, "metadata") || !type)
        return std::unexpected(decoding("not an EventSub frame"));
    const Json& payload = object(*parsed, "payload");
    const Json& session = object(payload, "session");
    EventSubMessage out;
    if (*type == "session_welcome") {
        auto id = string(session, "id");
        if (!id) return std::unexpected(decoding("welcome without session id"));
        out.kind = EventSubMessage::Kind::welcome;
        out.sessionID = *id;
        const Json* keepalive = json::member(session, "keepalive_timeout_seconds");
        // A missing or non-integer time-out leaves the default of 10 seconds standing rather than
        // failing the welcome.
        if (keepalive && keepalive->is_number_integer())
            out.keepaliveSeconds = keepalive->get<std::int64_t>();
    } else if (*type == "session_keepalive") {
        out.kind = EventSubMessage::Kind::keepalive;
    } else if (*type == "session_reconnect") {
        auto url = string(session, "reconnect_url");
        // The address must be absolute, so a relative one such as "/ws" is refused here and not
        // first when connecting.
        if (!url || !boost::urls::parse_absolute_uri(*url))
            return std::unexpected(decoding("reconnect without url"));
        out.kind = EventSubMessage::Kind::reconnect;
        out.url = *url;
    } else if (*type == "revocation") {
        const Json& subscription = object(payload, "subscription");
        out.kind = EventSubMessage::Kind::revocation;
        out.type = string(subscription, "type").value_or("?");
        out.status = string(subscription, "status").value_or("?");
    } else if (*type == "notification") {
        auto subscriptionType = string(metadata, "subscription_type");
        if (!subscriptionType) subscriptionType = string(object(payload, "subscription"), "type");
        out.type = subscriptionType.value_or("");
        const Json* event = json::member(payload, "event");
        // A chat notification whose event is missing or no object also ends up here, with its type
        // kept, instead of failing the frame.
        if (out.type != "channel.chat.message" || !event || !event->is_object()) {
            out.kind = EventSubMessage::Kind::otherNotification;
        } else {
            out.kind = EventSubMessage::Kind::notification;
            // The type field belongs to other kinds, so a chat notification leaves it empty.
            out.type.clear();
            out.message = chatMessage(metadata, *event, now);
        }
    } else {
        out.kind = EventSubMessage::Kind::unknown;
        out.type = *type;
    }
    return out;
}

} // namespace divezuz
