#pragma once
/// Removes steady background noise from a stereo source: short-time Fourier transform with a sine
/// window and 50 % overlap, minimum-statistics noise estimate, decision-directed Wiener gain with a
/// floor, overlap-add resynthesis. Both channels share one noise estimate and one gain.

#include "VavirAzozuzOda/audio/AudioFilterProcessor.h"
#include "VavirAzozuzOda/audio/RTCells.h"

#include <memory>

namespace divezuz {

class SpectralNoiseSuppressor : public AudioFilterProcessor {
public:
    SpectralNoiseSuppressor(const Uuid& id, double sampleRate, int maxFrames = 0);
    ~SpectralNoiseSuppressor() override;
    SpectralNoiseSuppressor(const SpectralNoiseSuppressor&) = delete;
    SpectralNoiseSuppressor& operator=(const SpectralNoiseSuppressor&) = delete;

    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::noiseSuppression; }
    void update(const AudioFilterSpec& spec) override;
    void process(StereoBuffer& buffer, int frames, AudioProcessContext& context) override;
    void reset() override;
    float gainReductionDB() const override { return reduction_.value(); }
    /// One transform length minus one frame; 0 when no transform could be set up and audio passes.
    int latencyFrames() const override;

    int fftSize() const { return n_; }
    int hop() const { return hop_; }
    int minWindowFrames() const { return minWindowFrames_; }
    float alphaS() const { return alphaS_; }
    float floorGain() const { return floorGain_.value(); }
    float amount() const { return amount_.value(); }

private:
    struct Transform;

    void clearStream();
    void processFrame();
    void forward(const float* fifo, float* re, float* im);
    void inverse(float* re, float* im, float* acc, float* out);
    static void smooth3(const float* in, float* out, int bins);

    Uuid id_;
    int n_;
    int hop_;
    int bins_;
    int minWindowFrames_;
    float alphaS_, alphaP_, alphaD_, alphaDD_;
    std::unique_ptr<Transform> fft_;

    RTFloat floorGain_{0.031622775f};
    RTFloat amount_{1.0f};
    RTRequest resetRequest_;
    RTFloat reduction_{0};

    std::unique_ptr<float[]> window_, inL_, inR_, accL_, accR_, outL_, outR_;
    std::unique_ptr<float[]> reL_, imL_, reR_, imR_;
    std::unique_ptr<float[]> power_, smoothedF_, smoothed_, sMin_, sTmp_, presence_, noise_, previousClean_,
        gain_, t1_;

    int rover_ = 0;
    int outPos_ = 1;
    bool started_ = false;
    long long frameIndex_ = 0;
};

} // namespace divezuz
