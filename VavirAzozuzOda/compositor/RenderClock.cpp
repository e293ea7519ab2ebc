/*
 * Backs the render clock with the platform's host clock by forwarding both calls; callers share
 * one stateless instance, made on first use.
 */
#include "VavirAzozuzOda/compositor/RenderClock.h"

#include "platform/hostclock/HostClock.h"

namespace divezuz {
namespace {

class HostRenderClock final : public RenderClock {
public:
    std::uint64_t now() override { return HostClock::now(); }
    void waitUntil(std::uint64_t ticks) override { HostClock::waitUntil(ticks); }
};

} // namespace

std::shared_ptr<RenderClock> RenderClock::host() {
    static const auto clock = std::make_shared<HostRenderClock>();
    return clock;
}

} // namespace divezuz
