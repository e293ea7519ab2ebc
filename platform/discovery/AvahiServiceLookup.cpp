#include "platform/discovery/AvahiServiceLookup.h"

#include "platform/discovery/AvahiSession.h"

#include <atomic>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <mutex>

namespace divezuz {

namespace {

/// One lookup: the daemon connection, the Avahi resolver and the once-only answer.
struct Lookup {
    std::mutex mutex;
    ServiceResolver::Done done; // guarded by mutex; emptied once answered
    std::unique_ptr<AvahiSession> session;
    ::AvahiServiceResolver* resolver = nullptr;

    void answer(std::expected<ResolvedService, std::string> result) {
        ServiceResolver::Done d;
        {
            std::lock_guard lock(mutex);
            d = std::move(done);
            done = nullptr;
        }
        if (d) d(std::move(result));
    }

    ~Lookup() {
        if (session && resolver)
            session->locked([this](AvahiClient*) { avahi_service_resolver_free(resolver); });
        session.reset();
    }
};

} // namespace

std::shared_ptr<void> AvahiServiceLookup::resolve(const std::string& name, const std::string& type,
                                                    const std::string& domain, Done done) {
    auto lookup = std::make_shared<Lookup>();
    lookup->done = std::move(done);
    Lookup* raw = lookup.get();
    auto session =
        AvahiSession::open([raw](std::string why) { raw->answer(std::unexpected(std::move(why))); });
    if (!session) {
        lookup->answer(std::unexpected(session.error()));
        return lookup;
    }
    lookup->session = std::move(*session);
    std::string failure;
    lookup->session->locked([&](AvahiClient* client) {
        // Either protocol; the answer carries the one address the daemon found first.
        raw->resolver = avahi_service_resolver_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.c_str(), type.c_str(), domain.c_str(),
            AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
            [](::AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
               const char*, const char*, const char*, const char*, const AvahiAddress* address,
               std::uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* context) {
                auto* l = static_cast<Lookup*>(context);
                if (event != AVAHI_RESOLVER_FOUND || !address) {
                    l->answer(std::unexpected(std::string("The service could not be resolved.")));
                    return;
                }
                char text[AVAHI_ADDRESS_STR_MAX] = {};
                avahi_address_snprint(text, sizeof text, address);
                std::string numeric(text);
                // A link-local IPv6 address is only reachable through the interface it was seen on.
                if (address->proto == AVAHI_PROTO_INET6 && numeric.rfind("fe80:", 0) == 0)
                    numeric += "%" + std::to_string(interface);
                l->answer(ResolvedService{{numeric}, port});
            },
            raw);
        if (!raw->resolver) failure = avahi_strerror(avahi_client_errno(client));
    });
    if (!raw->resolver) lookup->answer(std::unexpected(failure));
    return lookup;
}

} // namespace divezuz
