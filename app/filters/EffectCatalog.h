#pragma once
/// The installed plug-in effects as last read on a worker thread: the add menu shows this snapshot
/// and asks for a fresh one each time it opens, so the main thread never scans the plug-in folders.

#include "VavirAzozuzOda/audio/AudioUnitCatalog.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <functional>
#include <optional>
#include <vector>

namespace divezuz::filters {

class EffectCatalog {
public:
    static EffectCatalog& shared();

    /// Starts a scan unless one runs; `done` runs on the worker thread when it ends.
    void refresh(std::function<void()> done = {});
    /// The last scan's entries; none before the first scan ended.
    std::optional<std::vector<AudioUnitCatalog::Entry>> snapshot() const;

private:
    mutable Mutex mutex_;
    std::optional<std::vector<AudioUnitCatalog::Entry>> entries_ GUARDED_BY(mutex_);
    bool scanning_ GUARDED_BY(mutex_) = false;
};

} // namespace divezuz::filters
