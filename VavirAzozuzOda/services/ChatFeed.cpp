/*
 * Mirrors the hub's list on the main queue: the hub's handler runs on whichever thread changed the
 * hub and only posts the snapshot, which the posted task then compares, stores and reports.
 */
#include "VavirAzozuzOda/services/ChatFeed.h"

namespace divezuz {

std::shared_ptr<ChatFeed> ChatFeed::make(std::shared_ptr<ChatHub> hub, MainQueue& mainQueue) {
    auto feed = std::shared_ptr<ChatFeed>(new ChatFeed(hub));
    feed->messages_ = hub->snapshot();
    // The hub keeps this handler and the feed keeps the hub, so a strong pointer here would form a
    // cycle that frees neither.
    std::weak_ptr<ChatFeed> weak = feed;
    hub->setOnChange([weak, &mainQueue](const ChatSnapshot& snapshot) {
        mainQueue.post([weak, snapshot] {
            if (auto self = weak.lock()) self->assignMessages(snapshot);
        });
    });
    return feed;
}

void ChatFeed::assignMessages(ChatSnapshot messages) {
    if (messages == messages_ || *messages == *messages_) return;
    messages_ = std::move(messages);
    if (observer_) observer_(Change::messages);
}

void ChatFeed::setStatus(ChatPlatform platform, std::optional<std::string> text) {
    if (text)
        status_[platform] = std::move(*text);
    else
        status_.erase(platform);
    if (observer_) observer_(Change::status);
}

} // namespace divezuz
