#include "app/filters/EffectCatalog.h"

#include "platform/dispatch/WorkerPool.h"

namespace divezuz::filters {

EffectCatalog& EffectCatalog::shared() {
    static EffectCatalog catalog;
    return catalog;
}

void EffectCatalog::refresh(std::function<void()> done) {
    {
        LockGuard lock(mutex_);
        if (scanning_) return;
        scanning_ = true;
    }
    WorkerPool::shared().async([this, done = std::move(done)] {
        auto entries = AudioUnitCatalog::installedEffects();
        {
            LockGuard lock(mutex_);
            entries_ = std::move(entries);
            scanning_ = false;
        }
        if (done) done();
    });
}

std::optional<std::vector<AudioUnitCatalog::Entry>> EffectCatalog::snapshot() const {
    LockGuard lock(mutex_);
    return entries_;
}

} // namespace divezuz::filters
