/*
 * Describes the JSON layout of chat messages, broadcasts and streams once each, as field lists
 * that serve both directions. The decode functions hand a list to readFields and the toJson
 * functions hand the same list to writeFields, so one edit changes reading and writing together. A
 * nested object is described by its own list, passed as the third argument, and must be declared
 * above the list that uses it.
 */
#include "VavirAzozuzOda/services/ServicesJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
// The parameters are generic so that one body can serve both the reader and the writer.
constexpr auto chatMessageFields = [](auto& io, auto& m) {
    io.required("id", m.id);
    io.required("platform", m.platform);
    io.required("author", m.author);
    io.required("text", m.text);
    io.required("timestamp", m.timestamp);
    // The one member not marked required, so a message without a color still decodes.
    io.field("color", m.color);
};

constexpr auto broadcastSnippetFields = [](auto& io, auto& s) {
    io.field("title", s.title);
    io.field("description", s.description);
    io.field("scheduledStartTime", s.scheduledStartTime);
    io.field("liveChatId", s.liveChatId);
};

constexpr auto broadcastStatusFields = [](auto& io, auto& s) {
    io.field("lifeCycleStatus", s.lifeCycleStatus);
    io.field("privacyStatus", s.privacyStatus);
};

constexpr auto contentDetailsFields = [](auto& io, auto& c) {
    io.field("boundStreamId", c.boundStreamId);
    io.field("enableAutoStart", c.enableAutoStart);
    io.field("enableAutoStop", c.enableAutoStop);
    io.field("latencyPreference", c.latencyPreference);
};

// Nesting follows the third arguments: the title is at snippet.title and the bound stream at
// contentDetails.boundStreamId, not at the top level.
constexpr auto broadcastFields = [](auto& io, auto& b) {
    io.field("id", b.id);
    io.field("snippet", b.snippet, broadcastSnippetFields);
    io.field("status", b.status, broadcastStatusFields);
    io.field("contentDetails", b.contentDetails, contentDetailsFields);
};

constexpr auto ingestionInfoFields = [](auto& io, auto& i) {
    io.field("streamName", i.streamName);
    io.field("ingestionAddress", i.ingestionAddress);
    io.field("backupIngestionAddress", i.backupIngestionAddress);
    io.field("rtmpsIngestionAddress", i.rtmpsIngestionAddress);
    io.field("rtmpsBackupIngestionAddress", i.rtmpsBackupIngestionAddress);
};

// The stream name lies two levels below the stream, at cdn.ingestionInfo.streamName.
constexpr auto cdnFields = [](auto& io, auto& c) {
    io.field("ingestionType", c.ingestionType);
    io.field("ingestionInfo", c.ingestionInfo, ingestionInfoFields);
    io.field("resolution", c.resolution);
    io.field("frameRate", c.frameRate);
};

constexpr auto healthFields = [](auto& io, auto& h) { io.field("status", h.status); };

// Two values are easily confused here: seen from the stream, one is status.streamStatus and the
// other status.healthStatus.status.
constexpr auto streamStatusFields = [](auto& io, auto& s) {
    io.field("streamStatus", s.streamStatus);
    io.field("healthStatus", s.healthStatus, healthFields);
};

constexpr auto streamSnippetFields = [](auto& io, auto& s) { io.field("title", s.title); };

constexpr auto streamFields = [](auto& io, auto& s) {
    io.field("id", s.id);
    io.field("snippet", s.snippet, streamSnippetFields);
    io.field("cdn", s.cdn, cdnFields);
    io.field("status", s.status, streamStatusFields);
};
} // namespace

std::expected<ChatMessage, JsonError> decodeChatMessage(const Json& value) {
    return json::readFields<ChatMessage>(value, chatMessageFields, json::Reading::lenient);
}
Json toJson(const ChatMessage& message) {
    return json::writeFields(message, chatMessageFields);
}

std::expected<LiveBroadcast, JsonError> decodeLiveBroadcast(const Json& value) {
    // A caller gets either a whole broadcast or the JsonError, not a partly filled value.
    return json::readFields<LiveBroadcast>(value, broadcastFields, json::Reading::strict);
}
Json toJson(const LiveBroadcast& broadcast) {
    return json::writeFields(broadcast, broadcastFields);
}

std::expected<LiveStream, JsonError> decodeLiveStream(const Json& value) {
    // Reads with the same strictness as broadcasts; chat messages are the lenient case.
    return json::readFields<LiveStream>(value, streamFields, json::Reading::strict);
}
Json toJson(const LiveStream& stream) {
    return json::writeFields(stream, streamFields);
}

} // namespace divezuz
