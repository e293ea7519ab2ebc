#pragma once
/// The one or two hosted units that process a stereo block together, in one of three layouts.

#include "VavirAzozuzOda/audio/HostedAudioUnit.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace divezuz {

/// `stereo`: one two-channel unit in place; `mid`: one one-channel unit fed (L + R) / 2 whose output
/// replaces both channels; `dualMono`: the primary on the left channel, the secondary on the right.
enum class HostedUnitLayout { stereo, mid, dualMono };

class HostedUnitSet {
public:
    HostedUnitSet(HostedUnitLayout layout, std::shared_ptr<HostedAudioUnit> primary,
                  std::shared_ptr<HostedAudioUnit> secondary = nullptr);
    HostedUnitSet(const HostedUnitSet&) = delete;
    HostedUnitSet& operator=(const HostedUnitSet&) = delete;

    /// Audio thread: processes min(frames, capacity) frames in place; false when any unit failed.
    bool render(float* left, float* right, int frames, std::int64_t sampleTime);
    /// The primary, then the secondary when there is one.
    std::vector<std::shared_ptr<HostedAudioUnit>> units() const;

    HostedUnitLayout layout() const { return layout_; }
    const std::shared_ptr<HostedAudioUnit>& primary() const { return primary_; }
    const std::shared_ptr<HostedAudioUnit>& secondary() const { return secondary_; }
    int capacity() const { return capacity_; }

private:
    HostedUnitLayout layout_;
    std::shared_ptr<HostedAudioUnit> primary_;
    std::shared_ptr<HostedAudioUnit> secondary_;
    int capacity_;
    std::unique_ptr<float[]> midIn_;
    std::unique_ptr<float[]> midOut_;
};

} // namespace divezuz
