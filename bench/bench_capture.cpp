// CPU per captured second: our microphone capture (stream and ring) beside pw-record of
// the same virtual microphone, in one run on a private sound server. And whether a microphone's
// bursts come through the mixer whole while threads at the pictures' priority keep every core busy.

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/sources/MicrophoneSource.h"
#include "bench/BurstHoles.h"
#include "bench/BurstTone.h"
#include "bench/CpuStallProbe.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "tests/support/PipeWireServer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using divezuz::bench::BurstHoles;
using divezuz::bench::BurstTone;
using divezuz::bench::CpuStallProbe;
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

/// What the capture's counters said, and where its ring ended when they said it: a sound pushed too late
/// for the mix, or a gap in the stamps that the ring's writer filled with silence, lies just before it.
struct CaptureEvent {
    bool late = false;
    std::int64_t ringEnd = 0;
};

/// `DIVEZUZ_BENCH_SECONDS` (60 by default) of a virtual microphone fed a 1 kHz tone, 5 s on and 5 s off,
/// into the mixer, while one busy thread per core and one more run at the priority of the picture
/// threads (the canvas and its band renderers). The tone is worked out on its player's real-time thread,
/// so the feeder neither reads a file nor waits for a disk. Counts the bursts of the mixed track with
/// silence inside, and lays each hole beside pw-record's copy of the same microphone (recorded into
/// memory, not onto a disk the machine keeps busy) and beside the capture's own counters: a hole
/// pw-record heard too was lost before the microphone reached us; one that meets sound counted late or
/// a gap the ring's writer filled was lost on our side. Beside it, on the same capture thread, a second
/// capture of the microphone goes into a mixer that does not wait for late sound (`without_wait_…`).
void MicrophoneBurstsUnderPictureLoad(benchmark::State& state) {
    double seconds = 60;
    if (const char* text = std::getenv("DIVEZUZ_BENCH_SECONDS")) seconds = std::atof(text);
    PipeWireServer server;
    if (!server.ok() || !server.startVirtualMicrophone("bench-mic", "Bench Microphone")) {
        state.SkipWithError("no sound server");
        return;
    }
    auto connection = std::make_shared<divezuz::PipeWireConnection>(
        divezuz::PipeWireConnection::Options{server.remote(), std::chrono::milliseconds(200)});
    if (!connection->waitConnected(5s)) {
        state.SkipWithError("cannot connect");
        return;
    }
    const std::filesystem::path memory =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : server.dir();
    const auto copy = memory / ("divezuz-bench-capture-" + std::to_string(getpid()) + ".wav");
    BurstHoles ours, reference;
    std::vector<CaptureEvent> events;
    std::int64_t late = 0, gaps = 0, jumps = 0, first = 0;
    // The least sound the ring held beyond what the mixer had played, once the run had settled.
    std::int64_t headroom = std::numeric_limits<std::int64_t>::max();
    std::vector<CpuStallProbe::Stall> stalls;
    bool probeOk = false;
    int refilled = 0;
    BurstHoles unwaited;
    std::int64_t unwaitedLate = 0, unwaitedFirst = 0;
    for (auto _ : state) {
        auto mic =
            std::make_shared<divezuz::MicrophoneSource>(divezuz::Uuid::random(), "bench-mic", connection);
        mic->start();
        divezuz::AudioMixer mixer;
        divezuz::AudioChannelSettings settings;
        settings.global = true;
        mixer.setSource(mic, settings);
        mixer.start(divezuz::HostClock::now());
        auto other =
            std::make_shared<divezuz::MicrophoneSource>(divezuz::Uuid::random(), "bench-mic", connection);
        other->start();
        divezuz::AudioMixer unwaiting;
        unwaiting.setCaptureGrace(0);
        unwaiting.setSource(other, settings);
        unwaiting.start(divezuz::HostClock::now());
        while (mixer.blocksRendered() == 0 || unwaiting.blocksRendered() == 0)
            std::this_thread::sleep_for(10ms);
        BurstTone tone(server.remote(), "bench-mic-feed");
        if (!tone.ok()) {
            state.SkipWithError("cannot play the tone");
            return;
        }
        // pw-record takes the same microphone meanwhile: silence it hears too was lost before us.
        auto recorder = server.record("bench-mic", copy, false);

        CpuStallProbe probe;
        std::atomic<bool> busy{true};
        std::vector<std::thread> load;
        for (int i = 0; i <= divezuz::usableCores(); ++i)
            load.emplace_back([&busy] {
                divezuz::applyQueuePriority(divezuz::QueuePriority::Raised);
                while (busy.load(std::memory_order_relaxed)) {
                }
            });
        events.reserve(100'000);
        std::thread watcher([&] {
            divezuz::applyQueuePriority(divezuz::QueuePriority::Raised);
            std::int64_t seenLate = 0;
            int seenDrops = 0;
            const auto settled = std::chrono::steady_clock::now() + 2s;
            while (busy.load(std::memory_order_relaxed)) {
                const std::int64_t nowLate = mixer.lateFrames();
                const int nowDrops = mic->ringSource().drops();
                const std::int64_t end = mic->ringSource().ring().end();
                const auto played = mic->ringSource().playedEnd();
                if (played && std::chrono::steady_clock::now() > settled)
                    headroom = std::min(headroom, end - *played);
                if (nowLate != seenLate) events.push_back({true, end});
                if (nowDrops != seenDrops) events.push_back({false, end});
                seenLate = nowLate;
                seenDrops = nowDrops;
                std::this_thread::sleep_for(5ms);
            }
        });
        // The track's reader keeps the priority of the encode pump it stands for.
        std::vector<float> heard, heardUnwaited;
        // Grown once here: a reallocation's copy would hold up the reader it measures.
        heard.reserve(static_cast<std::size_t>((seconds + 5) * 48'000));
        heardUnwaited.reserve(heard.capacity());
        std::thread reader([&] {
            divezuz::applyQueuePriority(divezuz::QueuePriority::Raised);
            divezuz::AudioTrackReader track(mixer.trackRing(1)), unwaitedTrack(unwaiting.trackRing(1));
            std::vector<float> scratch(2 * 1024);
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < until) {
                track.drain(1024, scratch.data(), [&](const float* samples, std::int64_t position) {
                    if (heard.empty()) first = position;
                    for (int i = 0; i < 1024; ++i)
                        heard.push_back(samples[2 * i]);
                });
                unwaitedTrack.drain(1024, scratch.data(), [&](const float* samples, std::int64_t position) {
                    if (heardUnwaited.empty()) unwaitedFirst = position;
                    for (int i = 0; i < 1024; ++i)
                        heardUnwaited.push_back(samples[2 * i]);
                });
                std::this_thread::sleep_for(10ms);
            }
            gaps = track.gaps();
        });
        reader.join();
        busy = false;
        for (auto& thread : load)
            thread.join();
        watcher.join();
        probe.stop();
        stalls = probe.stalls();
        probeOk = probe.ok();
        recorder->stop(SIGINT);
        late = mixer.lateFrames();
        jumps = mixer.jumps();
        refilled = mic->ringSource().drops();
        unwaitedLate = unwaiting.lateFrames();
        mixer.stop();
        unwaiting.stop();
        mic->stop();
        other->stop();
        ours = BurstHoles::find(heard, first);
        unwaited = BurstHoles::find(heardUnwaited, unwaitedFirst);
        const auto recorded = divezuz::testing::readFloatWav(copy);
        std::filesystem::remove(copy);
        std::vector<float> left(recorded.size() / 2);
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = recorded[2 * i];
        reference = BurstHoles::find(left);
    }
    // Each hole of ours, laid beside pw-record's copy, the cores' stalls and the capture's counters.
    // pw-record writes what it is given without timestamps: sound lost before the microphone reached it
    // shows there as silence, or as a burst shorter than the tone's 5 s. Slack: 150 ms, more than a graph
    // cycle and the watcher's wake-ups on a loaded machine.
    constexpr std::int64_t kSlack = 7'200;
    const auto matched = ours.match(reference);
    int holes = 0, upstream = 0, stalled = 0, lateHoles = 0, refillHoles = 0, unexplained = 0,
        shortCopies = 0;
    for (const auto& burst : reference.bursts)
        shortCopies += burst.end - burst.onset < BurstTone::kHalfPeriodFrames - 480 ? 1 : 0;
    for (std::size_t b = 0; b < ours.bursts.size(); ++b)
        for (const auto& hole : ours.bursts[b].holes) {
            ++holes;
            const BurstHoles::Burst* copy = matched[b];
            bool heardThere = false;
            if (copy) {
                const std::int64_t shift = ours.bursts[b].onset - copy->onset;
                heardThere = copy->end - copy->onset < BurstTone::kHalfPeriodFrames - hole.frames / 2;
                for (const auto& theirs : copy->holes)
                    heardThere |= theirs.at + shift < hole.at + hole.frames + kSlack &&
                                  theirs.at + shift + theirs.frames > hole.at - kSlack;
            }
            // A stall that held a core from shortly before the hole to shortly after it (positions are
            // host-clock nanoseconds at 48 kHz).
            const auto ns = [](std::int64_t position) { return position * 1'000'000'000 / 48'000; };
            std::string cores;
            for (const auto& stall : stalls)
                if (stall.toNs > ns(hole.at - 2 * kSlack) &&
                    stall.fromNs < ns(hole.at + hole.frames + 2 * kSlack))
                    cores += " " + std::to_string(stall.core) + " (" +
                             std::to_string((stall.toNs - stall.fromNs) / 1'000'000) + " ms)";
            bool wasLate = false, wasRefilled = false;
            for (const auto& event : events)
                if (event.ringEnd >= hole.at && event.ringEnd <= hole.at + hole.frames + 2 * kSlack)
                    (event.late ? wasLate : wasRefilled) = true;
            upstream += heardThere ? 1 : 0;
            stalled += cores.empty() ? 0 : 1;
            lateHoles += wasLate ? 1 : 0;
            refillHoles += wasRefilled ? 1 : 0;
            unexplained += heardThere || wasLate || wasRefilled || !cores.empty() ? 0 : 1;
            std::fprintf(stderr, "hole at %.2f s into the track, %.1f ms:%s%s%s%s%s\n",
                         double(hole.at - first) / 48'000, double(hole.frames) / 48,
                         heardThere ? " lost before pw-record too" : "",
                         cores.empty() ? "" : (" core stalled:" + cores).c_str(),
                         wasLate ? " late sound" : "", wasRefilled ? " ring refilled" : "",
                         heardThere || wasLate || wasRefilled || !cores.empty() ? "" : " unexplained");
        }
    std::int64_t longest = 0;
    for (const auto& stall : stalls)
        longest = std::max(longest, stall.toNs - stall.fromNs);
    state.counters["bursts"] = double(ours.bursts.size());
    state.counters["bursts_with_silence"] = ours.broken();
    state.counters["silent_ms_in_bursts"] = double(ours.silentFrames()) / 48;
    state.counters["holes"] = holes;
    state.counters["holes_lost_before_pw_record_too"] = upstream;
    state.counters["holes_at_core_stall"] = stalled;
    state.counters["holes_at_late_sound"] = lateHoles;
    state.counters["holes_at_ring_refill"] = refillHoles;
    state.counters["holes_unexplained"] = unexplained;
    state.counters["late_ms_counted"] = double(late) / 48;
    state.counters["track_gaps"] = double(gaps);
    state.counters["mixer_jumps"] = double(jumps);
    state.counters["ring_refills"] = refilled;
    state.counters["pw_record_bursts"] = double(reference.bursts.size());
    state.counters["pw_record_bursts_with_silence"] = reference.broken();
    state.counters["pw_record_bursts_short"] = shortCopies;
    state.counters["without_wait_bursts"] = double(unwaited.bursts.size());
    state.counters["without_wait_bursts_with_silence"] = unwaited.broken();
    state.counters["without_wait_silent_ms_in_bursts"] = double(unwaited.silentFrames()) / 48;
    state.counters["without_wait_late_ms_counted"] = double(unwaitedLate) / 48;
    state.counters["core_stalls"] = probeOk ? double(stalls.size()) : -1;
    state.counters["core_stall_longest_ms"] = double(longest) / 1e6;
    state.counters["tightest_headroom_ms"] =
        headroom == std::numeric_limits<std::int64_t>::max() ? -1 : double(headroom) / 48;
}

BENCHMARK(MicrophoneBurstsUnderPictureLoad)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
