#pragma once
/// The capture target picked for each display, window or application source, by source id. Lives
/// for the process and is never saved: after a restart the user picks the content again.

#include "platform/foundation/Uuid.h"
#include "platform/screencast/ScreenCaptureTarget.h"

#include <map>
#include <mutex>
#include <optional>

namespace divezuz {

class ScreenFilterRegistry {
public:
    static ScreenFilterRegistry& shared();

    std::optional<ScreenCaptureTarget> filter(const Uuid& sourceID) const;
    /// Adds or replaces; entries are never removed.
    void store(const ScreenCaptureTarget& target, const Uuid& sourceID);

private:
    mutable std::mutex mutex_;
    std::map<Uuid, ScreenCaptureTarget> filters_; // guarded by mutex_
};

} // namespace divezuz
