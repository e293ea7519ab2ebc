#include "platform/discovery/AvahiBrowseBackend.h"

#include "platform/discovery/AvahiSession.h"

#include <atomic>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

namespace divezuz {

/// What the event thread reaches: the events, switched off by `stop()` before the session goes.
struct AvahiBrowseBackend::Shared {
    Events events;
    std::atomic<bool> live{true};
};

AvahiBrowseBackend::AvahiBrowseBackend() = default;

AvahiBrowseBackend::~AvahiBrowseBackend() {
    stop();
}

void AvahiBrowseBackend::start(const std::string& type, const std::string& domain, Events events) {
    std::lock_guard lock(mutex_);
    if (session_) return;
    auto shared = std::make_shared<Shared>();
    shared->events = std::move(events);
    auto session = AvahiSession::open([shared](std::string why) {
        if (shared->live && shared->events.failed) shared->events.failed(why);
    });
    if (!session) {
        if (shared->events.failed) shared->events.failed(session.error());
        return;
    }
    std::string failure;
    (*session)->locked([&](AvahiClient* client) {
        browser_ = avahi_service_browser_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), domain.c_str(), AvahiLookupFlags(0),
            [](AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiBrowserEvent event, const char* name, const char*, const char*, AvahiLookupResultFlags,
               void* context) {
                auto* s = static_cast<Shared*>(context);
                if (!s->live) return;
                const BrowseResult result{name ? name : "", int(interface), int(protocol)};
                switch (event) {
                case AVAHI_BROWSER_NEW:
                    if (s->events.added) s->events.added(result);
                    break;
                case AVAHI_BROWSER_REMOVE:
                    if (s->events.removed) s->events.removed(result);
                    break;
                case AVAHI_BROWSER_FAILURE:
                    if (s->events.failed)
                        s->events.failed(
                            avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(b))));
                    break;
                default:
                    break;
                }
            },
            shared.get());
        if (!browser_) failure = avahi_strerror(avahi_client_errno(client));
    });
    if (!browser_) {
        if (shared->events.failed) shared->events.failed(failure);
        return;
    }
    shared_ = std::move(shared);
    session_ = std::move(*session);
}

void AvahiBrowseBackend::stop() {
    std::unique_ptr<AvahiSession> session;
    {
        std::lock_guard lock(mutex_);
        if (!session_) return;
        shared_->live = false;
        session_->locked([this](AvahiClient*) {
            if (browser_) avahi_service_browser_free(browser_);
            browser_ = nullptr;
        });
        session = std::move(session_);
        shared_.reset();
    }
    // Joins the event thread outside our lock, so a callback waiting on nothing of ours can finish.
    session.reset();
}

} // namespace divezuz
