#pragma once
/// Voice isolation as a noise-suppression processor: loads two one-channel voice isolation units
/// off the audio thread, one per channel, and hands them to the audio thread through a slot.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/AudioUnitHostError.h"
#include "VavirAzozuzOda/audio/HostedUnitSlot.h"
#include "VavirAzozuzOda/audio/RTCells.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace divezuz {

class SoundIsolationProcessor : public AudioFilterProcessor {
public:
    enum class Model { highQualityVoice = 0, voice = 1 };
    static constexpr std::array<Model, 2> allModels{Model::highQualityVoice, Model::voice};
    static std::string_view displayName(Model model);

    /// Whether voice isolation can run here; checked once per process.
    static bool isAvailable();

    SoundIsolationProcessor(const Uuid& id, double sampleRate, int maxFrames);
    ~SoundIsolationProcessor() override;

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::noiseSuppression; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override;
    /// Real-time: the same reset, asked of the published units from the audio thread.
    void requestResetFromAudioThread();
    int latencyFrames() const override { return static_cast<int>(shared_->latency.value()); }

    double sampleRate() const { return sampleRate_; }
    int maxFrames() const { return maxFrames_; }
    bool isReady() const { return shared_->slot.isReady(); }
    bool isLoading() const;
    std::optional<AudioUnitHostError> loadError() const;
    std::optional<Model> activeModel() const;
    std::int64_t renderErrorCount() const { return shared_->failedBlocks.load(std::memory_order_relaxed); }
    /// Blocks the caller (never the audio thread) until a set is published and nothing loads, a load
    /// fails, or the time runs out; returns whether a set is published.
    bool waitUntilReady(std::chrono::milliseconds timeout) const;
    /// The model a filter asks for.
    static Model modelOf(const AudioFilterSpec& spec);
    /// The published units, for editors and tests; empty while none is published.
    std::shared_ptr<HostedUnitSet> currentSet() const { return shared_->slot.current(); }

private:
    struct Control {
        Model model = Model::voice;
        std::optional<Model> loadedModel;
        std::int64_t generation = 0;
        float amount = 100;
        std::optional<AudioUnitHostError> loadError;
        bool loading = false;
    };
    /// What load completions may still reach after the processor has gone.
    struct Shared {
        mutable std::mutex lock;
        Control control;
        HostedUnitSlot slot;
        RTInt latency{0};
        std::atomic<std::int64_t> failedBlocks{0};
    };

    void ensureLoaded();

    Uuid id_;
    double sampleRate_;
    int maxFrames_;
    std::shared_ptr<Shared> shared_;
};

} // namespace divezuz
