#pragma once
/// One source's strip in the mixer: its settings as real-time cells, its buffers, its filter chain
/// and its meter ring.

#include "VavirAzozuzOda/model/AudioChannelSettings.h"
#include "VavirAzozuzOda/audio/AudioFilterChain.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"
#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/audio/MeterRing.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/StereoBuffer.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace divezuz {

/// Shared between the control side and the audio thread: the audio thread reaches a strip only
/// through the published graph and its chain only through `chainBox`, and reads its settings only
/// from the cells.
class MixerStrip {
public:
    MixerStrip(std::shared_ptr<AudioSource> source, int blockFrames);
    ~MixerStrip();
    MixerStrip(const MixerStrip&) = delete;
    MixerStrip& operator=(const MixerStrip&) = delete;

    /// Writes the settings into the cells (control side). The push release delay belongs to whoever
    /// sets the held flags.
    void apply(const AudioChannelSettings& settings);
    /// Sync offset in frames: 96,000 from 2,000 ms up, else max(ms, -950) × 48 rounded.
    static std::int64_t syncOffsetFrames(double syncOffsetMs);

    const Uuid id;
    const std::shared_ptr<AudioSource> source;

    RTFloat gain{1.0f};
    RTInt muted{0};
    RTFloat balance{0};
    RTInt syncOffset{0};
    /// 0 off, 1 monitor only, 2 monitor and output.
    RTInt monitoring{0};
    RTInt tracks{63};
    RTInt global{0};
    RTInt pttEnabled{0};
    RTInt ptmEnabled{0};
    RTInt pttHeld{0};
    RTInt ptmHeld{0};
    RTFloat activeFrom{1.0f};
    RTFloat activeTo{1.0f};

    /// The chain the audio thread runs; owned by the strip, retired through the mixer's graveyard.
    std::atomic<AudioFilterChain*> chainBox{nullptr};
    MeterRing meter;

    // Audio thread only, except `curOn`, which a replacing strip takes over on the control side.
    float curL = 1, curR = 1;
    std::atomic<float> curOn{1};
    StereoBuffer pre;
    StereoBuffer out;
    std::unique_ptr<float[]> interleaved;

    // Control side only, under the mixer's control lock; kept for the filter-chain builder.
    std::vector<AudioFilterSpec> specs;
    std::map<Uuid, std::shared_ptr<AudioFilterProcessor>> processors;
    AudioChannelSettings settings;
};

} // namespace divezuz
