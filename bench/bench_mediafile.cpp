// CPU per played second of a 1080p30 H.264 + AAC file: our media-file source (decoding, NV12
// pictures, sound into its ring) beside `ffmpeg -re -i FILE -f null -` with the same thread count.

#include "VavirAzozuzOda/sources/MediaFileSource.h"
#include "platform/hostclock/HostClock.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// Whole seconds and microseconds are summed apart: 1.7 s of user time and 0.5 s of system time
// give 1 + 1,200,000 / 1e6 = 2.2. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN
// covers only children that have ended and been waited for.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void MediaFileVersusFfmpeg(benchmark::State& state) {
    const double seconds = 10;
    divezuz::testing::TempDir dir("divezuz-bench-media");
    const auto file = dir / "hd.mp4";
    // Twelve seconds of material leave two to spare over the ten that are measured.
    auto made =
        divezuz::testing::run({"ffmpeg",  "-v",       "error",      "-y",
                               "-f",      "lavfi",    "-i",         "testsrc2=size=1920x1080:rate=30",
                               "-f",      "lavfi",    "-i",         "sine=frequency=1000:sample_rate=48000",
                               "-t",      "12",       "-c:v",       "libx264",
                               "-preset", "veryfast", "-pix_fmt",   "yuv420p",
                               "-c:a",    "aac",      file.string()});
    if (made.exitCode != 0) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    double ours = 0, reference = 0;
    for (auto _ : state) {
        divezuz::MediaFileSource source(divezuz::Uuid::random(), file);
        // Read after the source is constructed, so the figure holds start() and stop() but not the
        // constructor.
        const double before = cpuSeconds(RUSAGE_SELF);
        source.start();
        // Pictures are taken as a 30 fps canvas would take them.
        auto next = divezuz::HostClock::now();
        const auto until = next + divezuz::HostClock::ticks(seconds);
        while (divezuz::HostClock::now() < until) {
            benchmark::DoNotOptimize(source.image(divezuz::SourceTime{}));
            // The deadline advances from the previous deadline, not from the current time, so one
            // late wake-up does not delay all later pictures.
            next += divezuz::HostClock::ticksPerSecond / 30;
            divezuz::HostClock::waitUntil(next);
        }
        source.stop();
        ours = (cpuSeconds(RUSAGE_SELF) - before) / seconds;

        // The children's total is cumulative and already holds the ffmpeg run that made the file,
        // hence the difference.
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        divezuz::testing::run({"ffmpeg", "-v", "error", "-threads", "2", "-re", "-t", std::to_string(seconds),
                               "-i", file.string(), "-f", "null", "-"});
        reference = (cpuSeconds(RUSAGE_CHILDREN) - childrenBefore) / seconds;
    }
    state.counters["ours_cpu_s_per_s"] = ours;
    state.counters["ffmpeg_cpu_s_per_s"] = reference;
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}

// One iteration is enough, as it plays ten seconds in real time twice.
BENCHMARK(MediaFileVersusFfmpeg)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
