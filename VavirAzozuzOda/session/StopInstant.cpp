#include "VavirAzozuzOda/session/StopInstant.h"

namespace divezuz {

namespace {

/// None when the time is no finite number of nanoseconds.
std::optional<std::int64_t> nanosOf(const MediaTime& time) {
    const auto t = time.convertScale(1'000'000'000, MediaTimeRounding::TowardZero);
    if (!t.isNumeric() || t.timescale != 1'000'000'000) return std::nullopt;
    return t.value;
}

} // namespace

StopInstant::StopInstant(std::vector<TrackID> tracks)
    : tracks_(std::move(tracks)), passed_(std::make_unique<std::atomic<bool>[]>(tracks_.size())) {}

bool StopInstant::admit(const EncodedPacket& packet) {
    const auto end = endNanos_.load(std::memory_order_acquire);
    // A time that cannot be placed against the end is dropped rather than let through after a stop.
    const auto pts = nanosOf(packet.pts);
    if (!pts) return false;
    if (end == std::numeric_limits<std::int64_t>::max()) return true;
    if (const auto dts = nanosOf(packet.dts); dts && *dts >= end) {
        for (std::size_t i = 0; i < tracks_.size(); ++i)
            if (tracks_[i] == packet.track) passed_[i].store(true, std::memory_order_release);
    }
    return *pts < end;
}

bool StopInstant::isComplete(const std::function<bool(const TrackID&)>& encoding) const {
    for (std::size_t i = 0; i < tracks_.size(); ++i)
        if (!passed_[i].load(std::memory_order_acquire) && encoding(tracks_[i])) return false;
    return true;
}

} // namespace divezuz
