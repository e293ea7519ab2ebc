// One mixer block of 1,024 frames with 32 strips, each running a limiter in its chain, mixed into six
// tracks under the master limiters. The real-time budget of a block is 1,024 / 48,000 s = 21.3 ms.

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/LimiterProcessor.h"
#include "VavirAzozuzOda/audio/ToneSource.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace divezuz;

namespace {
constexpr int kStrips = 32;
constexpr double kBudgetMicroseconds = 1024.0 / 48'000 * 1e6;

void BM_MixerBlock32StripsWithLimiters(benchmark::State& state) {
    AudioMixer mixer;
    for (int i = 0; i < kStrips; ++i) {
        // Loud enough that every strip limiter works on every block.
        auto source =
            std::make_shared<SineSource>(Uuid::random(), 110.0 + 37 * i, -2, std::array<float, 2>{1, 0.8f});
        AudioChannelSettings settings;
        settings.global = true;
        settings.gainDB = -24;
        settings.tracks = TrackMask(static_cast<std::uint8_t>(1 | (1 << (i % 6))));
        mixer.setSource(source, settings);
        auto limiter = std::make_shared<LimiterProcessor>(Uuid::random(), 48'000, 1024);
        limiter->update(AudioFilterSpec(Uuid::random(), AudioFilterKind::limiter, std::nullopt, true,
                                        {{"threshold", -12.0}, {"release", 60.0}, {"lookahead", 3.0}}));
        mixer.installChain(source->id(), {limiter});
    }
    std::int64_t position = 48'000LL * 1000;
    for (int i = 0; i < 8; ++i, position += 1024)
        mixer.renderBlock(position, 1024); // settle the fades
    for (auto _ : state) {
        mixer.renderBlock(position, 1024);
        position += 1024;
    }
    // The Time column is µs per block; this is what it is measured against.
    state.counters["budget_us"] = kBudgetMicroseconds;
}
} // namespace

BENCHMARK(BM_MixerBlock32StripsWithLimiters)->Unit(benchmark::kMicrosecond);
