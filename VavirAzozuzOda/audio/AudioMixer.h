#pragma once
/// Mixes every live source at 48 kHz in blocks of 1,024 frames on one real-time thread, into six
/// limited and metered track rings and a monitor ring.

#include "VavirAzozuzOda/audio/AudioProcessContext.h"
#include "VavirAzozuzOda/audio/AudioRing.h"
#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/audio/LimiterProcessor.h"
#include "VavirAzozuzOda/audio/MeterRing.h"
#include "VavirAzozuzOda/audio/MixerStrip.h"
#include "VavirAzozuzOda/audio/RTCells.h"
#include "VavirAzozuzOda/model/AudioChannelSettings.h"
#include "VavirAzozuzOda/model/MasterSettings.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include "platform/foundation/Uuid.h"
#include "platform/media/MediaTime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace divezuz {

class RepeatingTimer;
class SerialQueue;

/// The strips in render order, published to the audio thread as one pointer.
struct MixerGraph {
    std::vector<std::shared_ptr<MixerStrip>> strips;
};

class AudioMixer {
public:
    static constexpr int sampleRate = 48'000;
    static constexpr int blockFrames = 1024;
    static constexpr int trackCount = 6;
    static constexpr double masterLookaheadMs = 2.0;
    static constexpr int sidechainCapacity = 128;

    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Control operations: any thread, serialised on the control lock.

    /// Installs the source's strip, or refreshes its settings when this very source is registered.
    /// Without `filters` the strip keeps the filters it has; a changed list rebuilds its chain.
    void setSource(std::shared_ptr<AudioSource> source, const AudioChannelSettings& settings,
                   const std::optional<std::vector<AudioFilterSpec>>& filters = std::nullopt);
    /// Rebuilds the strip's chain from these filter settings, keeping the processors of filters whose
    /// identifier and kind stay the same. Nothing happens for a source without a strip.
    void setFilters(const Uuid& source, const std::vector<AudioFilterSpec>& filters);
    /// The live processor of a filter, enabled or not, for editors to read its meter or latency.
    std::shared_ptr<AudioFilterProcessor> processor(const Uuid& source, const Uuid& filter) const;
    void updateSettings(const Uuid& source, const AudioChannelSettings& settings);
    void removeSource(const Uuid& source);
    void removeAllSources();
    std::set<Uuid> sourceIDs() const;
    void setMaster(const MasterSettings& settings);
    MasterSettings master() const;
    void setPushToTalkHeld(const Uuid& source, bool held);
    void setPushToMuteHeld(const Uuid& source, bool held);
    /// False for a source without a strip.
    bool pushToTalkHeld(const Uuid& source) const;

    /// A scene transition on the host clock, in seconds.
    struct ActivityTransition {
        double start = 0;
        double duration = 0;
    };
    /// Fades every strip from where it is towards audible (listed) or silent (not listed), along the
    /// transition's smooth curve, or within 10 ms without one.
    void setActivity(const std::set<Uuid>& active, std::optional<ActivityTransition> transition);
    bool isActive(const Uuid& source) const;

    struct MeterRings {
        std::map<Uuid, std::shared_ptr<MeterRing>> strips;
        std::array<MeterRing*, trackCount> tracks;
    };
    MeterRings meterRings();

    /// Replaces a strip's running filter chain (the filter-chain builder's hook); the old chain is
    /// released once the audio thread can no longer hold it.
    void installChain(const Uuid& source, std::vector<std::shared_ptr<AudioFilterProcessor>> processors);

    /// Track numbers are clamped to 1 … 6.
    AudioRing& trackRing(int track) {
        return *trackRings_[static_cast<std::size_t>(std::clamp(track, 1, 6) - 1)];
    }
    AudioRing& monitorRing() { return monitorRing_; }
    int masterLatencyFrames() const { return masterLatencyFrames_; }
    std::uint64_t originTicks() const { return originTicks_; }
    MediaTime origin() const;
    double latency() const { return latency_.load(std::memory_order_relaxed); }
    void setLatency(double seconds) { latency_.store(seconds, std::memory_order_relaxed); }
    /// How long past its due time a block waits for a capture whose sound is still on its way (see
    /// `captureBehind`); 0.15 s unless set, at most 0.4 s.
    double captureGrace() const { return captureGrace_.load(std::memory_order_relaxed); }
    void setCaptureGrace(double seconds) {
        captureGrace_.store(std::clamp(seconds, 0.0, 0.4), std::memory_order_relaxed);
    }
    std::int64_t maxReadAheadFrames() const { return maxReadAheadFrames_; }
    /// A reader that sees a count sees what those blocks pushed into the rings.
    std::int64_t blocksRendered() const { return blocks_.load(std::memory_order_acquire); }
    std::int64_t blocksStarted() const { return blocksStarted_.load(std::memory_order_relaxed); }
    std::int64_t jumps() const { return overruns_.load(std::memory_order_relaxed); }
    /// Frames of every source, removed ones included, that reached the mixer after their block had
    /// been played: the sound lost between a capture and the mix.
    std::int64_t lateFrames() const;
    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    /// Retired graphs and chains not yet released.
    std::size_t graveyardSize() const;

    /// Starts the thread "rurezov.audiomixer" paced to the host clock from `originTicks`, and the
    /// garbage timer. Does nothing while running.
    void start(std::uint64_t originTicks);
    /// Stops the thread after its current block; waits up to 1 s, except on the mixer thread itself.
    void stop();
    void collectGarbage();

    /// Renders the block at `position` into the rings and meters. Runs on the mixer thread; tests
    /// drive it directly while the mixer is stopped. Never locks, allocates, logs or waits.
    void renderBlock(std::int64_t position, int frames = blockFrames);

private:
    struct Retired {
        std::unique_ptr<MixerGraph> graph;
        std::unique_ptr<AudioFilterChain> chain;
        std::int64_t after = 0;
    };
    struct Control {
        std::unordered_map<Uuid, std::shared_ptr<MixerStrip>> strips;
        std::vector<Retired> graveyard;
        MasterSettings master;
        ActivityTransition transition;
        /// The late frames of sources no longer in `strips`.
        std::int64_t lateOfGone = 0;
    };

    void applyMaster(const MasterSettings& settings);
    void rebuildChain(MixerStrip& strip, const std::vector<AudioFilterSpec>& specs) REQUIRES(controlLock_);
    void swapChain(MixerStrip& strip, std::vector<std::shared_ptr<AudioFilterProcessor>> processors)
        REQUIRES(controlLock_);
    void publishGraph() REQUIRES(controlLock_);
    void retire(Retired retired) REQUIRES(controlLock_);
    void threadLoop(std::uint64_t generation);
    void renderStrip(MixerStrip& strip, std::int64_t position, int frames, float progress);
    /// How far ahead of the block a strip reads: its filters' delay (`chain`, its current one), less its
    /// sync offset.
    std::int64_t readAheadOf(const MixerStrip& strip, const AudioFilterChain* chain) const;
    /// Whether a capture that was delivering lately has not yet delivered the whole block at `position`.
    /// Mixer thread, between blocks: no lock, no wait.
    bool captureBehind(std::int64_t position, int frames) const;
    static float gainOf(double db);

    std::atomic<double> latency_{0.1};
    std::atomic<double> captureGrace_{0.15};
    std::array<std::unique_ptr<AudioRing>, trackCount> trackRings_;
    AudioRing monitorRing_{2.0};
    int masterLatencyFrames_ = 0;
    mutable Mutex controlLock_;
    Control control_ GUARDED_BY(controlLock_);
    std::atomic<MixerGraph*> graphBox_{nullptr};
    std::atomic<std::int64_t> blocksStarted_{0};
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::uint64_t originTicks_ = 0;
    std::atomic<std::int64_t> blocks_{0};
    std::atomic<std::int64_t> overruns_{0};
    RTFloat masterGain_{1.0f};
    RTFloat monitorGain_{1.0f};
    std::array<std::unique_ptr<LimiterProcessor>, trackCount> masterLimiters_;
    std::array<MeterRing, trackCount> trackMeterRings_;
    RTDouble transStart_{0};
    RTDouble transDuration_{0};
    std::array<StereoBuffer, trackCount> buses_;
    StereoBuffer monitorBus_;
    /// Mixer thread only: which buses still hold the +0 of their clear in the block being rendered.
    std::array<bool, trackCount> busSilent_{};
    bool monitorSilent_ = false;
    std::unique_ptr<float[]> scratch_;
    AudioProcessContext context_{sampleRate, blockFrames, sidechainCapacity};
    float curMaster_ = 1.0f;
    float curMonitor_ = 1.0f;
    std::int64_t maxReadAheadFrames_ = 2880;
    std::unique_ptr<SerialQueue> gcQueue_;
    std::unique_ptr<RepeatingTimer> gcTimer_;
    std::atomic<bool> threadAlive_{false};
    std::counting_semaphore<> exited_{0};
    /// Each start hands its thread a generation; a thread of an older one ends at its next block.
    std::atomic<std::uint64_t> generation_{0};
    /// Raised by a mixer thread for the length of one block.
    std::atomic<bool> rendering_{false};
    /// Guards the hand-over between thread generations; never taken by a running block.
    std::mutex lifecycleLock_;
    /// Threads that had not exited a second after a restart asked them to; joined on destruction.
    std::vector<std::thread> stragglers_;
};

} // namespace divezuz
