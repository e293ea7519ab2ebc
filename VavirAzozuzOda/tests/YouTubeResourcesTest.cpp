/*
 * Tests the quota arithmetic and the JSON forms of broadcasts and streams, without any network.
 * QuotaMeter adds up units per calendar day in Los Angeles; every call takes the time as an
 * argument, so the tests can step across midnight and clock changes. The resource tests decode
 * JSON, refuse incomplete or mistyped input, and encode back to check that nothing is lost or
 * added. The last test covers the words that stand for enum values in requests and replies.
 */
#include "VavirAzozuzOda/services/YouTubeResources.h"
#include "VavirAzozuzOda/services/QuotaMeter.h"
#include "VavirAzozuzOda/services/ServicesJson.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {

// The text must be a valid timestamp, because the parse result is dereferenced without a check.
Date at(const char* iso) {
    return *parseISO8601(iso);
}

} // namespace

TEST(QuotaMeter, CountsUnitsPerPacificDay) {
    QuotaMeter meter(10'000);
    EXPECT_EQ(QuotaMeter::cost("channels.list"), 1);
    EXPECT_EQ(QuotaMeter::cost("liveChatMessages.list"), 5);
    EXPECT_EQ(QuotaMeter::costs().size(), 14u);

    const auto evening = at("2024-03-10T06:30:00Z"); // 23:30 on 9 March in Los Angeles
    // Month and day are not padded with zeros, so keys do not sort by date as text.
    EXPECT_EQ(meter.dayKey(evening), "2024-3-9");
    EXPECT_EQ(meter.dayKey(at("2024-07-04T07:30:00Z")), "2024-7-4"); // daylight time: 00:30 on 4 July
    // Each pair sits one second either side of local midnight, which is 08:00 UTC in winter and
    // 07:00 in summer. So 10 March lasts 23 hours and 3 November 25, and a fixed offset would fail
    // one of these rows.
    const std::pair<const char*, const char*> changeDays[] = {
        {"2024-03-10T07:59:59Z", "2024-3-9"},  {"2024-03-10T08:00:00Z", "2024-3-10"}, // spring forward
        {"2024-03-11T06:59:59Z", "2024-3-10"}, {"2024-03-11T07:00:00Z", "2024-3-11"},
        {"2024-11-03T06:59:59Z", "2024-11-2"}, {"2024-11-03T07:00:00Z", "2024-11-3"}, // fall back
        {"2024-11-04T07:59:59Z", "2024-11-3"}, {"2024-11-04T08:00:00Z", "2024-11-4"},
    };
    for (auto [instant, key] : changeDays)
        EXPECT_EQ(meter.dayKey(at(instant)), key) << instant;
    EXPECT_EQ(meter.record("channels.list", evening), 1);
    // record returns the day's running total in units, here 1 + 5 = 6, while calls() counts
    // requests.
    EXPECT_EQ(meter.record("liveChatMessages.list", evening), 6);
    EXPECT_EQ(meter.calls(),
              (std::map<std::string, int>{{"channels.list", 1}, {"liveChatMessages.list", 1}}));

    const auto nextDay = at("2024-03-10T09:00:00Z"); // 01:00 (daylight time began at 02:00)
    EXPECT_EQ(meter.used(nextDay), 0);
    EXPECT_EQ(meter.remaining(nextDay), 10'000);
    EXPECT_FALSE(meter.wouldExceed("videos.update", nextDay));
    EXPECT_EQ(meter.calls().size(), 2u); // reading does not roll over
    // The first record on a new day drops the old counts before adding its own, so the total is 1
    // and not 7.
    EXPECT_EQ(meter.record("liveBroadcasts.insert", nextDay), 1);
    EXPECT_EQ(meter.calls(), (std::map<std::string, int>{{"liveBroadcasts.insert", 1}}));
}

TEST(QuotaMeter, NearTheLimit) {
    QuotaMeter meter(10'000);
    const auto now = at("2024-05-01T12:00:00Z");
    for (int i = 0; i < 1999; ++i)
        meter.record("liveChatMessages.list", now);
    // 1999 calls at 5 units make 9,995. Another 5 reach exactly 10,000, which is still allowed;
    // the limit is exceeded only above that.
    EXPECT_EQ(meter.used(now), 9'995);
    EXPECT_FALSE(meter.wouldExceed("liveChatMessages.list", now));
    EXPECT_TRUE(meter.wouldExceed("liveChatMessages.insert", now));
    for (int i = 0; i < 4; ++i)
        meter.record("liveStreams.list", now);
    // The meter keeps counting past the limit and does not refuse the call. The four stream lists
    // and this update add 54 units, and remaining stops at 0 instead of going negative.
    EXPECT_EQ(meter.record("videos.update", now), 10'049);
    EXPECT_EQ(meter.remaining(now), 0);
}

TEST(YouTubeResources, StrictDecodingAndMinimalEncoding) {
    // The unknown key is ignored, and encoding writes no key for an absent field.
    const auto minimal =
        decodeLiveBroadcast(Json::parse(R"({"id":"b1","snippet":{"title":"Live"},"extra":1})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (LiveBroadcast{"b1", {"Live", {}, {}, {}}, {}, {}}));
    EXPECT_EQ(toJson(LiveBroadcast{"b1", {"Live", {}, {}, {}}, {}, {}}).dump(),
              R"({"id":"b1","snippet":{"title":"Live"}})");

    const char* refusedBroadcasts[] = {
        R"({"id":"b1"})", R"({"id":"b1","snippet":{}})", R"({"id":7,"snippet":{"title":"t"}})",
        R"({"id":"b1","snippet":{"title":"t","liveChatId":5}})",
        R"({"id":"b1","snippet":{"title":"t"},"contentDetails":{"enableAutoStart":"yes"}})"};
    // A wrong type in an optional field refuses the whole broadcast, just as a missing title does.
    for (const char* text : refusedBroadcasts)
        EXPECT_FALSE(decodeLiveBroadcast(Json::parse(text))) << text;
    // Null is accepted for optional fields and means absent.
    EXPECT_TRUE(decodeLiveBroadcast(
        Json::parse(R"({"id":"b","snippet":{"title":"t","description":null},"status":null})")));

    const char* refusedStreams[] = {R"({"id":"s"})", R"({"id":"s","cdn":{}})",
                                    R"({"id":"s","cdn":{"ingestionInfo":{}}})"};
    for (const char* text : refusedStreams)
        EXPECT_FALSE(decodeLiveStream(Json::parse(text))) << text;

    const auto full = Json::parse(R"({"id":"s1","snippet":{"title":"Main"},"cdn":{"ingestionType":"rtmp",
        "ingestionInfo":{"streamName":"abcd-efgh","ingestionAddress":"rtmp://a.rtmp.youtube.com/live2",
        "rtmpsIngestionAddress":"rtmps://a.rtmps.youtube.com/live2","backupIngestionAddress":"rtmp://b/live2"},
        "resolution":"1080p","frameRate":"30fps"},"status":{"streamStatus":"active","healthStatus":{"status":"good"}}})");
    const auto stream = decodeLiveStream(full);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->streamKey(), "abcd-efgh");
    EXPECT_EQ(stream->preferredServerURL(), "rtmps://a.rtmps.youtube.com/live2");
    // A full stream survives decoding and encoding unchanged, including the nested health status.
    EXPECT_EQ(toJson(*stream), full);
    // The server address falls back from RTMPS to plain RTMP and then to nothing. The backup
    // address is still set at the end, so it is never offered as a substitute.
    auto bare = *stream;
    bare.cdn.ingestionInfo.rtmpsIngestionAddress.reset();
    EXPECT_EQ(bare.preferredServerURL(), "rtmp://a.rtmp.youtube.com/live2");
    bare.cdn.ingestionInfo.ingestionAddress.reset();
    EXPECT_FALSE(bare.preferredServerURL());
    EXPECT_EQ(bare.streamKey(), "abcd-efgh");
}

TEST(YouTubeResources, Vocabularies) {
    // The null pointer only selects the overload for the wanted enum and carries no value.
    EXPECT_EQ(fromString("public", static_cast<BroadcastPrivacy*>(nullptr)),
              BroadcastPrivacy::publicBroadcast);
    EXPECT_EQ(fromString("Public", static_cast<BroadcastPrivacy*>(nullptr)), std::nullopt);
    // "live" is a transition but not a list status, so each vocabulary accepts only its own words.
    EXPECT_EQ(fromString("live", static_cast<BroadcastListStatus*>(nullptr)), std::nullopt);
    EXPECT_EQ(fromString("live", static_cast<BroadcastTransition*>(nullptr)), BroadcastTransition::live);
    EXPECT_EQ(toString(BroadcastLatency::ultraLow), "ultraLow");
    EXPECT_EQ(toString(BroadcastPrivacy::privateBroadcast), "private");
    EXPECT_EQ(toString(BroadcastListStatus::all), "all");
}
