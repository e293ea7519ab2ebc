/*
 * Keeps a time-ordered list and the set of ids in it, both changed under one lock so that they
 * agree. A change is published as a fresh snapshot once that lock is released, through a handler
 * first copied out under its own lock. A handler may therefore call back into the hub without
 * deadlock.
 */
#include "VavirAzozuzOda/services/ChatHub.h"

#include <algorithm>

namespace divezuz {

ChatHub::ChatHub(int capacity) : capacity_(std::max(capacity, 1)) {}

std::vector<ChatMessage> ChatHub::messages() const {
    std::lock_guard lock(stateLock_);
    return messages_;
}

ChatSnapshot ChatHub::snapshot() const {
    std::lock_guard lock(stateLock_);
    return std::make_shared<const std::vector<ChatMessage>>(messages_);
}

void ChatHub::setOnChange(Handler handler) {
    std::lock_guard lock(handlerLock_);
    handler_ = std::move(handler);
}

ChatHub::Handler ChatHub::onChange() const {
    std::lock_guard lock(handlerLock_);
    return handler_;
}

void ChatHub::ingest(const std::vector<ChatMessage>& incoming) {
    if (incoming.empty()) return;
    ChatSnapshot snapshot;
    {
        std::lock_guard lock(stateLock_);
        bool changed = false;
        for (const auto& message : incoming) {
            if (!ids_.insert(message.id).second) continue;
            // Chat arrives nearly in order, so the search starts at the newest end and is usually empty.
            auto at = messages_.end();
            // Only strictly later messages are stepped over, so equal times keep their arrival
            // order: with 10, 20 and 30 held, a new 20 lands between the old 20 and 30.
            while (at != messages_.begin() && std::prev(at)->timestamp > message.timestamp)
                --at;
            messages_.insert(at, message);
            changed = true;
        }
        const auto excess = static_cast<std::ptrdiff_t>(messages_.size()) - capacity_;
        if (excess > 0) {
            // The ids go first, while the messages that name them still exist; with capacity 3 and
            // 5 held, the first 2 leave.
            for (auto it = messages_.begin(); it != messages_.begin() + excess; ++it)
                ids_.erase(it->id);
            messages_.erase(messages_.begin(), messages_.begin() + excess);
        }
        if (changed) snapshot = std::make_shared<const std::vector<ChatMessage>>(messages_);
    }
    if (snapshot) notify(snapshot);
}

void ChatHub::clear() {
    {
        std::lock_guard lock(stateLock_);
        messages_.clear();
        ids_.clear();
    }
    notify(std::make_shared<const std::vector<ChatMessage>>());
}

void ChatHub::notify(const ChatSnapshot& snapshot) const {
    Handler handler = onChange();
    if (handler) handler(snapshot);
}

} // namespace divezuz
