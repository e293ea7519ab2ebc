/*
 * Holds a fixed-size table that maps source identifiers to sidechain buffers. The arrays are
 * allocated once at construction, so filling and searching them during a block needs no
 * allocation; a negative source limit becomes an empty table.
 */
#include "VavirAzozuzOda/audio/AudioProcessContext.h"

#include <algorithm>

namespace divezuz {

AudioProcessContext::AudioProcessContext(double sampleRate, int maxFrames, int maxSources)
    : sampleRate(sampleRate), maxFrames(maxFrames), sidechainCapacity_(std::max(maxSources, 0)),
      sidechainIDs_(new Uuid[static_cast<std::size_t>(sidechainCapacity_)]()),
      sidechainBuffers_(new std::optional<StereoBuffer>[static_cast<std::size_t>(sidechainCapacity_)]()) {}

// Real-time: no allocation, no locks.
void AudioProcessContext::setSidechains(std::span<const std::pair<Uuid, StereoBuffer>> sidechains) {
    // Entries past the capacity are dropped: six sources in a table of four keep the first four.
    const int count = static_cast<int>(std::min<std::size_t>(sidechains.size(), sidechainCapacity_));
    for (int i = 0; i < count; ++i)
        setSidechain(i, sidechains[i].first, sidechains[i].second);
    sidechainCount_ = count;
}

// Real-time: no allocation, no locks.
void AudioProcessContext::setSidechain(int index, const Uuid& id, const StereoBuffer& buffer) {
    if (index < 0 || index >= sidechainCapacity_) return;
    sidechainIDs_[index] = id;
    sidechainBuffers_[index] = buffer;
}

// Real-time: no allocation, no locks.
std::optional<StereoBuffer> AudioProcessContext::sidechain(const Uuid& id) const {
    // Only the first sidechainCount_ slots are searched, so leftovers beyond them are never
    // returned.
    for (int i = 0; i < sidechainCount_; ++i)
        if (sidechainIDs_[i] == id) return sidechainBuffers_[i];
    return std::nullopt;
}

} // namespace divezuz
