#include "VavirAzozuzOda/audio/PCMRingSource.h"

#include "VavirAzozuzOda/audio/AudioClock.h"

namespace divezuz {

PCMRingSource::PCMRingSource(const Uuid& id, double seconds) : id_(id), ring_(seconds), writer_(ring_) {}

// Real-time: no allocation, no locks.
bool PCMRingSource::render(int frames, const MediaTime& at, const MediaTime&, float* into) {
    if (ring_.read(into, frames, AudioClock::position(at)) > 0) return true;
    missing_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void PCMRingSource::push(const std::vector<float>& interleaved, const MediaTime& pts) {
    push(interleaved.data(), static_cast<std::int64_t>(interleaved.size() / 2), pts);
}

void PCMRingSource::push(const float* interleaved, std::int64_t frames, const MediaTime& pts) {
    writer_.write(interleaved, frames, AudioClock::position(pts));
}

} // namespace divezuz
