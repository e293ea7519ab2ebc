#pragma once
/// The built-in one-channel voice isolation effect: WebRTC's noise suppression run on 10 ms frames
/// through a FIFO, blended with the equally delayed input by an amount.

#include "VavirAzozuzOda/audio/HostedUnitBackend.h"

#include <atomic>
#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace divezuz {

class VoiceIsolationUnit final : public HostedUnitBackend {
public:
    /// Parameter addresses: the amount (0 … 100) and the model (0 high-quality voice, 1 voice).
    static constexpr std::uint64_t kAmount = 0;
    static constexpr std::uint64_t kModel = 1;
    /// The suppressor works on 10 ms frames.
    static constexpr int kFrame = 480;
    /// What the suppressor itself adds on top of the frame FIFO, measured at 48 kHz.
    static constexpr int kInternalDelay = 334;

    /// Fails (nullptr) when the library cannot be set up at this rate.
    static std::unique_ptr<VoiceIsolationUnit> make(double sampleRate);
    ~VoiceIsolationUnit() override;

    int render(const float* const* in, float* const* out, int frames, std::int64_t sampleTime) override;
    int maxFramesToRender() const override { return 4096; }
    double latencySeconds() const override { return (kFrame + kInternalDelay) / sampleRate_; }
    void reset() override { resetRequest_.store(true, std::memory_order_release); }
    void setParameter(std::uint64_t address, float value) override;

    float amount() const { return amount_.load(std::memory_order_relaxed); }
    int model() const { return model_.load(std::memory_order_relaxed); }

private:
    VoiceIsolationUnit(std::unique_ptr<webrtc::AudioProcessing> apm, double sampleRate);
    void applyModel(int model);

    std::unique_ptr<webrtc::AudioProcessing> apm_;
    double sampleRate_;
    std::atomic<float> amount_{100};
    std::atomic<int> model_{1};
    std::atomic<bool> resetRequest_{false};
    // Audio thread only.
    int appliedModel_ = -1;
    int pos_ = 0;
    std::unique_ptr<float[]> inFrame_;
    std::unique_ptr<float[]> outFrame_;
    std::unique_ptr<float[]> work_;
    /// The dry signal, delayed by the suppressor's own delay so the blend lines up.
    std::unique_ptr<float[]> dryLine_;
    int dryPos_ = 0;
};

} // namespace divezuz
