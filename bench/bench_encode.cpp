// CPU cost of our H.264 encode path against the ffmpeg command line with the same x264 settings:
// 1280×720, 30 fps, veryfast tuned for zero latency (a slice thread per usable core, four at most, as
// ours), CBR 2,500 kb/s, key frames every 2 s, no B-frames. bench/encode_latency_cost.sh compares these
// settings with look-ahead ones.

#include "VavirAzozuzOda/encoding/VideoEncoder.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <sys/resource.h>
#include <thread>

using namespace divezuz;

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 30;
// At 30 fps this makes 300 frames for each encoder, and both results are divided by it to give CPU
// time per second of video.
constexpr int seconds = 10;
// Sixty frames are two seconds of picture, so the ten seconds repeat them five times. One NV12
// frame takes 1280 * 720 * 3 / 2 = 1,382,400 bytes, and the whole set 82,944,000.
constexpr int distinctFrames = 60; // testsrc2 frames generated once and looped

// With RUSAGE_SELF this covers all threads of the process. With RUSAGE_CHILDREN it covers only
// child processes that have ended and been waited for.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return tv(usage.ru_utime) + tv(usage.ru_stime);
}

// The raw file holds the frames back to back with no padding, which is why ourEncode() can find
// one by multiplication. A failure gives an empty vector, caught by the caller's size check.
std::vector<std::uint8_t> testsrc2Frames(const testing::TempDir& dir) {
    const auto path = dir / "frames.nv12";
    auto result = testing::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                fmt::format("testsrc2=size={}x{}:rate={}", width, height, fps), "-frames:v",
                                std::to_string(distinctFrames), "-pix_fmt", "nv12", "-f", "rawvideo", "-y",
                                path.string()});
    if (result.exitCode != 0) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// CPU seconds our encoder spends on `seconds` of video.
double ourEncode(const std::vector<std::uint8_t>& frames) {
    auto encoder =
        VideoEncoder::create(EncodingProfile{"E1", CanvasID::landscape, VideoCodec::h264, width, height, fps,
                                             2500, 2.0, RateControl::cbr, 0.65, false});
    // A negative result means failure. It stays negative when the caller divides it by the
    // seconds, so it is still recognised there.
    if (!encoder) return -1;
    // Each submitted frame carries this pointer, which keeps the pixels alive while it waits in
    // the queue. The copy is made before the clock is read and so is not counted.
    auto shared = std::make_shared<std::vector<std::uint8_t>>(frames);
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3 / 2;
    std::atomic<std::int64_t> bytes{0};
    (*encoder)->setOnPacket([&](std::shared_ptr<const EncodedPacket> p) { bytes += p->data.size(); });
    const double start = cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < seconds * fps; ++i) {
        // Frame 75 reuses picture 15, at offset 20,736,000. Its interleaved chroma begins 921,600
        // bytes after the luma and has the same row length.
        const std::uint8_t* luma = shared->data() + (i % distinctFrames) * frameBytes;
        // Never outrun the submit queue's bound: every frame must be encoded.
        while ((*encoder)->queueDepth() >= (*encoder)->backlogLimit())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (*encoder)->encodeAsync(VideoFrame{width, height, luma, width, luma + width * height, width, shared},
                                MediaTime::make(i, fps), i);
    }
    (*encoder)->flush();
    // Read after flush(), so that frames still queued when the loop ends are charged to our side
    // as well.
    const double used = cpuSeconds(RUSAGE_SELF) - start;
    // The rate shows whether the target was met: 3,125,000 bytes over 10 seconds are 2500 kb/s.
    fmt::print("ours:   {} frames, {:.0f} kb/s\n", (*encoder)->counters().framesOut,
               bytes.load() * 8.0 / 1000 / seconds);
    return used;
}

/// CPU seconds the ffmpeg command line spends on the same encode (its test source included).
double ffmpegEncode() {
    // The total for children already includes the ffmpeg that made the test frames, so only the
    // difference from here belongs to this encode.
    const double start = cpuSeconds(RUSAGE_CHILDREN);
    // The thread count follows the usable cores up to four: two cores give 2, eight give 4. The
    // key frame interval of 60 frames is two seconds at 30 fps, and the null output leaves out the
    // cost of writing a file.
    auto result = testing::run({"ffmpeg",
                                "-v",
                                "error",
                                "-f",
                                "lavfi",
                                "-i",
                                fmt::format("testsrc2=size={}x{}:rate={}", width, height, fps),
                                "-t",
                                std::to_string(seconds),
                                "-pix_fmt",
                                "nv12",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "veryfast",
                                "-tune",
                                "zerolatency",
                                "-thread_type",
                                "slice",
                                "-threads",
                                std::to_string(std::clamp(usableCores(), 1, 4)),
                                "-b:v",
                                "2500k",
                                "-minrate",
                                "2500k",
                                "-maxrate",
                                "2500k",
                                "-bufsize",
                                "2500k",
                                "-g",
                                std::to_string(2 * fps),
                                "-bf",
                                "0",
                                "-x264-params",
                                "scenecut=0:nal-hrd=cbr:force-cfr=1",
                                "-f",
                                "null",
                                "-"});
    if (result.exitCode != 0) return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - start;
}

void EncodeH264AgainstFFmpeg(benchmark::State& state) {
    testing::TempDir dir("bench-encode");
    const auto frames = testsrc2Frames(dir);
    // ourEncode() indexes all sixty frames without checking bounds, so a short file must be turned
    // away here.
    if (frames.size() < static_cast<std::size_t>(width) * height * 3 / 2 * distinctFrames) {
        state.SkipWithError("ffmpeg could not generate the test frames");
        return;
    }
    for (auto _ : state) {
        // Three CPU seconds spent on the ten seconds of video would give 0.3.
        const double ours = ourEncode(frames) / seconds;
        const double reference = ffmpegEncode() / seconds;
        if (ours < 0 || reference < 0) {
            state.SkipWithError("an encode failed");
            return;
        }
        // A ratio below 1 means our encoder used less CPU than ffmpeg.
        fmt::print("CPU seconds per encoded second: ours {:.3f}, ffmpeg {:.3f}, ratio ours/ffmpeg {:.2f}\n",
                   ours, reference, ours / reference);
        state.counters["ours_cpu_s_per_s"] = ours;
        state.counters["ffmpeg_cpu_s_per_s"] = reference;
        state.counters["ratio"] = ours / reference;
    }
}

} // namespace

BENCHMARK(EncodeH264AgainstFFmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
