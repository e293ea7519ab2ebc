#pragma once
/// Resolving service instances through the Avahi daemon, one short-lived daemon connection per lookup.

#include "platform/discovery/ServiceResolver.h"

namespace divezuz {

class AvahiServiceLookup final : public ServiceResolver {
public:
    std::shared_ptr<void> resolve(const std::string& name, const std::string& type, const std::string& domain,
                                  Done done) override;
};

} // namespace divezuz
