#pragma once
/// The chat the window shows: a main-queue mirror of the hub, and one status line per platform.

#include "VavirAzozuzOda/services/ChatHub.h"
#include "platform/dispatch/MainQueue.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// Lives on the main queue: read it, and call `setStatus`, only there. It becomes the hub's change
/// handler; every hub change reaches it as one main-queue task. Assigning an equal list notifies nobody.
class ChatFeed : public std::enable_shared_from_this<ChatFeed> {
public:
    enum class Change { messages, status };
    using Observer = std::function<void(Change)>;

    /// Starts with the hub's current list. `mainQueue` must outlive the feed's pending tasks.
    static std::shared_ptr<ChatFeed> make(std::shared_ptr<ChatHub> hub, MainQueue& mainQueue);

    const std::vector<ChatMessage>& messages() const { return *messages_; }
    /// The same list as the hub handed it over, for views that keep it without copying.
    const ChatSnapshot& snapshot() const { return messages_; }
    const std::map<ChatPlatform, std::string>& status() const { return status_; }
    const std::shared_ptr<ChatHub>& hub() const { return hub_; }

    /// No text removes the platform's line. Observers hear of every call.
    void setStatus(ChatPlatform platform, std::optional<std::string> text);
    void setObserver(Observer observer) { observer_ = std::move(observer); }

private:
    ChatFeed(std::shared_ptr<ChatHub> hub) : hub_(std::move(hub)) {}
    void assignMessages(ChatSnapshot messages);

    std::shared_ptr<ChatHub> hub_;
    ChatSnapshot messages_ =
        std::make_shared<const std::vector<ChatMessage>>(); // the hub's own snapshot, not a copy
    std::map<ChatPlatform, std::string> status_;
    Observer observer_;
};

} // namespace divezuz
