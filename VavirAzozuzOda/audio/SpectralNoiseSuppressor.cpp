/*
 * Turns a stereo stream arriving in blocks of varying size into overlapping windowed frames,
 * lowers the frequency bins that look like steady noise, and adds the frames back together.
 * process() fills an input fifo per channel and calls processFrame() each time it is full, which
 * is once per hop; between those calls it hands out samples finished earlier. processFrame() runs
 * forward() on both channels, derives one gain per bin from their averaged power, and passes each
 * scaled spectrum to inverse(). The noise and gain arrays carry over from frame to frame until
 * clearStream() marks the stream as not started.
 */
#include "VavirAzozuzOda/audio/SpectralNoiseSuppressor.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace divezuz {

namespace {
// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<float[]> zeros(int count) {
    return std::unique_ptr<float[]>(new float[static_cast<std::size_t>(count)]());
}
} // namespace

/// The real transform pair, planned once on fixed buffers: a frame in, its half spectrum out, and back.
struct SpectralNoiseSuppressor::Transform {
    float* frame = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    // Planning and allocation happen here so that processing merely executes. The plans are bound
    // to these two arrays, so callers copy data in and out of them. If an allocation fails, both
    // plans stay null and ready() reports false.
    explicit Transform(int n) {
        std::lock_guard lock(plannerLock());
        frame = fftwf_alloc_real(static_cast<std::size_t>(n));
        spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
        if (!frame || !spectrum) return;
        forward = fftwf_plan_dft_r2c_1d(n, frame, spectrum, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(n, spectrum, frame, FFTW_ESTIMATE);
    }
    ~Transform() {
        // Destroying a plan touches the same planner state as making one, so it takes the same
        // lock.
        std::lock_guard lock(plannerLock());
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
        fftwf_free(frame);
        fftwf_free(spectrum);
    }
    bool ready() const { return forward && inverse; }
};

SpectralNoiseSuppressor::SpectralNoiseSuppressor(const Uuid& id, double fs, int) : id_(id) {
    // Keeps the frame length in time similar across rates: 16 kHz gives 512 samples (32 ms), 48
    // kHz gives 1024 (about 21 ms).
    const int log2n = fs < 32'000 ? 9 : 10;
    n_ = 1 << log2n;
    hop_ = n_ / 2;
    bins_ = hop_ + 1;
    // About one second of hops: at 48 kHz, 48000 / 512 = 93.75 rounds to 94 frames.
    minWindowFrames_ = std::max(8, static_cast<int>(std::llround(fs / hop_)));
    // The smoothing constants mean the same time at every rate: they are given per 512 frames at 48 kHz.
    const auto p = static_cast<float>((hop_ / fs) / (512.0 / 48'000.0));
    // At 48 kHz p is 1 and the constants stand as written. At 16 kHz the hop is 256, p is 1.5 and
    // 0.8 becomes about 0.716, because fewer frames pass per second.
    alphaS_ = std::pow(0.8f, p);
    alphaP_ = std::pow(0.2f, p);
    alphaD_ = std::pow(0.95f, p);
    alphaDD_ = std::pow(0.98f, p);

    // The window is applied before the forward transform and again after the inverse. Frames half
    // a window apart then weigh each sample by sin² + cos² = 1, so unit gains rebuild the input.
    window_ = zeros(n_);
    for (int i = 0; i < n_; ++i)
        window_[i] = std::sin(std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n_));
    for (auto* b : {&inL_, &inR_, &accL_, &accR_})
        *b = zeros(n_);
    // hop_ entries are enough for the hop_ + 1 bins of a spectrum because the packed form keeps
    // the Nyquist value in im[0].
    for (auto* b : {&outL_, &outR_, &reL_, &imL_, &reR_, &imR_})
        *b = zeros(hop_);
    for (auto* b : {&power_, &smoothedF_, &smoothed_, &sMin_, &sTmp_, &presence_, &noise_, &previousClean_,
                    &gain_, &t1_})
        *b = zeros(bins_);
    fft_ = std::make_unique<Transform>(n_);
    // A null fft_ is the sign for pass-through: process() returns at once and the latency is
    // reported as 0.
    if (!fft_->ready()) fft_.reset();
    clearStream();
}

SpectralNoiseSuppressor::~SpectralNoiseSuppressor() = default;

int SpectralNoiseSuppressor::latencyFrames() const {
    // The first output sample leaves with input sample hop_ - 1 and belongs to a fifo slot hop_
    // samples before the stream began: 2 * hop_ - 1 in all, or 1023 for a 1024 transform.
    return fft_ ? n_ - 1 : 0;
}

void SpectralNoiseSuppressor::update(const AudioFilterSpec& spec) {
    const auto suppression = static_cast<float>(spec.value("suppression"));
    // Decibels to linear: -30 gives about 0.0316, while -144 or lower lets a bin close completely.
    floorGain_.setValue(suppression <= -144.0f ? 0.0f : std::pow(10.0f, suppression / 20.0f));
    amount_.setValue(static_cast<float>(spec.value("amount") / 100.0));
}

void SpectralNoiseSuppressor::reset() {
    // The stream state belongs to process(), so this leaves a request that the next process() call
    // takes before it touches a sample.
    resetRequest_.request();
    reduction_.setValue(0);
}

// Real-time.
void SpectralNoiseSuppressor::clearStream() {
    for (auto* b : {&inL_, &inR_, &accL_, &accR_})
        std::fill_n(b->get(), n_, 0.0f);
    for (auto* b : {&outL_, &outR_})
        std::fill_n(b->get(), hop_, 0.0f);
    // Half the fifo starts as silence, so the first frame runs after hop_ inputs. outPos_ starts
    // at 1 because slot 0 of each output is delivered by the same step that computes it.
    rover_ = n_ - hop_;
    outPos_ = 1;
    // With started_ false, the next frame reseeds the noise tracking arrays, so they need no
    // clearing here.
    started_ = false;
    frameIndex_ = 0;
}

// Real-time: executes plans made at construction on their own buffers.
void SpectralNoiseSuppressor::process(StereoBuffer& buffer, int n, AudioProcessContext&) {
    if (n <= 0 || !fft_) return;
    if (resetRequest_.take()) clearStream();
    int d = 0;
    while (d < n) {
        // Stops at the frame boundary. With a hop of 512 and blocks of 480, the first block fills
        // slots 512 to 991; the second takes 32 samples, runs a frame, then goes on with the other
        // 448.
        const int c = std::min(n_ - rover_, n - d);
        // The buffer is processed in place, so the input must be saved before output overwrites
        // the same span.
        std::memcpy(inL_.get() + rover_, buffer.left + d, sizeof(float) * static_cast<std::size_t>(c));
        std::memcpy(inR_.get() + rover_, buffer.right + d, sizeof(float) * static_cast<std::size_t>(c));
        rover_ += c;
        if (rover_ == n_) {
            // The last of the c slots gets the first sample of the new frame, so c - 1 samples
            // come from the previous output, which this uses up exactly.
            if (c >= 2) {
                std::memcpy(buffer.left + d, outL_.get() + outPos_,
                            sizeof(float) * static_cast<std::size_t>(c - 1));
                std::memcpy(buffer.right + d, outR_.get() + outPos_,
                            sizeof(float) * static_cast<std::size_t>(c - 1));
            }
            processFrame();
            buffer.left[d + c - 1] = outL_[0];
            buffer.right[d + c - 1] = outR_[0];
            outPos_ = 1;
            const int keep = n_ - hop_;
            // The newer half of this frame becomes the older half of the next, giving the 50 %
            // overlap.
            std::memmove(inL_.get(), inL_.get() + hop_, sizeof(float) * static_cast<std::size_t>(keep));
            std::memmove(inR_.get(), inR_.get() + hop_, sizeof(float) * static_cast<std::size_t>(keep));
            rover_ = keep;
        } else {
            std::memcpy(buffer.left + d, outL_.get() + outPos_, sizeof(float) * static_cast<std::size_t>(c));
            std::memcpy(buffer.right + d, outR_.get() + outPos_, sizeof(float) * static_cast<std::size_t>(c));
            outPos_ += c;
        }
        d += c;
    }
}

// Real-time. Leaves the packed half spectrum of one windowed frame: twice each coefficient for
// 1 ≤ k < N/2, twice the DC value in re[0] and twice the Nyquist value in im[0].
void SpectralNoiseSuppressor::forward(const float* fifo, float* re, float* im) {
    for (int i = 0; i < n_; ++i)
        fft_->frame[i] = fifo[i] * window_[i];
    fftwf_execute(fft_->forward);
    const fftwf_complex* X = fft_->spectrum;
    re[0] = 2 * X[0][0];
    im[0] = 2 * X[hop_][0];
    for (int k = 1; k < hop_; ++k) {
        re[k] = 2 * X[k][0];
        im[k] = 2 * X[k][1];
    }
}

// Real-time. The inverse of the packed form returns N times its signal, so the pair scales by 2N.
void SpectralNoiseSuppressor::inverse(float* re, float* im, float* acc, float* out) {
    // FFTW may overwrite the input of a complex-to-real transform, so the spectrum is refilled in
    // full on each call.
    fftwf_complex* X = fft_->spectrum;
    X[0][0] = re[0];
    X[0][1] = 0;
    X[hop_][0] = im[0];
    X[hop_][1] = 0;
    for (int k = 1; k < hop_; ++k) {
        X[k][0] = re[k];
        X[k][1] = im[k];
    }
    fftwf_execute(fft_->inverse);
    const float scale = 1.0f / static_cast<float>(2 * n_);
    for (int i = 0; i < n_; ++i)
        acc[i] += fft_->frame[i] * window_[i] * scale;
    // Later frames begin hop_ samples on, so the first half of the accumulator is final. The rest
    // moves down to meet the next frame, and its tail is zeroed because inverse() adds to it.
    std::memcpy(out, acc, sizeof(float) * static_cast<std::size_t>(hop_));
    std::memmove(acc, acc + hop_, sizeof(float) * static_cast<std::size_t>(n_ - hop_));
    std::fill_n(acc + (n_ - hop_), hop_, 0.0f);
}

// Real-time. 0.25 / 0.5 / 0.25 across frequency, halving the two-point average at the edges.
void SpectralNoiseSuppressor::smooth3(const float* in, float* out, int bins) {
    // `out` must not be `in`: each step still reads the unsmoothed left neighbour. The weights sum
    // to 1 everywhere, so a flat input stays flat.
    for (int k = 1; k <= bins - 2; ++k)
        out[k] = 0.25f * in[k - 1] + 0.5f * in[k] + 0.25f * in[k + 1];
    out[0] = 0.5f * (in[0] + in[1]);
    out[bins - 1] = 0.5f * (in[bins - 1] + in[bins - 2]);
}

// Real-time.
void SpectralNoiseSuppressor::processFrame() {
    float *reL = reL_.get(), *imL = imL_.get(), *reR = reR_.get(), *imR = imR_.get();
    // Both channels go through the one pair of transform buffers, so each spectrum is copied to
    // its own arrays before the next call.
    forward(inL_.get(), reL, imL);
    forward(inR_.get(), reR, imR);

    float* power = power_.get();
    for (int k = 1; k < hop_; ++k)
        power[k] = (reL[k] * reL[k] + imL[k] * imL[k] + reR[k] * reR[k] + imR[k] * imR[k]) / 2;
    power[0] = (reL[0] * reL[0] + reR[0] * reR[0]) / 2;
    power[hop_] = (imL[0] * imL[0] + imR[0] * imR[0]) / 2;
    // Keeps silent bins above zero, since these values seed the noise estimate that is later
    // divided by.
    for (int k = 0; k < bins_; ++k)
        power[k] = std::max(power[k], 1e-10f);
    smooth3(power, smoothedF_.get(), bins_);

    float *smoothed = smoothed_.get(), *sMin = sMin_.get(), *sTmp = sTmp_.get(), *presence = presence_.get(),
          *noise = noise_.get(), *previousClean = previousClean_.get(), *gain = gain_.get();
    const float* smoothedF = smoothedF_.get();
    // The first frame is taken to be all noise. At 48 kHz xi is then 0.98 in every bin, and the
    // gain 0.98 / 1.98, about 0.49, unless the floor is higher.
    if (!started_) {
        std::copy_n(smoothedF, bins_, smoothed);
        std::copy_n(smoothedF, bins_, sMin);
        std::copy_n(smoothedF, bins_, sTmp);
        std::copy_n(power, bins_, noise);
        std::copy_n(power, bins_, previousClean);
        std::fill_n(presence, bins_, 0.0f);
        started_ = true;
        frameIndex_ = 0;
    } else {
        frameIndex_ += 1;
        const bool windowEnds = frameIndex_ % minWindowFrames_ == 0;
        for (int k = 0; k < bins_; ++k) {
            smoothed[k] = alphaS_ * smoothed[k] + (1 - alphaS_) * smoothedF[k];
            // sMin restarts from the minimum gathered in the window just finished, and sTmp begins
            // a new one. An old minimum is thus forgotten after at most two windows, which lets
            // the estimate follow noise that grows louder.
            if (windowEnds) {
                sMin[k] = std::min(sTmp[k], smoothed[k]);
                sTmp[k] = smoothed[k];
            } else {
                sMin[k] = std::min(sMin[k], smoothed[k]);
                sTmp[k] = std::min(sTmp[k], smoothed[k]);
            }
            // A bin at five or more times its recent minimum counts as speech: with a minimum of
            // 1, a level of 6 does and 4 does not.
            const float speech = smoothed[k] - 5 * sMin[k] >= 0 ? 1.0f : 0.0f;
            presence[k] = alphaP_ * presence[k] + (1 - alphaP_) * speech;
            // Speech presence slows the update so that speech is not learned as noise. At 48 kHz
            // the step is 0.05 with presence 0, 0.01 with 0.8, and nothing with 1.
            noise[k] = noise[k] + (1 - alphaD_) * (1 - presence[k]) * (power[k] - noise[k]);
        }
    }

    const float floor = std::clamp(floorGain_.value(), 0.0f, 1.0f);
    for (int k = 0; k < bins_; ++k) {
        noise[k] = std::max(noise[k], 1e-10f);
        const float posteriori = std::max(power[k] / noise[k] - 1, 0.0f);
        // Leans on the previous frame's cleaned power, so a gain opens over several frames and
        // brief flickers stay low. At 48 kHz, with no previous clean power and power 11 times the
        // noise, xi is 0.02 * 10 = 0.2 and the gain 0.2 / 1.2, about 0.17; the next equal frame
        // gives about 0.33.
        const float xi =
            std::max(alphaDD_ * previousClean[k] / noise[k] + (1 - alphaDD_) * posteriori, 1e-4f);
        gain[k] = std::max(xi / (1 + xi), floor);
        previousClean[k] = gain[k] * gain[k] * power[k];
    }
    float* t1 = t1_.get();
    smooth3(gain, t1, bins_);
    const float a = std::clamp(amount_.value(), 0.0f, 1.0f);
    float energy = 0, total = 0;
    for (int k = 0; k < bins_; ++k) {
        // Blends towards unity: amount 0 leaves the bin unchanged, and a smoothed gain of 0.2 at
        // amount 0.5 becomes 0.6.
        gain[k] = a * t1[k] + (1 - a);
        energy += gain[k] * gain[k] * power[k];
        total += power[k];
    }
    float reduction = 0;
    // Zero or negative decibels: a tenth of the power left reads -10, and the inner limit stops it
    // at -120.
    if (total > 0 && energy / total < 1) reduction = 10 * std::log10(std::max(energy / total, 1e-12f));
    reduction_.setValue(reduction);

    // im[0] holds the Nyquist value, which the loop would scale with the DC gain, so it is saved
    // and given its own gain afterwards.
    const float nyquistL = imL[0], nyquistR = imR[0];
    for (int k = 0; k < hop_; ++k) {
        reL[k] *= gain[k];
        imL[k] *= gain[k];
        reR[k] *= gain[k];
        imR[k] *= gain[k];
    }
    imL[0] = nyquistL * gain[hop_];
    imR[0] = nyquistR * gain[hop_];

    inverse(reL, imL, accL_.get(), outL_.get());
    inverse(reR, imR, accR_.get(), outR_.get());
}

} // namespace divezuz
