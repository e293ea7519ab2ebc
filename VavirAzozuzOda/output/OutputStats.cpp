#include "VavirAzozuzOda/output/OutputStats.h"

namespace divezuz {

bool OutputStats::isWaitingForVideo() const {
    using K = OutputState::Kind;
    const auto kind = state.kind();
    return (kind == K::live || kind == K::congested) && !epochSeconds &&
           uptimeSeconds >= waitingForVideoSeconds;
}

Health OutputStats::health() const {
    using K = OutputState::Kind;
    if (isWaitingForVideo()) return Health::yellow;
    switch (state.kind()) {
    case K::reconnecting:
    case K::failed:
    case K::stalled:
        return Health::red;
    case K::idle:
    case K::stopped:
        return Health::idle;
    case K::connecting:
        return Health::yellow;
    case K::live:
    case K::congested:
        if (queueMs > 1500 || droppedPercent > 5) return Health::red;
        if (state.kind() == K::congested || droppedPercent > 1 || queueMs > 500) return Health::yellow;
        return Health::green;
    }
    return Health::idle;
}

} // namespace divezuz
