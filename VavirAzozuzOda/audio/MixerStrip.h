#pragma once
/// One source's strip in the mixer: its settings as real-time cells, its buffers, its filter chain
/// and its meter ring.

#include "VavirAzozuzOda/audio/AudioFilterChain.h"
#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/audio/MeterRing.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/audio/StereoBuffer.h"
#include "VavirAzozuzOda/model/AudioChannelSettings.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"
#include "VavirAzozuzOda/model/MonitoringMode.h"
#include "VavirAzozuzOda/model/TrackMask.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace divezuz {

/// Shared between the control side and the audio thread: the audio thread reaches a strip only
/// through the published graph and its chain only through `cells.chainBox`, and reads its settings only
/// from the cells. Each group of members below has one owner.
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

    /// Any thread: single-word cells the control side writes and the audio thread reads, and the
    /// hand-overs between the two.
    struct Cells {
        RTFloat gain{1.0f};
        RTValue<bool> muted{false};
        RTFloat balance{0};
        RTInt syncOffsetFrames{0};
        RTValue<MonitoringMode> monitoring{MonitoringMode::off};
        RTValue<TrackMask> tracks{TrackMask(63)};
        RTValue<bool> global{false};
        RTValue<bool> pushToTalk{false};
        RTValue<bool> pushToMute{false};
        RTValue<bool> talkKeyHeld{false};
        RTValue<bool> muteKeyHeld{false};
        RTFloat activeFrom{1.0f};
        RTFloat activeTo{1.0f};
        /// The chain the audio thread runs; owned by the strip, retired through the mixer's graveyard.
        std::atomic<AudioFilterChain*> chainBox{nullptr};
        /// Written by the audio thread, drained by meter readers.
        MeterRing meter;
        /// The audio thread's current on-level, which a replacing strip takes over on the control side.
        std::atomic<float> onLevel{1};
    } cells;

    /// Audio thread only.
    struct AudioThread {
        float gainL = 1, gainR = 1;
        StereoBuffer pre;
        StereoBuffer out;
        std::unique_ptr<float[]> interleaved;
    } audio;

    /// Control side only, under the mixer's control lock; kept for the filter-chain builder.
    struct Control {
        std::vector<AudioFilterSpec> specs;
        std::map<Uuid, std::shared_ptr<AudioFilterProcessor>> processors;
        AudioChannelSettings settings;
    } control;
};

} // namespace divezuz
