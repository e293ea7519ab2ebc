// The cost of page audio: eight 44.1 kHz streams, posted as a page posts them, through the capture
// (main-thread hand-off, parsing, timing, SoX resampling into the rings), beside ffmpeg's
// aresample with the same resampler on the same samples.

#include "VavirAzozuzOda/browser/BrowserAudioCapture.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/foundation/Bytes.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

constexpr int kStreams = 8;
constexpr int kRate = 44100;
constexpr int kBatch = 2048;
constexpr int kSeconds = 20;

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// CPU seconds of the calling thread.
double ownCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

/// CPU seconds of this process's thread called `name`.
double threadCpuSeconds(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i)
            fields >> skip;
        double user = 0, system = 0;
        fields >> user >> system;
        return (user + system) / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

void PageAudioVersusFfmpegSoxr(benchmark::State& state) {
    TempDir dir("divezuz-bench-page-audio");
    const int batches = kSeconds * kRate / kBatch;
    // The messages a page would post: stream s plays 300 + 100·s Hz at half scale.
    std::vector<std::vector<std::string>> messages(kStreams);
    std::ofstream raw(dir / "streams.f32", std::ios::binary);
    for (int s = 0; s < kStreams; ++s) {
        std::vector<float> all;
        for (int b = 0; b < batches; ++b) {
            Bytes payload(std::size_t(kBatch) * 4);
            for (int i = 0; i < kBatch; ++i) {
                const double t = double(b * kBatch + i) / kRate;
                const float v = float(0.5 * std::sin(2 * std::numbers::pi * (300 + 100 * s) * t));
                const auto q = std::int16_t(std::lround(v * 32767));
                for (int c = 0; c < 2; ++c) {
                    payload[std::size_t(4 * i + 2 * c)] = std::uint8_t(std::uint16_t(q) & 0xFF);
                    payload[std::size_t(4 * i + 2 * c + 1)] = std::uint8_t(std::uint16_t(q) >> 8);
                    all.push_back(float(q) / 32767.f);
                }
            }
            messages[std::size_t(s)].push_back(
                fmt::format("bench{}.1|{}|{}|{}|{}", s, kRate, b * kBatch, kBatch, base64Encode(payload)));
        }
        raw.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size() * sizeof(float)));
    }
    raw.close();
    const double audioSeconds = double(kStreams) * batches * kBatch / kRate;

    for (auto _ : state) {
        BrowserAudioCapture capture(0.06);
        capture.setEnabled(true);
        // The queue's thread carries the queue's label, shortened as every thread name is.
        const std::string queueThread = shortThreadName(capture.queue().label());
        capture.flush();
        const double queue0 = threadCpuSeconds(queueThread);
        // Interleaved as eight pages' contexts would post them; a round at a time, so that nothing
        // is dropped as a flood. The main thread's part is the hand-off alone, as in the studio
        // (where it is a message handler's), so only the receiving is counted for it.
        double mainSeconds = 0;
        for (int b = 0; b < batches; ++b) {
            const double main0 = ownCpuSeconds();
            for (int s = 0; s < kStreams; ++s)
                capture.receive(std::optional<std::string>(messages[std::size_t(s)][std::size_t(b)]));
            mainSeconds += ownCpuSeconds() - main0;
            capture.flush();
        }
        const double queueSeconds = threadCpuSeconds(queueThread) - queue0;
        const auto stats = capture.stats();

        const double child0 = childCpuSeconds();
        const auto result = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "f32le", "-ar",
                                 std::to_string(kRate), "-ac", "2", "-i", (dir / "streams.f32").string(),
                                 "-af", "aresample=48000:resampler=soxr:precision=20", "-f", "f32le", "-y",
                                 (dir / "out.f32").string()},
                                120s);
        const double ffmpegSeconds = childCpuSeconds() - child0;
        if (result.exitCode != 0) state.SkipWithError(("ffmpeg failed: " + result.output).c_str());

        if (stats.batches != kStreams * batches) state.SkipWithError("batches were lost");
        state.counters["batches"] = stats.batches;
        if (queueSeconds <= 0) state.SkipWithError(("no CPU time found for thread " + queueThread).c_str());
        state.counters["main_ms_per_audio_s"] = 1000 * mainSeconds / audioSeconds;
        state.counters["queue_ms_per_audio_s"] = 1000 * queueSeconds / audioSeconds;
        state.counters["ffmpeg_soxr_ms_per_audio_s"] = 1000 * ffmpegSeconds / audioSeconds;
        state.counters["ratio_ours_to_ffmpeg"] =
            ffmpegSeconds > 0 ? (mainSeconds + queueSeconds) / ffmpegSeconds : 0;
    }
}

BENCHMARK(PageAudioVersusFfmpegSoxr)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
