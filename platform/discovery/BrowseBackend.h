#pragma once
/// Where browsing for a service type gets its results: Avahi on the computer, a scripted fake in tests.

#include <functional>
#include <string>

namespace divezuz {

/// One service instance as seen on one interface and protocol; the same name often shows up several
/// times (IPv4 and IPv6, wired and wireless).
struct BrowseResult {
    std::string name;
    int interfaceIndex = 0;
    int protocol = 0; ///< the backend's own number for IPv4 or IPv6
    bool operator==(const BrowseResult&) const = default;
};

class BrowseBackend {
public:
    struct Events {
        std::function<void(const BrowseResult&)> added;
        std::function<void(const BrowseResult&)> removed;
        /// Browsing cannot go on (no daemon, the daemon went away); the text says why.
        std::function<void(const std::string&)> failed;
    };

    virtual ~BrowseBackend() = default;
    /// Events arrive on a thread of the backend's own until `stop()` returns; after that, none.
    virtual void start(const std::string& type, const std::string& domain, Events events) = 0;
    virtual void stop() = 0;
};

} // namespace divezuz
