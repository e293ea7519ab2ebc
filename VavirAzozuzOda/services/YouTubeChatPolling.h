#pragma once
/// YouTube live chat read by polling: one poll, the conversion of a reply into a page of messages, and a
/// stream of message lists produced on its own thread at the pace the service asks for.

#include "VavirAzozuzOda/services/YouTubeLiveClient.h"
#include "VavirAzozuzOda/services/YouTubeReplies.h"
#include "platform/dispatch/CancelToken.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace divezuz {

/// One poll of a live chat; `pageToken` is sent only when given.
std::expected<ChatPage, YouTubeError> fetchChat(const YouTubeLiveClient& client,
                                                const std::string& liveChatID,
                                                const std::optional<std::string>& pageToken);

/// Items without display content or text are dropped; "yt:" ids, "Viewer" when no author, `now` when no time;
/// 5000 ms when the reply names no interval.
ChatPage chatPage(const ChatListResponse& reply, const std::function<Date()>& now = Date::now);

/// Polls until the chat goes offline, a poll or sleep fails, or it is cancelled. Lists are kept for the
/// consumer in order, however many it has not taken yet. Destroying the stream cancels and joins it.
class YouTubeChatStream {
public:
    /// Waits the given time; fails (ending the stream with its error) when `cancel` is raised.
    using Sleep = std::function<std::expected<void, YouTubeError>(std::chrono::milliseconds,
                                                                  const CancelToken& cancel)>;

    /// Polling starts at once, before anybody asks for a list.
    YouTubeChatStream(const YouTubeLiveClient& client, std::string liveChatID, Sleep sleep);
    ~YouTubeChatStream();
    YouTubeChatStream(const YouTubeChatStream&) = delete;
    YouTubeChatStream& operator=(const YouTubeChatStream&) = delete;

    /// The next list; no value when the stream ended normally; the error it ended with otherwise. Blocks.
    std::expected<std::optional<std::vector<ChatMessage>>, YouTubeError> next();
    /// Stops at the next check; a request or sleep in flight is aborted (its error reaches nobody who left).
    void cancel();

    /// A sleep on the cancel token.
    static Sleep cancellableSleep();

private:
    void run(YouTubeLiveClient client, std::string liveChatID, Sleep sleep);
    void finish(std::optional<YouTubeError> error);

    CancelToken cancel_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::vector<ChatMessage>> lists_; // guarded by lock_
    bool finished_ = false;                      // guarded by lock_
    std::optional<YouTubeError> error_;          // guarded by lock_
    std::thread producer_;
};

} // namespace divezuz
