/*
 * Polls a YouTube live chat on a dedicated thread and hands the messages to a consumer list by
 * list. The thread fetches a page, queues its messages, waits for the requested interval and
 * continues with the page token it was given. `next` takes lists from the queue and reports the
 * end or the error only once the queue is empty. The queue and the end state share one mutex, and
 * a cancel token interrupts the loop.
 */
#include "VavirAzozuzOda/services/YouTubeChatPolling.h"

#include "VavirAzozuzOda/services/ParseTimestamp.h"
#include "platform/foundation/Json.h"

#include <pthread.h>

namespace divezuz {

namespace {

// The view points into `text`, so it is valid only for the duration of this call.
std::optional<Date> timestamp(const std::optional<std::string>& text) {
    return parseTimestamp(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

} // namespace

ChatPage chatPage(const ChatListResponse& reply, const std::function<Date()>& now) {
    ChatPage page;
    for (const auto& item : reply.items) {
        // Only an explicit false drops the item; one that lacks the flag is kept.
        if (item.hasDisplayContent && !*item.hasDisplayContent) continue;
        // The display text wins even when it is empty; `messageText` is used only when there is
        // none.
        const auto& text = item.displayMessage ? item.displayMessage : item.messageText;
        if (!text) continue;
        page.messages.push_back(ChatMessage{"yt:" + item.id, ChatPlatform::youtube,
                                            item.authorName.value_or("Viewer"), *text,
                                            timestamp(item.publishedAt).value_or(now()), std::nullopt});
    }
    page.nextPageToken = reply.nextPageToken;
    page.pollingIntervalMillis = reply.pollingIntervalMillis.value_or(5000);
    page.offlineAt = timestamp(reply.offlineAt);
    return page;
}

std::expected<ChatPage, YouTubeError> fetchChat(const YouTubeLiveClient& client,
                                                const std::string& liveChatID,
                                                const std::optional<std::string>& pageToken) {
    std::map<std::string, std::string> query{
        {"liveChatId", liveChatID}, {"maxResults", "200"}, {"part", "snippet,authorDetails"}};
    if (pageToken) query.emplace("pageToken", *pageToken);
    auto body = client.request("liveChatMessages.list", "GET", "liveChat/messages", query, std::nullopt);
    if (!body) return std::unexpected(body.error());
    auto reply = ChatListResponse::decode(*body);
    if (!reply)
        return std::unexpected(
            YouTubeError::of(YouTubeError::Kind::decoding, "the chat reply is unreadable"));
    return chatPage(*reply);
}

// The thread uses the stream's members through `this`, so it is started in the body, once all of
// them have been constructed.
YouTubeChatStream::YouTubeChatStream(const YouTubeLiveClient& client, std::string liveChatID, Sleep sleep) {
    // The stream's own copy of the client carries the stream's cancel token into every request.
    producer_ = std::thread([this, client = client.withCancel(cancel_), liveChatID = std::move(liveChatID),
                             sleep = std::move(sleep)]() mutable {
        pthread_setname_np(pthread_self(), "youtube.chat");
        run(std::move(client), std::move(liveChatID), std::move(sleep));
    });
}

// The join must come before the members go, as the thread still uses them; cancelling first keeps
// it from waiting for the chat to end.
YouTubeChatStream::~YouTubeChatStream() {
    cancel();
    producer_.join();
}

void YouTubeChatStream::cancel() {
    cancel_.cancel();
}

// A true result from `waitFor` is treated as cancellation and becomes a transport error. A cancel
// during a sleep therefore ends the stream with an error, while one noticed at the top of the loop
// ends it normally.
YouTubeChatStream::Sleep YouTubeChatStream::cancellableSleep() {
    return [](std::chrono::milliseconds duration,
              const CancelToken& cancel) -> std::expected<void, YouTubeError> {
        if (cancel.waitFor(duration))
            return std::unexpected(
                YouTubeError::from(OAuthError::transport(HttpError{HttpError::Kind::cancelled, {}})));
        return {};
    };
}

void YouTubeChatStream::run(YouTubeLiveClient client, std::string liveChatID, Sleep sleep) {
    std::optional<std::string> pageToken;
    for (;;) {
        if (cancel_.isCancelled()) return finish(std::nullopt);
        auto page = fetchChat(client, liveChatID, pageToken);
        if (!page) return finish(page.error());
        {
            std::lock_guard lock(lock_);
            // Queued before the offline check, so the last page still reaches the consumer. A page
            // without messages is queued too: an empty list does not mean the end.
            lists_.push_back(std::move(page->messages));
        }
        ready_.notify_all();
        if (page->offlineAt) return finish(std::nullopt);
        // At least one second between polls: 5000 stays 5000, while 200 or 0 becomes 1000.
        const auto wait = std::chrono::milliseconds(std::max<long long>(page->pollingIntervalMillis, 1000));
        if (auto slept = sleep(wait, cancel_); !slept) return finish(slept.error());
        pageToken = page->nextPageToken;
    }
}

// Called once, as the thread's last step. The flag and the error change under one lock, so `next`
// cannot see the end without its error.
void YouTubeChatStream::finish(std::optional<YouTubeError> error) {
    {
        std::lock_guard lock(lock_);
        finished_ = true;
        error_ = std::move(error);
    }
    ready_.notify_all();
}

// Lists already queued are handed out before the end is reported. `finished_` and `error_` are
// left in place, so further calls return the same ending at once.
std::expected<std::optional<std::vector<ChatMessage>>, YouTubeError> YouTubeChatStream::next() {
    std::unique_lock lock(lock_);
    ready_.wait(lock, [&] { return !lists_.empty() || finished_; });
    if (!lists_.empty()) {
        auto list = std::move(lists_.front());
        lists_.pop_front();
        return list;
    }
    if (error_) return std::unexpected(*error_);
    return std::nullopt;
}

} // namespace divezuz
