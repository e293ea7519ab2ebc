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
        // A scan of many plug-ins outlasts the pool's wait at exit, and the rest of it would hash
        // names with a crypto library the exit has already cleaned up: it stops when the pool ends,
        // and the part it read is not kept.
        const auto ending = [] { return WorkerPool::sharedEnding(); };
        auto entries = AudioUnitCatalog::installedEffects(ending);
        if (ending()) {
            LockGuard lock(mutex_);
            scanning_ = false;
            return;
        }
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
