#include "VavirAzozuzOda/audio/PCMRingSource.h"

#include "VavirAzozuzOda/audio/AudioClock.h"

#include <algorithm>

namespace divezuz {

PCMRingSource::PCMRingSource(const Uuid& id, double seconds) : id_(id), ring_(seconds), writer_(ring_) {}

// Real-time: no allocation, no locks.
bool PCMRingSource::render(int frames, const MediaTime& at, const MediaTime&, float* into) {
    const std::int64_t position = AudioClock::position(at);
    played(position + frames);
    if (ring_.read(into, frames, position) > 0) return true;
    missing_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void PCMRingSource::push(const std::vector<float>& interleaved, const MediaTime& pts) {
    push(interleaved.data(), static_cast<std::int64_t>(interleaved.size() / 2), pts);
}

void PCMRingSource::played(std::int64_t end) {
    // One mixer thread stores; a sync offset made shorter moves its reads back, never what was heard.
    if (end > playedEnd_.load(std::memory_order_relaxed)) playedEnd_.store(end, std::memory_order_release);
}

std::optional<std::int64_t> PCMRingSource::playedEnd() const {
    const std::int64_t end = playedEnd_.load(std::memory_order_acquire);
    if (end == kNotPlayed) return std::nullopt;
    return end;
}

std::optional<std::int64_t> PCMRingSource::heldUntil() const {
    if (writer_.framesWritten() == 0) return std::nullopt;
    return ring_.end();
}

void PCMRingSource::push(const float* interleaved, std::int64_t frames, const MediaTime& pts) {
    // Read before writing: what the mixer had played by then was surely played without these frames.
    const std::int64_t played = playedEnd_.load(std::memory_order_acquire);
    const std::int64_t before = writer_.framesWritten();
    writer_.write(interleaved, frames, AudioClock::position(pts));
    // Where the writer put them (after its own gap filling or re-anchoring), not where they were stamped.
    const std::int64_t landed = writer_.framesWritten() - before;
    const std::int64_t start = ring_.end() - landed;
    if (played > start) late_.fetch_add(std::min(landed, played - start), std::memory_order_relaxed);
}

} // namespace divezuz
