// The phone's pictures from wire bytes to the latest decoded picture: 1080p60 H.264 and 4K30 HEVC cut into
// random chunks with runs of garbage between frames, through the frame reassembler, the payload reader and
// the software decoder with its '420v' conversion. Beside it, in the same run, `ffmpeg -benchmark` decodes
// the same clip single-threaded to nothing: frames per second of both, our p99 per frame, and the ratio.
#include "VavirAzozuzOda/companion/CompanionDecoder.h"
#include "VavirAzozuzOda/companion/FrameReassembler.h"
#include "VavirAzozuzOda/companion/ReveradoAnnexB.h"
#include "VavirAzozuzOda/encoding/AnnexB.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <random>
#include <regex>

using namespace divezuz;
namespace t = divezuz::testing;

namespace {

// A failed build is marked by an empty wire, which run() tests before anything else. The chunk
// sizes add up to exactly wire.size(), so walking them covers every byte once.
struct Clip {
    std::string path;
    Reverado::VideoCodec codec;
    int frames = 0;
    Bytes wire;                      ///< every frame framed, with garbage runs between
    std::vector<std::size_t> chunks; ///< the sizes the wire is read in
};

/// Access units of a raw stream through libavformat's parser, rewritten with 4-byte start codes.
std::vector<Bytes> accessUnits(const std::string& path) {
    std::vector<Bytes> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    AVPacket* packet = av_packet_alloc();
    // A packet's data lasts only until it is unreferenced, so the units are copied into au before
    // the next read reuses the packet.
    while (av_read_frame(format, packet) >= 0) {
        Bytes au;
        for (auto unit : AnnexB::split({packet->data, std::size_t(packet->size)})) {
            au.insert(au.end(), {0, 0, 0, 1});
            au.insert(au.end(), unit.begin(), unit.end());
        }
        out.push_back(std::move(au));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

// Each return path gives back a Clip. If ffmpeg fails, frames still holds the requested count but
// wire and chunks stay empty; otherwise frames is replaced by the number of units actually parsed.
Clip makeClip(const t::TempDir& dir, const std::string& name, const std::string& size, int rate, int frames,
              Reverado::VideoCodec codec) {
    Clip clip{(dir / name).string(), codec, frames, {}, {}};
    std::vector<std::string> argv = {"ffmpeg",
                                     "-v",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=" + size + ":rate=" + std::to_string(rate),
                                     "-frames:v",
                                     std::to_string(frames),
                                     "-pix_fmt",
                                     "yuv420p"};
    // Without B-frames the coding order is also the display order, so the timestamps written below
    // rise with every unit. The key frame interval equals the rate, at most one second apart.
    if (codec == Reverado::VideoCodec::h264)
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g",
                                 std::to_string(rate), "-f", "h264"});
    else
        argv.insert(argv.end(),
                    {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                     "bframes=0:keyint=" + std::to_string(rate) + ":log-level=error", "-f", "hevc"});
    argv.push_back(clip.path);
    if (t::run(argv, std::chrono::minutes(5)).exitCode != 0) return clip;

    // A fixed seed and plain remainders give the same garbage runs and chunk sizes on every run
    // for the same units. Both draw from this one generator, so an extra draw in the first loop
    // would also change the chunks.
    std::mt19937 random(7);
    const auto units = accessUnits(clip.path);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A unit counts as a key frame when it carries parameter sets, because run() builds its
        // decoder from the sets it finds in key frames.
        const bool key = !Reverado::extractParameterSets(units[i], codec).empty();
        // Multiplying before dividing keeps rounding errors from adding up: at 60 fps unit 1 is
        // stamped 16666 and unit 3 exactly 50000 microseconds.
        const std::string header =
            "{\"timestamp\":" + std::to_string(i * 1'000'000 / std::size_t(rate)) +
            ",\"frameNumber\":" + std::to_string(i) +
            ",\"width\":0,\"height\":0,\"dataSize\":" + std::to_string(units[i].size()) +
            ",\"isKeyFrame\":" + (key ? "true" : "false") +
            ",\"orientation\":\"landscapeLeft\",\"codec\":\"" + std::string(toString(codec)) + "\"}";
        // The JSON length goes first as four big-endian bytes. The upper two are fixed at zero, so
        // the header must stay under 65536 bytes; a length of 300 would be written 0, 0, 1, 44.
        Bytes payload = {0, 0, std::uint8_t(header.size() >> 8), std::uint8_t(header.size())};
        payload.insert(payload.end(), header.begin(), header.end());
        payload.insert(payload.end(), units[i].begin(), units[i].end());
        const Bytes frame = Reverado::encodeFrame(Reverado::FrameType::video, payload);
        clip.wire.insert(clip.wire.end(), frame.begin(), frame.end());
        // Garbage of 1 to 300 bytes follows units 4, 9, 14 and so on. With 120 units the last run
        // comes after unit 119, so the wire then ends in garbage.
        if (i % 5 == 4) clip.wire.insert(clip.wire.end(), 1 + random() % 300, 0xFF);
    }
    clip.frames = int(units.size());
    // Chunks are 1 to 262,144 bytes, the last cut to what remains. One may end inside a frame
    // header or hold several frames.
    for (std::size_t at = 0; at < clip.wire.size();) {
        const std::size_t n = std::min<std::size_t>(clip.wire.size() - at, 1 + random() % 262'144);
        clip.chunks.push_back(n);
        at += n;
    }
    return clip;
}

/// Frames per second of `ffmpeg -benchmark` decoding the clip single-threaded, from its real time.
double ffmpegFps(const Clip& clip) {
    // The log level stays at its default because ffmpeg prints the benchmark line as information.
    // Placed before -i, the thread count applies to the decoder.
    auto r =
        t::run({"ffmpeg", "-hide_banner", "-benchmark", "-threads", "1", "-i", clip.path, "-f", "null", "-"},
               std::chrono::minutes(5));
    std::smatch m;
    // Without a timing line the result is 0, which run() reports as a ratio of 0 instead of
    // dividing by it.
    if (!std::regex_search(r.output, m, std::regex("rtime=([0-9.]+)s"))) return 0;
    const double seconds = std::stod(m[1]);
    return seconds > 0 ? clip.frames / seconds : 0;
}

void run(benchmark::State& state, const Clip& clip) {
    if (clip.wire.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    std::vector<double> perFrame;
    std::int64_t decoded = 0;
    for (auto _ : state) {
        // Every iteration starts with an empty reassembler and no decoder, so building the decoder
        // is part of what each one measures.
        Reverado::FrameReassembler reassembler;
        std::unique_ptr<CompanionDecoder> decoder;
        std::vector<Bytes> sets;
        std::shared_ptr<PixelBuffer> latest;
        std::size_t at = 0;
        for (std::size_t n : clip.chunks) {
            reassembler.append(std::span(clip.wire).subspan(at, n));
            at += n;
            // One chunk can complete no frame or several, so the reassembler is drained before
            // more bytes go in.
            while (auto frame = reassembler.nextFrame()) {
                // The clock starts once a frame is whole. Reassembly and garbage skipping
                // therefore count in the benchmark's own time but not in fps or p99.
                const auto start = std::chrono::steady_clock::now();
                auto video = Reverado::parseVideoPayload(frame->payload);
                if (!video) continue;
                if (video->header.isKeyFrame) {
                    auto found = Reverado::extractParameterSets(video->bitstream, video->header.codec);
                    // Repeated identical sets keep the running decoder. If make() gave none, the
                    // next key frame tries again even with the same sets.
                    if (!decoder || found != sets) {
                        decoder = CompanionDecoder::make(found, video->header.codec);
                        sets = found;
                    }
                }
                if (!decoder) continue;
                auto units = Reverado::annexBToLengthPrefixed(video->bitstream, video->header.codec);
                if (!units) continue;
                auto picture = decoder->decode(*units);
                // The outer and the inner value can each be empty, so both are tested. The time is
                // recorded below either way, while only real pictures count as decoded.
                if (picture && *picture) {
                    latest = **picture;
                    ++decoded;
                }
                perFrame.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        }
        benchmark::DoNotOptimize(latest);
    }
    std::sort(perFrame.begin(), perFrame.end());
    const double total = [&] {
        double s = 0;
        for (double d : perFrame)
            s += d;
        return s;
    }();
    const double ours = total > 0 ? double(decoded) / total : 0;
    const double reference = ffmpegFps(clip);
    state.counters["fps"] = ours;
    // The index is always below the size. For 240 samples it is 237, the third slowest; for 30
    // samples it is 29, the slowest.
    state.counters["p99_ms"] = perFrame.empty() ? 0 : 1000 * perFrame[perFrame.size() * 99 / 100];
    state.counters["ffmpeg_fps"] = reference;
    state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}

t::TempDir& folder() {
    // The directory lives until the program exits, since ffmpegFps() reads the clip file again
    // after the timed loop.
    static t::TempDir dir("bench-companion");
    return dir;
}

void BM_Companion1080p60H264(benchmark::State& state) {
    // Being static, the clip is encoded once even if the library calls this function again, and
    // outside the timed loop.
    static const Clip clip =
        makeClip(folder(), "1080p60.h264", "1920x1080", 60, 120, Reverado::VideoCodec::h264);
    run(state, clip);
}
BENCHMARK(BM_Companion1080p60H264)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Companion4K30HEVC(benchmark::State& state) {
    static const Clip clip = makeClip(folder(), "4k30.hevc", "3840x2160", 30, 30, Reverado::VideoCodec::h265);
    run(state, clip);
}
BENCHMARK(BM_Companion4K30HEVC)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
