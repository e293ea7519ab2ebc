#pragma once
/// The packets waiting for one output's connection, kept within a time span and a size by dropping
/// the oldest video back to a key frame.

#include "VavirAzozuzOda/encoding/EncodedPacket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace divezuz {

/// Not thread-safe: the owning output serialises every call.
class SendQueue {
public:
    using Packet = std::shared_ptr<const EncodedPacket>;

    struct Limits {
        double maxDuration;    ///< seconds the queued packets may span before trimming
        std::int64_t maxBytes; ///< accounted bytes (data + 20 per packet) before trimming

        bool operator==(const Limits&) const = default;
    };

    enum class Admission { queued, droppedAwaitingKeyframe };

    struct Counters {
        int droppedVideo = 0; ///< every discarded video packet, refusals included
        int droppedAudio = 0; ///< audio discarded by the final size and span trimming
        int dropEvents = 0;   ///< admissions that found the queue over a limit

        bool operator==(const Counters&) const = default;
    };

    /// An empty queue that refuses video until a key frame arrives.
    explicit SendQueue(Limits limits) : limits_(limits) {}

    /// Offers one packet; trims to the limits afterwards (which may discard the packet itself, still
    /// reported as queued).
    Admission admit(Packet packet);
    /// The oldest queued packet, or null when empty.
    Packet popFront();
    Packet peekFront() const;
    /// Trims so that sending starts at the newest video key frame; false (and an empty queue waiting
    /// for a key frame) when there is none.
    bool alignToNewestKeyframe();
    /// Empties the queue without counting and waits for a key frame again.
    void reset();

    /// Seconds from the earliest presentation time to the latest end among the queued packets of one
    /// track, the longer of the video and the audio span.
    double queuedDuration() const;
    std::size_t count() const { return items_.size() - head_; }
    bool isEmpty() const { return count() == 0; }

    const Limits& limits() const { return limits_; }
    void setLimits(Limits limits) { limits_ = limits; }
    /// Includes already-taken entries before the head until the next compaction.
    const std::vector<Packet>& items() const { return items_; }
    std::int64_t queuedBytes() const { return queuedBytes_; }
    bool awaitingKeyframe() const { return awaitingKeyframe_; }
    const Counters& counters() const { return counters_; }

private:
    void trimToLimits();
    /// Replaces the live packets by `kept` and recounts their bytes.
    void replaceLive(std::vector<Packet> kept);

    Limits limits_;
    std::vector<Packet> items_;
    std::size_t head_ = 0;
    std::int64_t queuedBytes_ = 0;
    bool awaitingKeyframe_ = true;
    Counters counters_;
};

} // namespace divezuz
