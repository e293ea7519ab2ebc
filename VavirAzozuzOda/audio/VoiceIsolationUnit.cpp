#include "VavirAzozuzOda/audio/VoiceIsolationUnit.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cstring>

namespace divezuz {

namespace {
// Real-time safe.
webrtc::NoiseSuppression::Level levelOf(int model) {
    // The high-quality model keeps more of the voice; the plain one removes more noise.
    return model == 0 ? webrtc::NoiseSuppression::kHigh : webrtc::NoiseSuppression::kVeryHigh;
}
} // namespace

std::unique_ptr<VoiceIsolationUnit> VoiceIsolationUnit::make(double sampleRate) {
    if (sampleRate != 48'000) return nullptr;
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
    if (!apm) return nullptr;
    const webrtc::StreamConfig mono(48'000, 1, false);
    const webrtc::ProcessingConfig config{{mono, mono, mono, mono}};
    if (apm->Initialize(config) != webrtc::AudioProcessing::kNoError) return nullptr;
    if (apm->noise_suppression()->Enable(true) != webrtc::AudioProcessing::kNoError) return nullptr;
    auto unit = std::unique_ptr<VoiceIsolationUnit>(new VoiceIsolationUnit(std::move(apm), sampleRate));
    // The first frames make the library set up its buffers; that happens here, not on the audio thread.
    std::fill_n(unit->work_.get(), kFrame, 0.0f);
    float* channel = unit->work_.get();
    for (int i = 0; i < 4; ++i)
        if (unit->apm_->ProcessStream(&channel, mono, mono, &channel) != webrtc::AudioProcessing::kNoError)
            return nullptr;
    return unit;
}

VoiceIsolationUnit::VoiceIsolationUnit(std::unique_ptr<webrtc::AudioProcessing> apm, double sampleRate)
    : apm_(std::move(apm)), sampleRate_(sampleRate), inFrame_(new float[kFrame]()),
      outFrame_(new float[kFrame]()), work_(new float[kFrame]()), dryLine_(new float[kInternalDelay]()) {
    applyModel(1);
}

VoiceIsolationUnit::~VoiceIsolationUnit() = default;

void VoiceIsolationUnit::setParameter(std::uint64_t address, float value) {
    if (address == kAmount) amount_.store(std::clamp(value, 0.0f, 100.0f), std::memory_order_relaxed);
    if (address == kModel) model_.store(value >= 0.5f ? 1 : 0, std::memory_order_relaxed);
}

// Audio thread (or before the unit is published): the library is only ever driven from one thread,
// so its internal lock is never contended.
void VoiceIsolationUnit::applyModel(int model) {
    apm_->noise_suppression()->set_level(levelOf(model));
    appliedModel_ = model;
}

// Real-time: frames of 480 through buffers made at construction.
int VoiceIsolationUnit::render(const float* const* in, float* const* out, int frames, std::int64_t) {
    if (resetRequest_.exchange(false, std::memory_order_acq_rel)) {
        std::fill_n(inFrame_.get(), kFrame, 0.0f);
        std::fill_n(outFrame_.get(), kFrame, 0.0f);
        std::fill_n(dryLine_.get(), kInternalDelay, 0.0f);
        pos_ = dryPos_ = 0;
    }
    if (const int wanted = model_.load(std::memory_order_relaxed); wanted != appliedModel_)
        applyModel(wanted);
    const float a = amount_.load(std::memory_order_relaxed) / 100.0f;
    const webrtc::StreamConfig mono(48'000, 1, false);
    for (int i = 0; i < frames; ++i) {
        const float x = in[0][i];
        const float wet = outFrame_[pos_];
        // The dry sample that left the FIFO now is delayed once more by the suppressor's own delay.
        const float fifoDry = inFrame_[pos_];
        const float dry = dryLine_[dryPos_];
        dryLine_[dryPos_] = fifoDry;
        dryPos_ = dryPos_ + 1 == kInternalDelay ? 0 : dryPos_ + 1;
        out[0][i] = a * wet + (1 - a) * dry;
        inFrame_[pos_] = x;
        if (++pos_ == kFrame) {
            std::memcpy(work_.get(), inFrame_.get(), sizeof(float) * kFrame);
            float* channel = work_.get();
            if (apm_->ProcessStream(&channel, mono, mono, &channel) != webrtc::AudioProcessing::kNoError)
                return 1;
            std::memcpy(outFrame_.get(), work_.get(), sizeof(float) * kFrame);
            pos_ = 0;
        }
    }
    return 0;
}

} // namespace divezuz
