// Hosted LV2 plug-ins per 1,024-frame block: swh sc4 → x42 dpl#stereo → LSP stereo compressor, run
// through our hosted units, beside lilv's lv2bench running each plug-in alone on 1,024-frame blocks in
// the same run. Counters: our p50/p99 per block for the chain and each plug-in, lv2bench's mean per
// block for each, and the ratio of our p50 to lv2bench's mean.

#include "VavirAzozuzOda/audio/Lv2Unit.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace divezuz;

namespace {
constexpr int kN = 1024;
const std::array<std::string, 3> kChain = {"http://plugin.org.uk/swh-plugins/sc4",
                                           "http://gareus.org/oss/lv2/dpl#stereo",
                                           "http://lsp-plug.in/plugins/lv2/compressor_stereo"};

/// lv2bench's seconds per 1,024-frame block for one plug-in, or a negative value when it cannot run it.
double referencePerBlock(const std::string& uri) {
    constexpr int frames = 480'000;
    const std::string command = fmt::format("lv2bench -b {} -n {} '{}' 2>/dev/null", kN, frames, uri);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double seconds = -1;
    char name[512];
    if (std::fscanf(pipe, "%lf %511s", &seconds, name) != 2) seconds = -1;
    pclose(pipe);
    return seconds < 0 ? -1 : seconds / (static_cast<double>(frames) / kN);
}

void BM_PluginChainPerBlock(benchmark::State& state) {
    std::vector<std::unique_ptr<Lv2Unit>> units;
    for (const auto& uri : kChain) {
        auto unit = Lv2Unit::make(uri, {2}, 48'000, kN, std::nullopt);
        if (!unit) {
            state.SkipWithError(("not installed: " + uri).c_str());
            return;
        }
        units.push_back(std::move(*unit));
    }
    std::vector<float> left(kN), right(kN), outL(kN), outR(kN);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<double>> times(units.size() + 1);
    for (auto& t : times)
        t.reserve(1 << 16);
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) {
            left[static_cast<std::size_t>(i)] = noise(random);
            right[static_cast<std::size_t>(i)] = noise(random);
        }
        const auto chainStart = std::chrono::steady_clock::now();
        for (std::size_t u = 0; u < units.size(); ++u) {
            const float* in[2] = {left.data(), right.data()};
            float* out[2] = {outL.data(), outR.data()};
            const auto start = std::chrono::steady_clock::now();
            units[u]->render(in, out, kN, 0);
            const auto end = std::chrono::steady_clock::now();
            if (times[u].size() < times[u].capacity())
                times[u].push_back(std::chrono::duration<double, std::micro>(end - start).count());
            std::swap(left, outL);
            std::swap(right, outR);
        }
        const auto chainEnd = std::chrono::steady_clock::now();
        if (times.back().size() < times.back().capacity())
            times.back().push_back(std::chrono::duration<double, std::micro>(chainEnd - chainStart).count());
    }
    const auto percentile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    state.counters["chain_p50_us"] = percentile(times.back(), 0.5);
    state.counters["chain_p99_us"] = percentile(times.back(), 0.99);
    const char* names[] = {"sc4", "dpl", "lsp"};
    for (std::size_t u = 0; u < units.size(); ++u) {
        const double p50 = percentile(times[u], 0.5);
        state.counters[fmt::format("{}_p50_us", names[u])] = p50;
        state.counters[fmt::format("{}_p99_us", names[u])] = percentile(times[u], 0.99);
        const double reference = referencePerBlock(kChain[u]);
        if (reference > 0) {
            state.counters[fmt::format("{}_lv2bench_us", names[u])] = reference * 1e6;
            state.counters[fmt::format("{}_ratio", names[u])] = p50 / (reference * 1e6);
        }
    }
}
} // namespace

BENCHMARK(BM_PluginChainPerBlock)->Unit(benchmark::kMicrosecond)->Iterations(2000);
