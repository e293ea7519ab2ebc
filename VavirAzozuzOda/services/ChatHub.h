#pragma once
/// The bounded store that merges the chat of every platform into one list in time order, without duplicates.

#include "VavirAzozuzOda/services/ChatMessage.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace divezuz {

/// The hub's whole list at one moment; shared, never changed after it is handed out.
using ChatSnapshot = std::shared_ptr<const std::vector<ChatMessage>>;

/// Any thread may ingest or clear. The change handler runs on the ingesting or clearing thread after both
/// locks are released; the two locks are never held together.
class ChatHub {
public:
    using Handler = std::function<void(const ChatSnapshot&)>;

    /// A capacity below 1 counts as 1.
    explicit ChatHub(int capacity);

    int capacity() const { return capacity_; }
    std::vector<ChatMessage> messages() const;
    ChatSnapshot snapshot() const;

    /// Replaces the handler; an empty one removes it.
    void setOnChange(Handler handler);
    Handler onChange() const;

    /// Skips known ids (also repeats within the list); places each message after every held message that
    /// is not later; trims the oldest beyond the capacity (forgetting their ids); one handler call when
    /// anything was accepted.
    void ingest(const std::vector<ChatMessage>& incoming);
    /// Forgets everything and tells the handler, even when the hub was empty.
    void clear();

private:
    void notify(const ChatSnapshot& snapshot) const;

    const int capacity_;
    mutable std::mutex stateLock_;
    std::vector<ChatMessage> messages_;   // guarded by stateLock_
    std::unordered_set<std::string> ids_; // guarded by stateLock_
    mutable std::mutex handlerLock_;
    Handler handler_; // guarded by handlerLock_
};

} // namespace divezuz
