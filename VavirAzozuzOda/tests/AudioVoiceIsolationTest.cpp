/*
 * Exercises voice isolation behind the noise suppression processor, from model selection to the
 * sound that comes out. Units load on worker threads and are published through a main queue, which
 * the tests replace with a virtual one and pump by hand. Until a load is ready the spectral
 * suppressor stands in, so the latency changes on publication and must be read after it. The audio
 * tests then measure noise, tone level and lag, and check that switching methods leaves no old
 * sound behind.
 */
#include "AudioFilterTestSupport.h"

#include "VavirAzozuzOda/audio/HostingMainQueue.h"
#include "VavirAzozuzOda/audio/NoiseSuppressionProcessor.h"
#include "VavirAzozuzOda/audio/VoiceIsolationUnit.h"

#include "platform/dispatch/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// Method 2 is the spectral suppressor; in these tests 0 and 1 both lead to voice isolation.
AudioFilterSpec isolationSpec(double method, double amount = 100) {
    return filterSpec(AudioFilterKind::noiseSuppression, {{"method", method}, {"amount", amount}});
}

/// Runs the virtual main queue until `done` holds; loads finish on worker threads in real time.
bool pumpUntil(VirtualMainQueue& queue, const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        queue.runUntilIdle();
        // The limit is measured in real time because the loads run in real time. A timeout returns
        // false, which fails the calling assertion instead of hanging the test.
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Installs the virtual queue for the life of a test. It is declared before the processor, so the
// processor is destroyed first; the destructor then runs the work still queued while the queue
// exists, and finally takes the global pointer away.
struct VirtualHostingQueue {
    VirtualHostingQueue() { HostingMainQueue::set(&queue); }
    ~VirtualHostingQueue() {
        queue.runUntilIdle();
        HostingMainQueue::set(nullptr);
    }
    VirtualMainQueue queue;
};

/// The lag at which `out` best matches `in`, searched over 0 … maxLag.
int bestLag(const std::vector<float>& in, const std::vector<float>& out, std::size_t from, std::size_t to,
            int maxLag) {
    int best = 0;
    double bestScore = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag) {
        // The score is the sum of products of input and shifted output, largest where they line
        // up. The output must hold at least to + maxLag samples.
        double score = 0;
        for (std::size_t i = from; i < to; ++i)
            score += static_cast<double>(in[i]) * out[i + static_cast<std::size_t>(lag)];
        // The strict comparison keeps the smallest lag when scores tie.
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST(VoiceIsolation, ModelAmountAndMethodSelection) {
    struct Case {
        std::optional<double> raw;
        SoundIsolationProcessor::Model model;
    };
    using M = SoundIsolationProcessor::Model;
    // The raw number is rounded and 0 means the high quality model: 0.4 and -0.4 round to 0, while
    // 0.5 rounds to 1. A missing value or NaN falls back to the voice model.
    for (Case c : {Case{std::nullopt, M::voice}, Case{0.4, M::highQualityVoice}, Case{0.5, M::voice},
                   Case{1, M::voice}, Case{-0.4, M::highQualityVoice}, Case{NAN, M::voice}}) {
        AudioFilterSpec spec(Uuid::random(), AudioFilterKind::noiseSuppression);
        if (c.raw) spec.params["isolationModel"] = *c.raw;
        EXPECT_EQ(SoundIsolationProcessor::modelOf(spec), c.model) << (c.raw ? *c.raw : -1);
    }
    EXPECT_EQ(SoundIsolationProcessor::displayName(M::highQualityVoice), "High Quality Voice");

    ASSERT_TRUE(SoundIsolationProcessor::isAvailable());
    VirtualHostingQueue host;
    NoiseSuppressionProcessor p(Uuid::random(), 48'000, kFilterBlock);
    ASSERT_TRUE(p.isolation());
    p.update(isolationSpec(2));
    EXPECT_EQ(p.activeMethod(), "Spectral (built-in)");
    p.update(isolationSpec(0, 150));
    EXPECT_EQ(p.activeMethod(), "Voice Isolation") << "the selection shows at once";
    EXPECT_EQ(p.latencyFrames(), 1023) << "the spectral suppressor stands in while loading";
    ASSERT_TRUE(
        pumpUntil(host.queue, [&] { return p.isolation()->isReady() && !p.isolation()->isLoading(); }));
    EXPECT_EQ(p.latencyFrames(), VoiceIsolationUnit::kFrame + VoiceIsolationUnit::kInternalDelay);
    auto set = p.isolation()->currentSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->layout(), HostedUnitLayout::dualMono);
    auto& unit = static_cast<VoiceIsolationUnit&>(set->primary()->backend());
    EXPECT_EQ(unit.amount(), 100) << "150 reaches the effect as 100";

    // An amount change goes to the live units without a load.
    p.update(isolationSpec(1, 40));
    EXPECT_FALSE(p.isolation()->isLoading());
    EXPECT_EQ(unit.amount(), 40);

    // Two quick model changes: two loads, and only the second one's units are published.
    AudioFilterSpec hq = isolationSpec(1, 40);
    hq.params["isolationModel"] = 0;
    p.update(hq);
    // This supersedes the high quality load while it is still under way. Its units must not be
    // published when they finish, or the model in use would differ from the one selected.
    p.update(isolationSpec(1, 40));
    EXPECT_TRUE(p.isolation()->isLoading());
    ASSERT_TRUE(pumpUntil(host.queue, [&] { return !p.isolation()->isLoading(); }));
    EXPECT_EQ(p.isolation()->activeModel(), M::voice);
    EXPECT_EQ(static_cast<VoiceIsolationUnit&>(p.isolation()->currentSet()->primary()->backend()).model(), 1);
    EXPECT_EQ(p.gainReductionDB(), 0) << "no reading while voice isolation is selected";
}

// Noise, then tone bursts over the same noise: the noise goes down by at least 12 dB, the tone stays
// within 1 dB, and the output lags the input by exactly the reported latency.
TEST(VoiceIsolation, LowersNoiseKeepsAToneAndReportsItsDelay) {
    VirtualHostingQueue host;
    NoiseSuppressionProcessor p(Uuid::random(), 48'000, kFilterBlock);
    p.update(isolationSpec(0));
    ASSERT_TRUE(pumpUntil(host.queue, [&] { return p.isolation()->isReady(); }));
    const int latency = p.latencyFrames();

    const int frames = 10 * 48'000;
    const auto noise = whiteNoise(0.02f, frames);
    const auto tone = sine(700, 0.3f, frames);
    std::vector<float> in = noise;
    std::vector<float> toneOnly(static_cast<std::size_t>(frames), 0.0f);
    // Four half-second bursts start at seconds 6, 7, 8 and 9, with plain noise between them.
    for (int burst = 0; burst < 4; ++burst)
        for (int i = 0; i < 24'000; ++i) {
            const auto k = static_cast<std::size_t>(6 * 48'000 + burst * 48'000 + i);
            in[k] += tone[k];
            toneOnly[k] = tone[k];
        }
    AudioProcessContext context(48'000, kFilterBlock, 0);
    auto out = runMono(p, in, kFilterBlock, context);
    out.resize(out.size() + 48'000, 0.0f);

    const auto d = static_cast<std::size_t>(latency);
    const double noiseDown =
        20 * std::log10(rms(out, 4 * 48'000 + d, 6 * 48'000 + d) / rms(noise, 4 * 48'000, 6 * 48'000));
    EXPECT_LT(noiseDown, -12) << noiseDown << " dB";
    // Measures the last burst, leaving out its first 0.1 s so the onset does not count.
    const std::size_t a = 9 * 48'000 + 4'800, b = 9 * 48'000 + 24'000;
    const double toneLevel = 20 * std::log10(rms(out, a + d, b + d) / rms(toneOnly, a, b));
    EXPECT_NEAR(toneLevel, 0, 1.0);
    // The window ends where the first burst begins. Noise matches itself at one lag, whereas a 700
    // Hz tone would match again about every 69 frames.
    EXPECT_EQ(bestLag(in, out, 2 * 48'000, 6 * 48'000, 2000), latency) << "noise pins the lag down exactly";
}

// The mend: when the selection moves between the two processors, the one taking over starts from a
// clean stream instead of replaying what it buffered before it stood aside.
TEST(VoiceIsolation, TheProcessorTakingOverStartsClean) {
    VirtualHostingQueue host;
    NoiseSuppressionProcessor p(Uuid::random(), 48'000, kFilterBlock);
    p.update(isolationSpec(2, 0));
    AudioProcessContext context(48'000, kFilterBlock, 0);
    runMono(p, whiteNoise(0.5f, 4 * kFilterBlock), kFilterBlock, context);
    p.update(isolationSpec(0, 0));
    ASSERT_TRUE(pumpUntil(host.queue, [&] { return p.isolation()->isReady(); }));
    // The spectral suppressor still holds the tail of the noise while isolation runs on silence.
    // If it were not cleared on taking over, that tail would come out in the next block, where
    // amount 0 makes it a pure delay.
    runMono(p, std::vector<float>(8 * kFilterBlock, 0.0f), kFilterBlock, context);
    p.update(isolationSpec(2, 0));
    const auto out = runMono(p, std::vector<float>(kFilterBlock, 0.0f), kFilterBlock, context);
    for (int i = 0; i < kFilterBlock; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << "stale audio at " << i;
}
