#pragma once
/// Lists the phones that advertise the companion service on the local network, by name, as they come
/// and go.

#include "platform/discovery/BrowseBackend.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace divezuz {

class ZadudaBrowser final : public std::enable_shared_from_this<ZadudaBrowser> {
public:
    struct Device {
        std::string name; ///< the advertised instance name, also its identity
        bool operator==(const Device&) const = default;
    };

    /// Empty members mean Avahi and a queue of its own ("rurezov.zaduda.browser").
    explicit ZadudaBrowser(std::shared_ptr<BrowseBackend> backend = {},
                           std::shared_ptr<MainQueue> queue = {});
    ~ZadudaBrowser();

    /// Set both before start(); they run on the browser's queue. `onChange` always gets the whole list:
    /// each name once however many interfaces and protocols report it, sorted by code point after NFC.
    void setOnChange(std::function<void(std::vector<Device>)> callback);
    void setOnError(std::function<void(std::string)> callback);

    /// Both return at once. A second start() while browsing changes nothing; after stop() a new
    /// start() reports the list afresh. A browser released without stop() reports nothing further.
    void start();
    void stop();

private:
    void deliver() REQUIRES(queue_);

    std::shared_ptr<BrowseBackend> backend_;
    std::shared_ptr<MainQueue> mainQueue_;
    QueueConfined queue_;
    bool browsing_ GUARDED_BY(queue_) = false;
    std::uint64_t generation_ GUARDED_BY(queue_) = 0;
    std::vector<BrowseResult> results_ GUARDED_BY(queue_);
    std::function<void(std::vector<Device>)> onChange_ GUARDED_BY(queue_);
    std::function<void(std::string)> onError_ GUARDED_BY(queue_);
};

} // namespace divezuz
