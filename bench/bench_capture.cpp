// CPU per captured second: our microphone capture (stream and ring) beside pw-record of
// the same virtual microphone, in one run on a private sound server. And whether a microphone's
// bursts come through the mixer whole while threads at the pictures' priority keep every core busy.

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/sources/MicrophoneSource.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "tests/support/PipeWireServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using divezuz::testing::PipeWireServer;

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip; // state … cmajflt
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void MicrophoneCaptureVersusPwRecord(benchmark::State& state) {
    const double seconds = 10;
    PipeWireServer server;
    if (!server.ok() || !server.startVirtualMicrophone("bench-mic", "Bench Microphone")) {
        state.SkipWithError("no sound server");
        return;
    }
    const auto tone = server.dir() / "tone.wav";
    divezuz::testing::makeToneFile(tone, "0.25*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t)", 60);
    auto feed = server.playAs("benchfeed", tone, "bench-mic-feed");
    auto connection = std::make_shared<divezuz::PipeWireConnection>(
        divezuz::PipeWireConnection::Options{server.remote(), std::chrono::milliseconds(200)});
    if (!connection->waitConnected(5s)) {
        state.SkipWithError("cannot connect");
        return;
    }
    double ours = 0, reference = 0;
    for (auto _ : state) {
        auto mic =
            std::make_shared<divezuz::MicrophoneSource>(divezuz::Uuid::random(), "bench-mic", connection);
        mic->start();
        std::this_thread::sleep_for(1s);
        const double before = selfCpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ours = (selfCpuSeconds() - before) / seconds;
        mic->stop();

        auto recorder = server.record("bench-mic", server.dir() / "reference.wav", false);
        std::this_thread::sleep_for(1s);
        const double start = processCpuSeconds(recorder->pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        reference = (processCpuSeconds(recorder->pid()) - start) / seconds;
        recorder->stop();
    }
    state.counters["ours_cpu_ms_per_s"] = ours * 1000;
    state.counters["pw_record_cpu_ms_per_s"] = reference * 1000;
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}

BENCHMARK(MicrophoneCaptureVersusPwRecord)->Iterations(1)->Unit(benchmark::kSecond);

/// Bursts of a track: sound that starts after half a second of quiet and ends before the next. For
/// each, whether it holds a run of silence (ten samples or more in a row, which a 1 kHz tone never
/// has), and how many such silent frames it holds in all.
struct BurstCount {
    int bursts = 0;
    int broken = 0;
    std::int64_t silentFrames = 0;
};

BurstCount countBursts(const std::vector<float>& left) {
    BurstCount count;
    constexpr std::size_t kQuiet = 24'000, kRun = 10;
    std::size_t i = 0;
    const auto loud = [&](std::size_t k) { return std::fabs(left[k]) > 1e-4f; };
    while (i < left.size()) {
        while (i < left.size() && !loud(i))
            ++i;
        if (i == left.size()) break;
        // The burst runs until half a second of quiet; a burst cut by the end of the run is not judged.
        std::size_t last = i, k = i;
        while (k < left.size() && k - last < kQuiet) {
            if (loud(k)) last = k;
            ++k;
        }
        if (k == left.size()) break;
        std::int64_t silent = 0;
        for (std::size_t run = 0, j = i; j <= last; ++j) {
            run = loud(j) ? 0 : run + 1;
            if (run == kRun)
                silent += kRun;
            else if (run > kRun)
                silent += 1;
        }
        ++count.bursts;
        if (silent > 0) ++count.broken;
        count.silentFrames += silent;
        i = last + 1;
    }
    return count;
}

/// `DIVEZUZ_BENCH_SECONDS` (60 by default) of a virtual microphone playing a 1 kHz tone 5 s on, 5 s off
/// into the mixer, while one busy thread per core and one more run at the priority of the picture
/// threads (the canvas and its band renderers). Counts the bursts of the mixed track with silence
/// inside, what the mixer counted as arrived too late, the gaps the ring's writer filled with silence,
/// and beside them the bursts pw-record heard broken.
void MicrophoneBurstsUnderPictureLoad(benchmark::State& state) {
    double seconds = 60;
    if (const char* text = std::getenv("DIVEZUZ_BENCH_SECONDS")) seconds = std::atof(text);
    PipeWireServer server;
    if (!server.ok() || !server.startVirtualMicrophone("bench-mic", "Bench Microphone")) {
        state.SkipWithError("no sound server");
        return;
    }
    const auto tone = server.dir() / "bursts.wav";
    divezuz::testing::makeToneFile(
        tone, "0.25*sin(2*PI*1000*t)*lt(mod(t\\,10)\\,5)|0.25*sin(2*PI*1000*t)*lt(mod(t\\,10)\\,5)",
        seconds + 30);
    auto connection = std::make_shared<divezuz::PipeWireConnection>(
        divezuz::PipeWireConnection::Options{server.remote(), std::chrono::milliseconds(200)});
    if (!connection->waitConnected(5s)) {
        state.SkipWithError("cannot connect");
        return;
    }
    BurstCount count, reference;
    std::int64_t late = 0, gaps = 0, jumps = 0;
    int refilled = 0;
    for (auto _ : state) {
        auto mic =
            std::make_shared<divezuz::MicrophoneSource>(divezuz::Uuid::random(), "bench-mic", connection);
        mic->start();
        divezuz::AudioMixer mixer;
        divezuz::AudioChannelSettings settings;
        settings.global = true;
        mixer.setSource(mic, settings);
        mixer.start(divezuz::HostClock::now());
        while (mixer.blocksRendered() == 0)
            std::this_thread::sleep_for(10ms);
        auto feed = server.playAs("benchfeed", tone, "bench-mic-feed");
        // pw-record takes the same microphone meanwhile: silence it hears too was lost before us.
        auto recorder = server.record("bench-mic", server.dir() / "reference.wav", false);

        std::atomic<bool> busy{true};
        std::vector<std::thread> load;
        for (int i = 0; i <= divezuz::usableCores(); ++i)
            load.emplace_back([&busy] {
                divezuz::applyQueuePriority(divezuz::QueuePriority::Raised);
                while (busy.load(std::memory_order_relaxed)) {
                }
            });
        // The track's reader keeps the priority of the encode pump it stands for.
        std::vector<float> heard;
        // Grown once here: a reallocation's copy would hold up the reader it measures.
        heard.reserve(static_cast<std::size_t>((seconds + 5) * 48'000));
        std::thread reader([&] {
            divezuz::applyQueuePriority(divezuz::QueuePriority::Raised);
            divezuz::AudioTrackReader track(mixer.trackRing(1));
            std::vector<float> scratch(2 * 1024);
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < until) {
                track.drain(1024, scratch.data(), [&](const float* samples, std::int64_t) {
                    for (int i = 0; i < 1024; ++i)
                        heard.push_back(samples[2 * i]);
                });
                std::this_thread::sleep_for(10ms);
            }
            gaps = track.gaps();
        });
        reader.join();
        busy = false;
        for (auto& thread : load)
            thread.join();
        recorder->stop(SIGINT);
        late = mixer.lateFrames();
        jumps = mixer.jumps();
        refilled = mic->ringSource().drops();
        mixer.stop();
        mic->stop();
        count = countBursts(heard);
        const auto recorded = divezuz::testing::readFloatWav(server.dir() / "reference.wav");
        std::vector<float> left(recorded.size() / 2);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = recorded[2 * i];
        reference = countBursts(left);
    }
    state.counters["bursts"] = count.bursts;
    state.counters["bursts_with_silence"] = count.broken;
    state.counters["silent_ms_in_bursts"] = double(count.silentFrames) / 48;
    state.counters["late_ms_counted"] = double(late) / 48;
    state.counters["track_gaps"] = double(gaps);
    state.counters["mixer_jumps"] = double(jumps);
    state.counters["ring_refills"] = refilled;
    state.counters["pw_record_bursts"] = reference.bursts;
    state.counters["pw_record_bursts_with_silence"] = reference.broken;
}

BENCHMARK(MicrophoneBurstsUnderPictureLoad)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
