#include "VavirAzozuzOda/sources/ScreenFilterRegistry.h"

namespace divezuz {

ScreenFilterRegistry& ScreenFilterRegistry::shared() {
    // Never destroyed: a sharing session it holds would otherwise be closed while the process exits,
    // after the thread that talks to the desktop may already be gone. The desktop ends the sharing
    // when the process's bus connection closes.
    static auto* registry = new ScreenFilterRegistry;
    return *registry;
}

std::optional<ScreenCaptureTarget> ScreenFilterRegistry::filter(const Uuid& sourceID) const {
    std::lock_guard lock(mutex_);
    auto it = filters_.find(sourceID);
    if (it == filters_.end()) return std::nullopt;
    return it->second;
}

void ScreenFilterRegistry::store(const ScreenCaptureTarget& target, const Uuid& sourceID) {
    std::lock_guard lock(mutex_);
    filters_.insert_or_assign(sourceID, target);
}

} // namespace divezuz
