// Recording throughput: the recording writer takes a pre-encoded 720p H.264 + two AAC tracks clip as
// fast as it can and writes fragmented MP4; ffmpeg copies the same clip (`-c copy`) into fragmented
// MP4 with the same fragment settings in the same run. ffmpeg's time includes its process start and
// reading the input file; ours starts from packets in memory. Reported as clip seconds per second
// for both and their ratio.
#include "VavirAzozuzOda/recording/RecordingWriter.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace divezuz {
namespace {

using namespace divezuz::testing;
using Clock = std::chrono::steady_clock;

constexpr double clipSeconds = 20;

struct Setup {
    TempDir dir{"divezuz-bench-recording"};
    EncodedMedia media = encodeMedia(clipSeconds, 2, 2.0, 1000.0, VideoCodec::h264, 1280, 720);
    std::vector<PacketRef> packets = media.merged();
    std::filesystem::path reference;
    Setup() {
        // The input ffmpeg copies: the same packets, written once by us as a plain recording.
        auto w = RecordingWriter::make(
            "ref",
            RecordingWriterConfig(dir.path(), "reference", RecordingContainer::mp4, TrackID::video("E1"),
                                  {{TrackID::audio("A1"), "Track 1"}, {TrackID::audio("A2"), "Track 2"}}));
        for (const auto& p : packets)
            w->enqueue(p);
        auto files = w->finishAndWait();
        if (!files.empty()) reference = files[0];
    }
};

Setup& setup() {
    static Setup shared;
    return shared;
}

double writeOnce(Setup& s, int run) {
    const auto started = Clock::now();
    auto w = RecordingWriter::make(
        "b", RecordingWriterConfig(s.dir.path(), "ours-" + std::to_string(run), RecordingContainer::mp4,
                                   TrackID::video("E1"),
                                   {{TrackID::audio("A1"), "Track 1"}, {TrackID::audio("A2"), "Track 2"}}));
    for (const auto& p : s.packets)
        w->enqueue(p);
    auto files = w->finishAndWait();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (const auto& f : files)
        std::filesystem::remove(f);
    return files.empty() ? -1 : seconds;
}

double ffmpegOnce(Setup& s) {
    const auto out = s.dir / "ffmpeg.mp4";
    const auto started = Clock::now();
    auto r =
        run({"ffmpeg", "-v", "error", "-i", s.reference.string(), "-map", "0", "-c", "copy", "-movflags",
             "empty_moov+default_base_moof+delay_moov", "-frag_duration", "2000000", "-y", out.string()});
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::filesystem::remove(out);
    return r.exitCode == 0 ? seconds : -1;
}

void BM_RecordingBesideFfmpegCopy(benchmark::State& state) {
    auto& s = setup();
    if (s.packets.empty() || s.reference.empty() || !haveProgram("ffmpeg")) {
        state.SkipWithError("no media or no ffmpeg");
        return;
    }
    double ours = 0, theirs = 0;
    int run = 0;
    for (auto _ : state) {
        const double a = writeOnce(s, run++);
        const double b = ffmpegOnce(s);
        if (a < 0 || b < 0) {
            state.SkipWithError("a write failed");
            return;
        }
        ours += a;
        theirs += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_clip_s_per_s"] = clipSeconds / (ours / n);
    state.counters["ffmpeg_clip_s_per_s"] = clipSeconds / (theirs / n);
    state.counters["ours_over_ffmpeg"] = theirs / ours;
}
BENCHMARK(BM_RecordingBesideFfmpegCopy)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace divezuz
