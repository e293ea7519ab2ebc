#include "VavirAzozuzOda/audio/AudioRing.h"

#include <algorithm>
#include <cstring>

namespace divezuz {

namespace {
constexpr double kRate = 48'000;

void storeFrames(std::atomic<float>* to, const float* from, std::int64_t frames) {
    const auto n = 2 * frames;
    for (std::int64_t i = 0; i < n; ++i)
        to[i].store(from ? from[i] : 0.0f, std::memory_order_release);
}

void loadFrames(float* to, const std::atomic<float>* from, std::int64_t frames) {
    const auto n = 2 * frames;
    for (std::int64_t i = 0; i < n; ++i)
        to[i] = from[i].load(std::memory_order_acquire);
}

void zeroFrames(float* to, std::int64_t frames) {
    if (frames > 0) std::memset(to, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
}
} // namespace

std::int64_t AudioRing::capacityFor(double seconds) {
    std::int64_t capacity = 1024;
    while (seconds * kRate > static_cast<double>(capacity))
        capacity *= 2;
    return capacity;
}

AudioRing::AudioRing(double seconds)
    : capacity_(capacityFor(seconds)), mask_(capacity_ - 1),
      storage_(new std::atomic<float>[2 * static_cast<std::size_t>(capacity_)]),
      mayHoldSound_(new bool[static_cast<std::size_t>(capacity_ / kSlotRun)]()) {
    for (std::int64_t i = 0; i < 2 * capacity_; ++i)
        storage_[i].store(0.0f, std::memory_order_relaxed);
}

// Real-time: no allocation, no locks.
void AudioRing::append(const float* interleaved, std::int64_t frames) {
    if (frames > 0 && interleaved != nullptr) appendChunks(interleaved, frames);
}

// Real-time: no allocation, no locks.
void AudioRing::appendSilence(std::int64_t frames) {
    if (frames > 0) appendChunks(nullptr, frames);
}

// Real-time: no allocation, no locks. A null source appends zeros.
void AudioRing::appendChunks(const float* interleaved, std::int64_t frames) {
    const std::int64_t maxChunk = capacity_ / 2;
    while (frames > 0) {
        const std::int64_t chunk = std::min(frames, maxChunk);
        const std::int64_t end = endPos_.load(std::memory_order_relaxed);
        const std::int64_t newEnd = end + chunk;
        // Move the start before the storage is touched, so a reader re-checking it sees the loss.
        if (newEnd - startPos_.load(std::memory_order_relaxed) > capacity_) {
            startPos_.store(newEnd - capacity_, std::memory_order_relaxed);
        }
        if (interleaved) {
            const std::int64_t index = end & mask_;
            const std::int64_t first = std::min(chunk, capacity_ - index);
            storeFrames(storage_.get() + 2 * index, interleaved, first);
            if (chunk > first) storeFrames(storage_.get(), interleaved + 2 * first, chunk - first);
            for (std::int64_t run = end - (end & (kSlotRun - 1)); run < newEnd; run += kSlotRun)
                mayHoldSound_[(run & mask_) / kSlotRun] = true;
            zeroRun_ = 0;
        } else {
            zeroRun_ = std::min(capacity_, zeroRun_ + chunk);
            storeSilence(end, newEnd);
        }
        endPos_.store(newEnd, std::memory_order_release);
        if (interleaved) interleaved += 2 * chunk;
        frames -= chunk;
    }
}

// Real-time: no allocation, no locks. Stores +0 for the frames [from, to), which end the run of
// silence, into the slots that may hold something else: the others hold +0 already, and leaving them
// alone changes nothing a reader could copy.
void AudioRing::storeSilence(std::int64_t from, std::int64_t to) {
    while (from < to) {
        const std::int64_t runStart = from - (from & (kSlotRun - 1));
        const std::int64_t runEnd = std::min(to, runStart + kSlotRun);
        bool& sound = mayHoldSound_[(runStart & mask_) / kSlotRun];
        if (sound) {
            storeFrames(storage_.get() + 2 * (from & mask_), nullptr, runEnd - from);
            if (runEnd == runStart + kSlotRun && to - zeroRun_ <= runStart) sound = false;
        }
        from = runEnd;
    }
}

// Real-time: no allocation, no locks.
void AudioRing::reset(std::int64_t position) {
    zeroRun_ = 0;
    startPos_.store(position, std::memory_order_release);
    endPos_.store(position, std::memory_order_release);
    epochBox_.fetch_add(1, std::memory_order_acq_rel);
}

// Real-time: no allocation, no locks.
std::int64_t AudioRing::read(float* into, std::int64_t frames, std::int64_t position) const {
    if (frames <= 0) return 0;
    const std::int64_t e = endPos_.load(std::memory_order_acquire);
    const std::int64_t s = startPos_.load(std::memory_order_acquire);
    const std::int64_t c = std::max(s, position);
    const std::int64_t b = std::min(e, position + frames);
    if (c >= b) {
        zeroFrames(into, frames);
        return 0;
    }
    zeroFrames(into, c - position);
    const std::int64_t count = b - c;
    const std::int64_t index = c & mask_;
    const std::int64_t first = std::min(count, capacity_ - index);
    float* out = into + 2 * (c - position);
    loadFrames(out, storage_.get() + 2 * index, first);
    if (count > first) loadFrames(out + 2 * first, storage_.get(), count - first);
    zeroFrames(into + 2 * (b - position), frames - (b - position));

    // Each sample load acquires the store that wrote it: a sample from a write past the start we read
    // makes that write's start visible here.
    const std::int64_t s2 = startPos_.load(std::memory_order_relaxed);
    if (c >= s2) return count;
    // The writer overtook us during the copy: the oldest copied frames may be torn.
    const std::int64_t lostEnd = std::min(b, s2);
    zeroFrames(out, lostEnd - c);
    return std::max<std::int64_t>(0, count - (lostEnd - c));
}

std::pair<std::int64_t, std::int64_t> AudioRing::range() const {
    const std::int64_t e = endPos_.load(std::memory_order_acquire);
    const std::int64_t s = startPos_.load(std::memory_order_acquire);
    return {s, e};
}

bool AudioRing::isEmpty() const {
    const auto [s, e] = range();
    return s >= e;
}

} // namespace divezuz
