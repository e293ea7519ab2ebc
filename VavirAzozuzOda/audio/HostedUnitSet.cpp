/*
 * Routes a stereo block through one or two hosted units according to the layout, in place. Stereo
 * and dual mono rely on the units accepting the same buffer as input and output, while mid goes
 * through two buffers of its own, sized once from the primary's maximum block. The primary must
 * therefore not be null.
 */
#include "VavirAzozuzOda/audio/HostedUnitSet.h"

#include <algorithm>
#include <cstring>

namespace divezuz {

HostedUnitSet::HostedUnitSet(HostedUnitLayout layout, std::shared_ptr<HostedAudioUnit> primary,
                             std::shared_ptr<HostedAudioUnit> secondary)
    : layout_(layout), primary_(std::move(primary)), secondary_(std::move(secondary)),
      capacity_(primary_->maxFrames()), midIn_(new float[static_cast<std::size_t>(capacity_)]()),
      midOut_(new float[static_cast<std::size_t>(capacity_)]()) {}

std::vector<std::shared_ptr<HostedAudioUnit>> HostedUnitSet::units() const {
    std::vector<std::shared_ptr<HostedAudioUnit>> all{primary_};
    if (secondary_) all.push_back(secondary_);
    return all;
}

// Real-time.
bool HostedUnitSet::render(float* left, float* right, int frames, std::int64_t sampleTime) {
    const int m = std::min(capacity_, frames);
    switch (layout_) {
    case HostedUnitLayout::stereo:
        return primary_->render(left, right, left, right, m, sampleTime);
    case HostedUnitLayout::mid: {
        for (int i = 0; i < m; ++i)
            midIn_[i] = (left[i] + right[i]) * 0.5f;
        // Returning here leaves left and right as they came, still in stereo, because only the
        // private buffers have been written so far.
        if (!primary_->render(midIn_.get(), nullptr, midOut_.get(), nullptr, m, sampleTime)) return false;
        std::memcpy(left, midOut_.get(), sizeof(float) * static_cast<std::size_t>(std::max(m, 0)));
        std::memcpy(right, midOut_.get(), sizeof(float) * static_cast<std::size_t>(std::max(m, 0)));
        return true;
    }
    case HostedUnitLayout::dualMono: {
        const bool first = primary_->render(left, nullptr, left, nullptr, m, sampleTime);
        // Runs even when the left unit failed, so one channel can come out processed and the other
        // dry. Without a secondary the right channel passes unchanged and counts as a success.
        const bool second = !secondary_ || secondary_->render(right, nullptr, right, nullptr, m, sampleTime);
        return first && second;
    }
    }
    return false;
}

} // namespace divezuz
