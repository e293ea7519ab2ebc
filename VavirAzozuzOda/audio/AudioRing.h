#pragma once
/// Single-writer ring of interleaved stereo frames addressed by absolute 48 kHz sample position.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace divezuz {

class AudioRing {
public:
    /// Capacity: the smallest power of two from 1,024 frames up that holds `seconds` of audio.
    explicit AudioRing(double seconds);
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    static std::int64_t capacityFor(double seconds);

    // Writer side (one thread at a time). Real-time safe.
    void append(const float* interleaved, std::int64_t frames);
    void appendSilence(std::int64_t frames);
    void reset(std::int64_t position);

    // Reader side (any thread). Real-time safe.
    /// Copies what the ring holds of [position, position + frames), zero-fills the rest, and
    /// returns the number of frames actually copied.
    std::int64_t read(float* into, std::int64_t frames, std::int64_t position) const;
    std::pair<std::int64_t, std::int64_t> range() const;
    std::int64_t end() const { return endPos_.load(std::memory_order_acquire); }
    bool isEmpty() const;
    std::int64_t epoch() const { return epochBox_.load(std::memory_order_acquire); }
    std::int64_t capacity() const { return capacity_; }

private:
    void appendChunks(const float* interleaved, std::int64_t frames);
    void storeSilence(std::int64_t from, std::int64_t to);

    std::int64_t capacity_;
    std::int64_t mask_;
    /// Samples are atomics: a reader may copy frames the writer is replacing at that moment (it then drops
    /// them, see `read`), and that overlap must not be a data race. Each sample is stored with release and
    /// loaded with acquire, which orders it after the start the writer moved first; on x86 both are plain
    /// moves.
    std::unique_ptr<std::atomic<float>[]> storage_;
    /// The oldest readable frame. The writer moves it past the frames it is about to replace before it
    /// touches them, so a reader that finds it unchanged after its copy knows its frames were whole.
    std::atomic<std::int64_t> startPos_{0};
    std::atomic<std::int64_t> endPos_{0};
    std::atomic<std::int64_t> epochBox_{0};
    /// Writer only: whether each run of `kSlotRun` slots may hold anything but +0, and how many of the
    /// newest frames were appended as silence in a row (up to the capacity). Silence is stored only into
    /// runs that may hold sound, and a run counts as silent again once that silence covers it whole.
    static constexpr std::int64_t kSlotRun = 256;
    std::unique_ptr<bool[]> mayHoldSound_;
    std::int64_t zeroRun_ = 0;
};

} // namespace divezuz
