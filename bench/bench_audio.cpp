// One mixer block of 1,024 frames with 32 strips, each running a limiter in its chain, mixed into six
// tracks under the master limiters. The real-time budget of a block is 1,024 / 48,000 s = 21.3 ms.

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/LimiterProcessor.h"
#include "VavirAzozuzOda/audio/ToneSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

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

AudioFilterSpec spec(AudioFilterKind kind, std::map<std::string, double, std::less<>> params) {
    return AudioFilterSpec(Uuid::random(), kind, std::nullopt, true, std::move(params));
}

// The filters a voice source typically carries: gate, compressor, equaliser and limiter on every
// strip, and the spectral noise suppressor on eight of them. Reports the spread of block times, since
// the budget is a deadline for every block, not an average.
void BM_MixerBlock32StripsWithFilterChains(benchmark::State& state) {
    AudioMixer mixer;
    for (int i = 0; i < kStrips; ++i) {
        auto source =
            std::make_shared<SineSource>(Uuid::random(), 110.0 + 37 * i, -10, std::array<float, 2>{1, 0.8f});
        AudioChannelSettings settings;
        settings.global = true;
        settings.gainDB = -24;
        settings.tracks = TrackMask(static_cast<std::uint8_t>(1 | (1 << (i % 6))));
        std::vector<AudioFilterSpec> filters = {
            spec(AudioFilterKind::noiseGate, {}),
            spec(AudioFilterKind::compressor, {{"threshold", -24.0}, {"ratio", 4.0}}),
            spec(AudioFilterKind::eq3, {{"low", -3.0}, {"mid", 2.0}, {"high", 4.0}}),
            spec(AudioFilterKind::limiter, {{"threshold", -12.0}, {"lookahead", 3.0}}),
        };
        if (i < 8)
            filters.insert(filters.begin() + 1, spec(AudioFilterKind::noiseSuppression, {{"method", 2.0}}));
        mixer.setSource(source, settings, filters);
    }
    std::int64_t position = 48'000LL * 1000;
    for (int i = 0; i < 8; ++i, position += 1024)
        mixer.renderBlock(position, 1024); // settle the fades and open the gates
    std::vector<double> times;
    times.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        mixer.renderBlock(position, 1024);
        const auto end = std::chrono::steady_clock::now();
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        position += 1024;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))];
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = times.back();
    state.counters["budget_us"] = kBudgetMicroseconds;
}
} // namespace

BENCHMARK(BM_MixerBlock32StripsWithLimiters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerBlock32StripsWithFilterChains)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
