/*
 * Pins down how refused requests become YouTubeError values and how strictly reply bodies are
 * decoded. The first test runs a table of status and body pairs through mapYouTubeError, then
 * compares the texts shown to the user. The second feeds small JSON bodies to the decoders, which
 * return an empty result when a required field is missing or has the wrong type. No network is
 * involved, so a failure here points at mapping or decoding alone.
 */
#include "VavirAzozuzOda/services/YouTubeError.h"
#include "VavirAzozuzOda/services/YouTubeReplies.h"

#include <gtest/gtest.h>

using namespace divezuz;
using K = YouTubeError::Kind;

namespace {

// Builds an error body with a single entry in errors. Both arguments are pasted in unescaped, so
// they must not contain quotes or backslashes.
std::string body(const std::string& reason, const std::string& message = "m") {
    return R"({"error":{"code":403,"message":")" + message + R"(","errors":[{"reason":")" + reason +
           R"(","message":"x"}]}})";
}

} // namespace

TEST(YouTubeError, MapsRefusals) {
    struct Case {
        int status;
        std::string body;
        YouTubeError error;
    };
    // A known reason wins over the status: quotaExceeded maps the same under 400 and 403, and
    // insufficientPermissions beats the plain 401 meaning. Reasons match case-sensitively, as
    // QuotaExceeded shows, whereas "PERMISSION" in a message is found in capitals. Only the first
    // entry of errors supplies the reason, so a quotaExceeded in second place is ignored. When the
    // body has no message, "HTTP" and the status take its place.
    const Case cases[] = {
        {500, "", YouTubeError::api(500, "", "HTTP 500")},
        {403, body("quotaExceeded"), YouTubeError::of(K::quotaExceeded)},
        {400, body("quotaExceeded"), YouTubeError::of(K::quotaExceeded)},
        {403, body("dailyLimitExceeded", "whatever"), YouTubeError::of(K::quotaExceeded)},
        {403, body("livePermissionBlocked"), YouTubeError::of(K::liveStreamingNotEnabled)},
        {404, body("liveChatNotFound"), YouTubeError::of(K::notFound, "liveChatNotFound")},
        {404, body("somethingElse"), YouTubeError::api(404, "somethingElse", "m")},
        {403, body("redundantTransition", "Already live"),
         YouTubeError::of(K::invalidTransition, "Already live")},
        {403, body("other", "Caller lacks PERMISSION here"), YouTubeError::of(K::insufficientPermissions)},
        {403, body("other", "nope"), YouTubeError::api(403, "other", "nope")},
        {403, R"({"error":{"errors":[{"reason":"other"}]}})", YouTubeError::api(403, "other", "HTTP 403")},
        {401, "{}", YouTubeError::of(K::unauthorized)},
        {401, body("insufficientPermissions"), YouTubeError::of(K::insufficientPermissions)},
        {403, body("QuotaExceeded"), YouTubeError::api(403, "QuotaExceeded", "m")},
        {400, R"({"error":{"message":"m","errors":[{"message":"no reason"},{"reason":"quotaExceeded"}]}})",
         YouTubeError::api(400, "", "m")},
        {400, R"({"error":"quotaExceeded"})", YouTubeError::api(400, "", "HTTP 400")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mapYouTubeError(c.status, c.body), c.error) << c.status << " " << c.body;

    // The empty reason still leaves its space, hence the gap before the colon.
    EXPECT_EQ(YouTubeError::api(500, "", "HTTP 500").message(), "YouTube error 500 : HTTP 500");
    EXPECT_EQ(YouTubeError::of(K::notFound, "liveChatNotFound").message(),
              "YouTube couldn't find that broadcast or stream (liveChatNotFound).");
    EXPECT_EQ(YouTubeError::of(K::invalidTransition, "Already live").message(),
              "YouTube refused the state change: Already live");
    EXPECT_EQ(YouTubeError::of(K::unauthorized).message(), "Your YouTube sign-in expired. Sign in again.");
    EXPECT_EQ(YouTubeError::of(K::insufficientPermissions).message(),
              "Divezuz doesn't have permission to manage this channel's live streams. Sign in again and "
              "allow access.");
}

TEST(YouTubeReplies, DecodesStrictly) {
    const auto chat = ChatListResponse::decode(R"({"items":[]})");
    ASSERT_TRUE(chat);
    EXPECT_FALSE(chat->pollingIntervalMillis);
    // One item without a snippet makes the whole reply fail; it is not skipped.
    EXPECT_FALSE(ChatListResponse::decode(R"({"items":[{"id":"a"}]})"));
    // A number sent as a string is refused, not converted.
    EXPECT_FALSE(ChatListResponse::decode(R"({"items":[],"pollingIntervalMillis":"5"})"));
    const auto full = ChatListResponse::decode(
        R"({"items":[{"id":"m1","snippet":{"type":"textMessageEvent","publishedAt":"2024-01-01T00:00:00.5Z",)"
        R"("hasDisplayContent":true,"textMessageDetails":{"messageText":"hi"}},"authorDetails":{"displayName":"Ann"}}],)"
        R"("nextPageToken":"p2","pollingIntervalMillis":4000,"offlineAt":null})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->items[0].messageText, "hi");
    EXPECT_EQ(full->items[0].authorName, "Ann");
    EXPECT_EQ(full->pollingIntervalMillis, 4000);
    // An explicit null reads the same as a missing field.
    EXPECT_FALSE(full->offlineAt);

    // A channel reply without items means no channels and gives an empty list, while a broadcast
    // list without items is refused below.
    EXPECT_EQ(decodeChannelTitles("{}"), std::vector<std::string>{});
    EXPECT_EQ(decodeChannelTitles(R"({"items":[{"snippet":{"title":"My channel"}}]})"),
              std::vector<std::string>{"My channel"});
    EXPECT_FALSE(decodeChannelTitles(R"({"items":[{"snippet":{}}]})"));

    EXPECT_FALSE(decodeBroadcastList("{}"));
    EXPECT_FALSE(decodeBroadcastList(R"({"items":[{"id":"b"}]})"));
    const auto list =
        decodeBroadcastList(R"({"items":[{"id":"b","snippet":{"title":"t"}}],"nextPageToken":"n"})");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->nextPageToken, "n");
    EXPECT_EQ(list->items.size(), 1u);
    // A stream needs no snippet, and its ingestion address may be missing as well.
    EXPECT_TRUE(decodeStreamList(R"({"items":[{"id":"s","cdn":{"ingestionInfo":{"streamName":"k"}}}]})"));
}
