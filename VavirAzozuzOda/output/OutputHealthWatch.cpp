#include "VavirAzozuzOda/output/OutputHealthWatch.h"

namespace divezuz {

OutputHealthWatch::Verdict OutputHealthWatch::tick(OutputState::Kind kind, bool waiting, double idleSeconds,
                                                   double queuedMs, double nowSeconds) {
    if (waiting) {
        if (idleSeconds > reconnectAfterStallSeconds_) return Verdict::reconnect;
        if (idleSeconds > stallSeconds_) return Verdict::stalled;
    }
    if (queuedMs > 500) {
        if (!congestedSince_) congestedSince_ = nowSeconds;
        if (nowSeconds - *congestedSince_ > 2 && kind == OutputState::Kind::live) return Verdict::congested;
    } else if (queuedMs < 250) {
        congestedSince_.reset();
        if (kind == OutputState::Kind::congested) return Verdict::recovered;
    }
    return Verdict::none;
}

} // namespace divezuz
