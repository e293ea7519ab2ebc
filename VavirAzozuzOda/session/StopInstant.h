#pragma once
/// The instant a consumer of the shared encodes stops at, and which of its tracks have handed over
/// everything presented before it.

#include "VavirAzozuzOda/encoding/EncodedPacket.h"
#include "VavirAzozuzOda/encoding/TrackID.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace divezuz {

/// `admit` runs on the publishing threads (no lock, no allocation); the rest on any thread.
class StopInstant {
public:
    explicit StopInstant(std::vector<TrackID> tracks);

    /// Host-clock nanoseconds; set once by the stop.
    void set(std::int64_t nanos) { endNanos_.store(nanos, std::memory_order_seq_cst); }
    std::int64_t nanos() const { return endNanos_.load(std::memory_order_acquire); }
    /// Whether the packet lies before the end. A packet that decodes at or after the end marks its
    /// track: an encoder emits in decode order, and nothing decodes later than it is presented, so
    /// every packet of that track presented before the end has been handed over by then.
    bool admit(const EncodedPacket& packet);
    /// Every track has handed over what lies before the end, or is no longer encoded at all
    /// (`encoding` says which still are).
    bool isComplete(const std::function<bool(const TrackID&)>& encoding) const;
    const std::vector<TrackID>& tracks() const { return tracks_; }

private:
    const std::vector<TrackID> tracks_;
    const std::unique_ptr<std::atomic<bool>[]> passed_;
    std::atomic<std::int64_t> endNanos_{std::numeric_limits<std::int64_t>::max()};
};

} // namespace divezuz
