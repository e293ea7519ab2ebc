#include "platform/discovery/AvahiSession.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

namespace divezuz {

std::expected<std::unique_ptr<AvahiSession>, std::string>
AvahiSession::open(std::function<void(std::string)> lost) {
    std::unique_ptr<AvahiSession> session(new AvahiSession());
    session->lost_ = std::move(lost);
    session->poll_ = avahi_threaded_poll_new();
    if (!session->poll_) return std::unexpected(std::string(avahi_strerror(AVAHI_ERR_NO_MEMORY)));
    int error = 0;
    session->client_ = avahi_client_new(
        avahi_threaded_poll_get(session->poll_), AvahiClientFlags(0),
        [](AvahiClient* c, AvahiClientState s, void* self) { clientState(c, int(s), self); }, session.get(),
        &error);
    if (!session->client_) return std::unexpected(std::string(avahi_strerror(error)));
    if (avahi_threaded_poll_start(session->poll_) < 0)
        return std::unexpected(std::string(avahi_strerror(AVAHI_ERR_FAILURE)));
    return session;
}

AvahiSession::~AvahiSession() {
    if (poll_) avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);
    if (poll_) avahi_threaded_poll_free(poll_);
}

void AvahiSession::locked(const std::function<void(AvahiClient*)>& work) {
    avahi_threaded_poll_lock(poll_);
    work(client_);
    avahi_threaded_poll_unlock(poll_);
}

void AvahiSession::clientState(AvahiClient* client, int state, void* self) {
    if (state != AVAHI_CLIENT_FAILURE) return;
    auto* session = static_cast<AvahiSession*>(self);
    if (session->lost_) session->lost_(avahi_strerror(avahi_client_errno(client)));
}

} // namespace divezuz
