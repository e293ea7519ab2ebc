#pragma once
/// Browsing through the Avahi daemon.

#include "platform/discovery/BrowseBackend.h"

#include <memory>
#include <mutex>

struct AvahiServiceBrowser;

namespace divezuz {

class AvahiSession;

class AvahiBrowseBackend final : public BrowseBackend {
public:
    AvahiBrowseBackend();
    ~AvahiBrowseBackend() override;

    void start(const std::string& type, const std::string& domain, Events events) override;
    void stop() override;

private:
    struct Shared;
    std::mutex mutex_;
    std::shared_ptr<Shared> shared_;         // guarded by mutex_
    std::unique_ptr<AvahiSession> session_;  // guarded by mutex_
    AvahiServiceBrowser* browser_ = nullptr; // guarded by mutex_; freed under the session's loop lock
};

} // namespace divezuz
