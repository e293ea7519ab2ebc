/*
 * Checks how a live chat reply becomes messages, and how a stream polls for more of them over
 * HTTP. The first test feeds decoded JSON straight to chatPage; the others run a real client
 * against a local fake server that answers from scripted replies. In those, each next() yields a
 * list, an empty optional at the normal end, or an error. The interval and page token of one reply
 * steer the wait and query of the next poll, so the order of the scripted replies matters.
 */
#include "VavirAzozuzOda/services/YouTubeChatPolling.h"

#include "tests/support/FakePlatformServer.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace divezuz;
using namespace divezuz::testing;

TEST(YouTubeChatPage, ConvertsItems) {
    // Item a is dropped because its display flag is false, while b shows that a missing flag does
    // not hide a message. Items d and e yield just one message between them, with empty text.
    const auto reply = ChatListResponse::decode(R"({"items":[
        {"id":"a","snippet":{"hasDisplayContent":false,"displayMessage":"hidden"}},
        {"id":"b","snippet":{"displayMessage":"shown","publishedAt":"2024-01-01T00:00:00.123456789Z"},"authorDetails":{"displayName":"Ann"}},
        {"id":"c","snippet":{"hasDisplayContent":true,"textMessageDetails":{"messageText":"fallback"}},"authorDetails":{}},
        {"id":"d","snippet":{"hasDisplayContent":true}},
        {"id":"e","snippet":{"displayMessage":""}}],"offlineAt":"not a date"})");
    ASSERT_TRUE(reply);
    const Date now{42};
    const auto page = chatPage(*reply, [now] { return now; });
    ASSERT_EQ(page.messages.size(), 3u);
    // Nine fractional digits are read as .123, so the time matches to the millisecond. The id
    // gains a "yt:" prefix.
    EXPECT_EQ(page.messages[0], (ChatMessage{"yt:b", ChatPlatform::youtube, "Ann", "shown",
                                             *parseISO8601("2024-01-01T00:00:00.123Z"), std::nullopt}));
    // Without displayMessage the text comes from textMessageDetails, without a display name the
    // author is "Viewer", and without publishedAt the injected clock supplies the time.
    EXPECT_EQ(page.messages[1],
              (ChatMessage{"yt:c", ChatPlatform::youtube, "Viewer", "fallback", now, std::nullopt}));
    EXPECT_EQ(page.messages[2].text, "");
    // 5000 ms is the default when a reply gives no interval.
    EXPECT_EQ(page.pollingIntervalMillis, 5000);
    // An unreadable offlineAt counts as absent, so it does not mark the chat as ended.
    EXPECT_FALSE(page.offlineAt);
}

class YouTubeChatPollingIntegration : public ::testing::Test {
protected:
    // The client is built here because it needs the running server's address and certificate. The
    // certificate is pinned so that the HTTPS session accepts the loopback server.
    void SetUp() override {
        HttpClientOptions options;
        options.loopbackPinDER = Bytes(server.certificateDER());
        HTTPClient http;
        http.session = std::make_shared<HttpClient>(options);
        client.emplace(TokenSource::fixed("tok"), http, std::make_shared<QuotaMeter>(10'000),
                       GoogleServices::at(server.baseURL()));
    }
    // Stands in for the wait between polls: it notes the requested length and returns at once, so
    // the test takes no real time. The tests read sleeps only after drain has returned.
    YouTubeChatStream::Sleep recordingSleep() {
        return [this](std::chrono::milliseconds d, const CancelToken&) -> std::expected<void, YouTubeError> {
            std::lock_guard lock(sleepLock);
            sleeps.push_back(d.count());
            return {};
        };
    }
    // Collects lists until the stream stops. A failure is stored in error next to the lists
    // received before it; a normal end leaves error untouched.
    std::vector<std::vector<ChatMessage>> drain(YouTubeChatStream& stream,
                                                std::optional<YouTubeError>& error) {
        std::vector<std::vector<ChatMessage>> lists;
        for (;;) {
            auto next = stream.next();
            if (!next) {
                error = next.error();
                return lists;
            }
            if (!*next) return lists;
            lists.push_back(std::move(**next));
        }
    }

    FakePlatformServer server;
    std::optional<YouTubeLiveClient> client;
    std::mutex sleepLock;
    std::vector<long long> sleeps;
};

TEST_F(YouTubeChatPollingIntegration, PollsAtTheServicesPaceUntilTheChatEnds) {
    server.routeSequence(
        "GET", "/youtube/v3/liveChat/messages",
        {FakeResponse::json(
             200, R"({"items":[{"id":"1","snippet":{"displayMessage":"hi"}}],"nextPageToken":"p2"})"),
         FakeResponse::json(200, R"({"items":[],"pollingIntervalMillis":500})"),
         FakeResponse::json(200, R"({"items":[],"pollingIntervalMillis":0,"nextPageToken":"p4"})"),
         FakeResponse::json(200, R"({"items":[],"pollingIntervalMillis":1001,"nextPageToken":"p5"})"),
         FakeResponse::json(
             200,
             R"({"items":[{"id":"2","snippet":{"displayMessage":"bye"}}],"offlineAt":"2024-01-01T00:00:00Z"})")});
    YouTubeChatStream stream(*client, "chat-1", recordingSleep());
    std::optional<YouTubeError> error;
    const auto lists = drain(stream, error);
    EXPECT_FALSE(error);
    ASSERT_EQ(lists.size(), 5u);
    EXPECT_EQ(lists[0].front().id, "yt:1");
    EXPECT_TRUE(lists[1].empty());
    EXPECT_EQ(lists[4].front().text, "bye");
    // No interval gives 5000, 500 and 0 are raised to the 1000 floor, and 1001 passes unchanged.
    // The fifth reply carries offlineAt, so no wait follows it.
    EXPECT_EQ(sleeps, (std::vector<long long>{5000, 1000, 1000, 1001}));
    const auto polls = server.requests("GET", "/youtube/v3/liveChat/messages");
    ASSERT_EQ(polls.size(), 5u);
    EXPECT_EQ(polls[0].query, "liveChatId=chat-1&maxResults=200&part=snippet,authorDetails");
    EXPECT_EQ(polls[1].queryValue("pageToken"), "p2");
    // The second reply had no nextPageToken, so the third poll sends none instead of repeating p2.
    EXPECT_EQ(polls[2].query.find("pageToken"), std::string::npos);
    EXPECT_EQ(polls[3].queryValue("pageToken"), "p4");
    EXPECT_EQ(polls[4].queryValue("pageToken"), "p5");
    EXPECT_EQ(client->quota()->calls().at("liveChatMessages.list"), 5);
}

TEST_F(YouTubeChatPollingIntegration, ARefusedPollEndsTheStreamAfterEarlierLists) {
    server.routeSequence(
        "GET", "/youtube/v3/liveChat/messages",
        {FakeResponse::json(200, R"({"items":[{"id":"1","snippet":{"displayMessage":"hi"}}]})"),
         FakeResponse::json(403, R"({"error":{"message":"q","errors":[{"reason":"quotaExceeded"}]}})")});
    YouTubeChatStream stream(*client, "chat-1", recordingSleep());
    std::optional<YouTubeError> error;
    const auto lists = drain(stream, error);
    EXPECT_EQ(lists.size(), 1u);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, YouTubeError::Kind::quotaExceeded);
}

TEST_F(YouTubeChatPollingIntegration, CancellingInTheSleepSendsNothingMore) {
    server.route("GET", "/youtube/v3/liveChat/messages",
                 FakeResponse::json(200, R"({"items":[],"pollingIntervalMillis":60000})"));
    YouTubeChatStream stream(*client, "chat-1", YouTubeChatStream::cancellableSleep());
    auto first = stream.next();
    // The first poll must succeed with a list, even an empty one, so that the next call has a
    // 60-second wait to get through.
    ASSERT_TRUE(first && *first);
    stream.cancel();
    auto last = stream.next();
    ASSERT_FALSE(last);
    // Cancellation arrives as an error wrapped in signInError, not as the empty optional of a
    // normal end.
    EXPECT_TRUE(last.error().signInError && last.error().signInError->isCancellation());
    EXPECT_EQ(server.count("GET", "/youtube/v3/liveChat/messages"), 1u);
}
