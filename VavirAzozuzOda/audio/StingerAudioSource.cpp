/*
 * Hands a clip from the controlling thread to the mixer thread through one atomic pointer. play()
 * fixes the clip's start on the 48 kHz time line, stores the record in an owning list and then
 * publishes its address. render() works out which part of the clip falls in the requested block.
 */
#include "VavirAzozuzOda/audio/StingerAudioSource.h"

#include "VavirAzozuzOda/audio/AudioClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace divezuz {

const Uuid& StingerAudioSource::sourceID() {
    static const Uuid id = *Uuid::parse("5717D6E0-0000-4000-8000-000000000001");
    return id;
}

void StingerAudioSource::play(std::shared_ptr<const StingerAudioClip> clip, double atHostSeconds) {
    if (!clip) return;
    auto play = std::make_unique<const Play>(Play{std::move(clip), AudioClock::position(atHostSeconds)});
    const Play* published = play.get();
    {
        std::lock_guard lock(recentLock_);
        recent_.push_back(std::move(play));
        // The play still published at this point is the second newest, so trimming cannot free it.
        if (recent_.size() > kKeptPlays)
            recent_.erase(recent_.begin(),
                          recent_.begin() + static_cast<std::ptrdiff_t>(recent_.size() - kKeptPlays));
    }
    // Published last, once the record is complete and owned by the list.
    playBox_.store(published, std::memory_order_seq_cst);
}

std::size_t StingerAudioSource::recentCount() const {
    std::lock_guard lock(recentLock_);
    return recent_.size();
}

// Real-time: no allocation, no locks.
bool StingerAudioSource::render(int frames, const MediaTime& at, const MediaTime&, float* into) {
    const Play* play = playBox_.load(std::memory_order_acquire);
    if (play == nullptr) return false;
    const StingerAudioClip& clip = *play->clip;
    const std::int64_t pos = std::llround(at.seconds() * AudioClock::rate);
    // Negative while the clip starts later in the block. With 480 frames at position 1000 and a
    // start of 1100, the offset is -100, and clip frames 0 to 379 land from output frame 100 on,
    // if the clip is that long.
    const std::int64_t offset = pos - play->start;
    const std::int64_t first = std::max<std::int64_t>(offset, 0);
    const std::int64_t last = std::min<std::int64_t>(offset + frames, clip.frames());
    if (first >= last) return false;
    std::memcpy(into + 2 * (first - offset), clip.samples() + 2 * first,
                sizeof(float) * 2 * static_cast<std::size_t>(last - first));
    return true;
}

} // namespace divezuz
