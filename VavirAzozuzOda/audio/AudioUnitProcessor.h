#pragma once
/// The processor of a hosted plug-in filter: loads the plug-in a filter names off the audio thread,
/// publishes it through a slot, and leaves the audio untouched while nothing is published.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/AudioUnitHostError.h"
#include "VavirAzozuzOda/audio/AudioUnitLoader.h"
#include "VavirAzozuzOda/audio/HostedUnitSlot.h"
#include "VavirAzozuzOda/audio/Lv2Unit.h"
#include "VavirAzozuzOda/audio/RTCells.h"

#include "platform/foundation/Bytes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

class AudioUnitProcessor : public AudioFilterProcessor {
public:
    AudioUnitProcessor(const Uuid& id, double sampleRate, int maxFrames);
    ~AudioUnitProcessor() override;

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::audioUnit; }
    /// A new component (or none) unloads the old one and loads the new; a new saved state for the
    /// same component loads a fresh instance that replaces the running one when ready.
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    /// LV2 offers no reset that may run beside the audio thread: a fresh instance with the running
    /// one's state replaces it once ready.
    void reset() override;
    int latencyFrames() const override { return static_cast<int>(shared_->latency.value()); }

    double sampleRate() const { return sampleRate_; }
    int maxFrames() const { return maxFrames_; }
    bool isReady() const { return shared_->slot.isReady(); }
    bool isLoading() const;
    std::optional<AudioUnitHostError> loadError() const;
    std::int64_t renderErrorCount() const { return shared_->failedBlocks.load(std::memory_order_relaxed); }
    bool waitUntilReady(std::chrono::milliseconds timeout) const;

    /// The running plug-in's parameters; empty while none runs.
    std::vector<AudioUnitParameterInfo> parameters() const;
    std::optional<float> parameterValue(std::uint64_t address) const;
    /// Clamped to the parameter's range, applied from the next block.
    void setParameter(std::uint64_t address, float value);
    /// The running plug-in's URI and control ports, for its editor; empty while none runs.
    std::string pluginURI() const;
    std::vector<std::uint32_t> controlPorts() const;
    std::optional<float> controlValue(std::uint32_t index) const;
    /// The running plug-in's full state, for the document.
    std::optional<Bytes> fullState();

private:
    struct Control {
        std::optional<AudioComponentDescription> component;
        std::int64_t generation = 0;
        std::optional<Bytes> lastState;
        std::optional<AudioUnitHostError> loadError;
        bool loading = false;
        std::string name;
    };
    struct Shared {
        mutable std::mutex lock;
        Control control;
        HostedUnitSlot slot;
        RTInt latency{0};
        std::atomic<std::int64_t> failedBlocks{0};
    };
    void startLoad(AudioComponentDescription component, std::optional<Bytes> state, std::int64_t generation);
    std::vector<Lv2Unit*> plugins(const std::shared_ptr<HostedUnitSet>& set) const;

    Uuid id_;
    double sampleRate_;
    int maxFrames_;
    std::shared_ptr<Shared> shared_;
};

} // namespace divezuz
