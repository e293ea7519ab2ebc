#pragma once
/// The scripted platform server dressed as both YouTube and Twitch for the studio's accounts: sign-in,
/// the APIs the accounts use, and both chats, each answer replaceable by routing it again.

#include "tests/support/FakePlatformServer.h"

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace divezuz::testing {

class FakeAccountsPlatform {
public:
    static constexpr const char* youTubeChannel = "Studio Channel";
    static constexpr const char* twitchLogin = "streamer";
    static constexpr const char* twitchUserID = "1234";
    static constexpr const char* twitchUserCode = "ABCD-EFGH";
    static constexpr const char* twitchStreamKey = "live_1234_twitchkey";
    static constexpr const char* youTubeStreamKey = "abcd-efgh-ijkl";

    /// Every route answers the happy path; the Twitch poll is pending once, then approves.
    FakeAccountsPlatform();
    ~FakeAccountsPlatform();

    FakePlatformServer server;
    /// Where the prepared YouTube stream says to publish.
    std::string youTubeIngest = "rtmp://a.rtmp.youtube.com/live2";

    /// Does what a browser does with the YouTube sign-in page: comes back to its redirect address with
    /// the request's state and a code, on a thread of its own.
    void followSignIn(const std::string& url);
    std::vector<std::string> opened() const;

    /// EventSub frames.
    static std::string welcome(const std::string& session);
    static std::string twitchChat(const std::string& id, const std::string& author, const std::string& text,
                                  const std::string& timestamp, const std::string& color = "");
    /// One page of YouTube chat with one message.
    static std::string youTubeChatPage(const std::string& id, const std::string& author,
                                       const std::string& text, const std::string& publishedAt,
                                       int pollingMillis = 200);

private:
    mutable std::mutex lock_;
    std::vector<std::string> opened_;
    std::vector<std::future<void>> browsers_;
    std::string broadcastTitle_;
};

} // namespace divezuz::testing
