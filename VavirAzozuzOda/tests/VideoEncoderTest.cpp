#include "VavirAzozuzOda/encoding/VideoEncoder.h"
#include "platform/dispatch/ThreadPolicy.h"

#include "tests/support/CpuSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace divezuz;

namespace {

constexpr int width = 640;
constexpr int height = 360;
constexpr int fps = 30;

/// A moving gradient with noise, so every frame costs bits.
VideoFrame makeFrame(int index, int w = width, int h = height) {
    auto planes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(w) * h * 3 / 2);
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(index);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            (*planes)[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(16 + ((x + 2 * y + 6 * index) % 200) + ((seed >> 24) & 15));
        }
    std::uint8_t* chroma = planes->data() + static_cast<std::size_t>(w) * h;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            chroma[y * w + 2 * x] = static_cast<std::uint8_t>(64 + (x + index) % 128);
            chroma[y * w + 2 * x + 1] = static_cast<std::uint8_t>(64 + (y + 2 * index) % 128);
        }
    return VideoFrame{w, h, planes->data(), w, chroma, w, planes};
}

EncodingProfile profileFor(VideoCodec codec, RateControl rc = RateControl::cbr, bool bFrames = false) {
    return EncodingProfile{"E1",   CanvasID::landscape, codec, width, height, fps, 1000, 1.0, rc, 0.65,
                           bFrames};
}

struct Collected {
    std::mutex lock;
    std::vector<std::shared_ptr<const EncodedPacket>> packets;

    /// Keeps every packet `encoder` hands out from now on.
    void from(VideoEncoder& encoder) {
        encoder.setOnPacket([this](std::shared_ptr<const EncodedPacket> p) {
            std::lock_guard guard(lock);
            packets.push_back(std::move(p));
        });
    }
};

/// Polls `done` until it holds; false when it still does not after far longer than the codec takes for
/// any frame here, as with an encoder that stopped taking frames, which fails the test instead of holding it.
[[nodiscard]] bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// A canvas gives a frame per frame time; a test that feeds faster waits, so that no frame is skipped.
[[nodiscard]] bool waitForRoom(const VideoEncoder& encoder) {
    return waitFor([&] { return encoder.queueDepth() < encoder.backlogLimit(); });
}

/// Until the encoder has taken every frame given to it.
[[nodiscard]] bool waitUntilTaken(const VideoEncoder& encoder) {
    return waitFor([&] { return encoder.queueDepth() == 0; });
}

/// Feeds two seconds of frames (pts from 100 s on the host clock) and flushes.
std::vector<std::shared_ptr<const EncodedPacket>> encodeTwoSeconds(VideoEncoder& encoder,
                                                                   std::map<int, bool> requestsBefore = {}) {
    Collected out;
    out.from(encoder);
    for (int i = 0; i < 2 * fps; ++i) {
        // Let the queue catch up so a request meets exactly this frame.
        if (!(requestsBefore.count(i) ? waitUntilTaken(encoder) : waitForRoom(encoder))) {
            ADD_FAILURE() << "the encoder stopped taking frames at frame " << i;
            return {};
        }
        if (requestsBefore.count(i)) encoder.requestKeyframe();
        encoder.encodeAsync(makeFrame(i), MediaTime::make(100 * fps + i, fps), i);
    }
    encoder.flush();
    std::lock_guard guard(out.lock);
    return out.packets;
}

int frameIndexOf(const EncodedPacket& p) {
    return static_cast<int>(std::llround(p.pts.seconds() * fps)) - 100 * fps;
}

struct Decoded {
    int frames = 0;
    int width = 0;
    int height = 0;
    double meanLumaError = 0; ///< against the source frame of the same presentation time
};

Decoded decodeAll(VideoCodec codec, const Bytes& record,
                  const std::vector<std::shared_ptr<const EncodedPacket>>& packets) {
    const AVCodecID id = codec == VideoCodec::h264   ? AV_CODEC_ID_H264
                         : codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC
                                                     : AV_CODEC_ID_PRORES;
    const AVCodec* decoder = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    if (!record.empty()) {
        ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, record.data(), record.size());
        ctx->extradata_size = static_cast<int>(record.size());
    }
    ctx->pkt_timebase = AVRational{1, fps};
    EXPECT_EQ(avcodec_open2(ctx, decoder, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Decoded result;
    double errorSum = 0;
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++result.frames;
            result.width = frame->width;
            result.height = frame->height;
            VideoFrame source = makeFrame(static_cast<int>(frame->pts) - 100 * fps);
            // Compared with the source at the same place, whatever size the encode had.
            double sum = 0;
            int samples = 0;
            for (int y = 0; y < frame->height; y += 4)
                for (int x = 0; x < frame->width; x += 4) {
                    int decodedLuma = frame->format == AV_PIX_FMT_YUV422P10LE
                                          ? reinterpret_cast<const std::uint16_t*>(
                                                frame->data[0] + y * frame->linesize[0])[x] >>
                                                2
                                          : frame->data[0][y * frame->linesize[0] + x];
                    const int sx = x * width / frame->width;
                    const int sy = y * height / frame->height;
                    sum += std::abs(decodedLuma - source.luma[sy * width + sx]);
                    ++samples;
                }
            errorSum += samples ? sum / samples : 0;
            av_frame_unref(frame);
        }
    };
    for (const auto& p : packets) {
        std::vector<std::uint8_t> buffer(p->data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(buffer.data(), p->data.data(), p->data.size());
        pkt->data = buffer.data();
        pkt->size = static_cast<int>(p->data.size());
        pkt->pts = std::llround(p->pts.seconds() * fps);
        pkt->dts = std::llround(p->dts.seconds() * fps);
        EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
        receive();
    }
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    if (result.frames) result.meanLumaError = errorSum / result.frames;
    return result;
}

double averageKbps(const std::vector<std::shared_ptr<const EncodedPacket>>& packets) {
    std::size_t bytes = 0;
    for (const auto& p : packets)
        bytes += p->data.size();
    return bytes * 8.0 / 1000.0 / (static_cast<double>(packets.size()) / fps);
}

} // namespace

TEST(VideoEncoder, H264TwoSecondsDecodeBackWithCadenceAndRequestedKeyFrame) {
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::h264));
    ASSERT_TRUE(encoder) << encoder.error().message();
    EXPECT_EQ((*encoder)->gopFrames(), 30);
    EXPECT_EQ((*encoder)->rateControl(), "ConstantBitRate");
    auto packets = encodeTwoSeconds(**encoder, {{37, true}});

    ASSERT_EQ(packets.size(), 60u);
    std::vector<int> keyframes;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = *packets[i];
        EXPECT_EQ(frameIndexOf(p), static_cast<int>(i)) << "no reordering without B-frames";
        EXPECT_EQ(p.dts, p.pts);
        EXPECT_EQ(p.duration, MediaTime::make(1, fps));
        EXPECT_EQ(p.track, TrackID::video("E1"));
        ASSERT_TRUE(p.video);
        if (p.isKeyframe) keyframes.push_back(frameIndexOf(p));
    }
    EXPECT_EQ(keyframes, (std::vector<int>{0, 30, 37}));

    const VideoFormat format = *packets.front()->video;
    EXPECT_EQ(format.codec, VideoCodec::h264);
    EXPECT_EQ(format.width, width);
    EXPECT_DOUBLE_EQ(format.fps, 30);
    ASSERT_GT(format.configurationRecord.size(), 8u);
    EXPECT_EQ(format.configurationRecord[0], 1);   // avcC version
    EXPECT_EQ(format.configurationRecord[1], 100); // High profile
    EXPECT_EQ((*encoder)->format(), format);

    auto decoded = decodeAll(VideoCodec::h264, format.configurationRecord, packets);
    EXPECT_EQ(decoded.frames, 60);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_LT(decoded.meanLumaError, 12);
    EXPECT_NEAR(averageKbps(packets), 1000, 150);

    auto counters = (*encoder)->counters();
    EXPECT_EQ(counters.framesIn, 60);
    EXPECT_EQ(counters.framesOut, 60);
    EXPECT_EQ(counters.keyframesOut, 3);
    EXPECT_EQ(counters.errors, 0);
    EXPECT_GT(counters.maxSubmitMs, 0);
}

TEST(VideoEncoder, H264WithBFramesReordersAndShiftsDecodeTimes) {
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::h264, RateControl::vbr, true));
    ASSERT_TRUE(encoder);
    EXPECT_EQ((*encoder)->rateControl(), "AverageBitRate (VBR, 1.5\u00d7 peak)");
    auto packets = encodeTwoSeconds(**encoder);
    ASSERT_EQ(packets.size(), 60u);
    bool reordered = false;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = *packets[i];
        EXPECT_LT(p.dts, p.pts);
        // The n-th packet decodes at the n-th input time, three frames early.
        EXPECT_EQ(p.dts, MediaTime::make(100 * fps + static_cast<int>(i) - 3, fps));
        reordered = reordered || frameIndexOf(p) != static_cast<int>(i);
    }
    EXPECT_TRUE(reordered);
    auto decoded = decodeAll(VideoCodec::h264, packets.front()->video->configurationRecord, packets);
    EXPECT_EQ(decoded.frames, 60);
    EXPECT_LT(decoded.meanLumaError, 12);
    EXPECT_NEAR(averageKbps(packets), 1000, 250);
}

TEST(VideoEncoder, HevcTwoSecondsDecodeBack) {
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::hevc));
    ASSERT_TRUE(encoder) << encoder.error().message();
    auto packets = encodeTwoSeconds(**encoder);
    ASSERT_EQ(packets.size(), 60u);
    std::vector<int> keyframes;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(frameIndexOf(*packets[i]), static_cast<int>(i));
        if (packets[i]->isKeyframe) keyframes.push_back(frameIndexOf(*packets[i]));
    }
    EXPECT_EQ(keyframes, (std::vector<int>{0, 30}));
    const Bytes& record = packets.front()->video->configurationRecord;
    ASSERT_GT(record.size(), 23u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(record[1] & 0x1F, 1); // Main profile
    auto decoded = decodeAll(VideoCodec::hevc, record, packets);
    EXPECT_EQ(decoded.frames, 60);
    EXPECT_EQ(decoded.width, width);
    EXPECT_LT(decoded.meanLumaError, 12);
    EXPECT_NEAR(averageKbps(packets), 1000, 250);
}

struct LatencyCase {
    VideoCodec codec;
    RateControl rateControl;
    bool bFrames;
    int framesBeforeFirstPacket; ///< 1: the frame's own packet; B-frames add their reorder
    int rate;
};

class VideoEncoderLatency : public ::testing::TestWithParam<LatencyCase> {};

// A live encode hands each frame's packet back with the frame: a codec that buffers frames for
// look-ahead or frame threads delays the stream by that many frame times at every frame rate.
TEST_P(VideoEncoderLatency, FramesInBeforeTheFirstPacket) {
    const LatencyCase c = GetParam();
    auto profile = profileFor(c.codec, c.rateControl, c.bFrames);
    profile.fps = c.rate;
    auto encoder = VideoEncoder::create(profile);
    ASSERT_TRUE(encoder) << encoder.error().message();
    Collected out;
    out.from(**encoder);
    int framesIn = 0;
    std::size_t packets = 0;
    while (packets == 0 && framesIn < 40) {
        (*encoder)->encodeAsync(makeFrame(framesIn), MediaTime::make(framesIn, c.rate), framesIn);
        ++framesIn;
        ASSERT_TRUE(waitUntilTaken(**encoder)) << "frame " << framesIn;
        std::lock_guard guard(out.lock);
        packets = out.packets.size();
    }
    EXPECT_EQ(framesIn, c.framesBeforeFirstPacket);
    // Once started, every further frame brings one packet back.
    for (int i = 0; i < 5; ++i) {
        (*encoder)->encodeAsync(makeFrame(framesIn), MediaTime::make(framesIn, c.rate), framesIn);
        ++framesIn;
        ASSERT_TRUE(waitUntilTaken(**encoder)) << "frame " << framesIn;
    }
    {
        std::lock_guard guard(out.lock);
        EXPECT_EQ(static_cast<int>(out.packets.size()), framesIn - c.framesBeforeFirstPacket + 1);
    }
    (*encoder)->flush();
    EXPECT_EQ((*encoder)->counters().framesOut, framesIn);
}

INSTANTIATE_TEST_SUITE_P(
    LiveAndRecording, VideoEncoderLatency,
    ::testing::Values(LatencyCase{VideoCodec::h264, RateControl::cbr, false, 1, 30},
                      LatencyCase{VideoCodec::h264, RateControl::vbr, false, 1, 60},
                      LatencyCase{VideoCodec::h264, RateControl::quality, false, 1, 24},
                      LatencyCase{VideoCodec::h264, RateControl::cbr, true, 3, 30},
                      LatencyCase{VideoCodec::hevc, RateControl::cbr, false, 1, 30},
                      LatencyCase{VideoCodec::hevc, RateControl::quality, false, 1, 60},
                      // x265 decides B-frames in a look-ahead deeper than their run, which its
                      // pipeline adds to the reorder: the price of asking for B-frames in HEVC.
                      LatencyCase{VideoCodec::hevc, RateControl::vbr, true, 9, 30}));

TEST(VideoEncoder, ProResFramesAreAllKeyFramesWithAnEmptyRecord) {
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::prores422));
    ASSERT_TRUE(encoder);
    EXPECT_EQ((*encoder)->rateControl(), "ProRes 422");
    auto packets = encodeTwoSeconds(**encoder);
    ASSERT_EQ(packets.size(), 60u);
    for (const auto& p : packets) {
        EXPECT_TRUE(p->isKeyframe);
        EXPECT_TRUE(p->video->configurationRecord.empty());
    }
    auto decoded = decodeAll(VideoCodec::prores422, {}, packets);
    EXPECT_EQ(decoded.frames, 60);
    EXPECT_LT(decoded.meanLumaError, 4);
}

TEST(VideoEncoder, QualityRateControlAndScaledInput) {
    auto profile = profileFor(VideoCodec::h264, RateControl::quality);
    profile.quality = 1.3;
    profile.width = 320;
    profile.height = 180;
    auto encoder = VideoEncoder::create(profile);
    ASSERT_TRUE(encoder);
    EXPECT_EQ((*encoder)->rateControl(), "Quality 1.30");
    Collected out;
    out.from(**encoder);
    for (int i = 0; i < 5; ++i)
        (*encoder)->encodeAsync(makeFrame(i), MediaTime::make(100 * fps + i, fps), i);
    (*encoder)->flush();
    ASSERT_EQ(out.packets.size(), 5u);
    EXPECT_EQ(out.packets.front()->video->width, 320);
    auto decoded = decodeAll(VideoCodec::h264, out.packets.front()->video->configurationRecord, out.packets);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.frames, 5);
    EXPECT_LT(decoded.meanLumaError, 16);
}

TEST(VideoEncoder, KeyFrameCadenceAndAZeroFrameRate) {
    auto profile = profileFor(VideoCodec::h264);
    profile.fps = 60;
    profile.keyframeSeconds = 2;
    EXPECT_EQ((*VideoEncoder::create(profile))->gopFrames(), 120);
    profile.fps = 1;
    profile.keyframeSeconds = 0.4;
    EXPECT_EQ((*VideoEncoder::create(profile))->gopFrames(), 1);
    // A frame rate of 0 stands for the default instead of dividing by zero or refusing every frame.
    profile.fps = 0;
    profile.keyframeSeconds = 2;
    auto encoder = VideoEncoder::create(profile);
    ASSERT_TRUE(encoder);
    EXPECT_EQ((*encoder)->gopFrames(), 120);
    Collected out;
    out.from(**encoder);
    for (int i = 0; i < 3; ++i)
        (*encoder)->encodeAsync(makeFrame(i), MediaTime::make(i, 60), i);
    (*encoder)->flush();
    EXPECT_EQ(out.packets.size(), 3u);
    EXPECT_EQ((*encoder)->counters().droppedBeforeEncode, 0);
    EXPECT_EQ(out.packets.front()->duration, MediaTime::make(1, 60));
}

TEST(VideoEncoder, TakesCompositorPixelBuffers) {
    auto buffer = std::make_shared<PixelBuffer>(width, height, PixelFormat::nv12VideoRange);
    const VideoFrame source = makeFrame(0);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer->baseAddress(0) + y * buffer->bytesPerRow(0), source.luma + y * width, width);
    for (int y = 0; y < height / 2; ++y)
        std::memcpy(buffer->baseAddress(1) + y * buffer->bytesPerRow(1), source.chroma + y * width, width);
    auto frame = VideoFrame::from(buffer);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(VideoFrame::from(std::make_shared<PixelBuffer>(width, height, PixelFormat::bgra)));

    auto encoder = VideoEncoder::create(profileFor(VideoCodec::h264));
    ASSERT_TRUE(encoder);
    Collected out;
    out.from(**encoder);
    (*encoder)->encodeAsync(*frame, MediaTime::make(100 * fps, fps), 0);
    frame.reset();
    buffer.reset(); // the encoder keeps the planes alive
    (*encoder)->flush();
    ASSERT_EQ(out.packets.size(), 1u);
    auto decoded = decodeAll(VideoCodec::h264, out.packets.front()->video->configurationRecord, out.packets);
    EXPECT_EQ(decoded.frames, 1);
    EXPECT_LT(decoded.meanLumaError, 12);
}

TEST(VideoEncoder, ClosedEncoderIgnoresFrames) {
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::h264));
    ASSERT_TRUE(encoder);
    (*encoder)->stopAccepting();
    EXPECT_TRUE((*encoder)->isClosed());
    (*encoder)->encodeAsync(makeFrame(0), MediaTime::make(0, fps), 0);
    (*encoder)->invalidate();
    EXPECT_EQ((*encoder)->counters().framesIn, 0);
    (*encoder)->encodeAsync(makeFrame(1), MediaTime::make(1, fps), 1);
    EXPECT_EQ((*encoder)->queueDepth(), 0);
}

// An encoder at half the canvas's pace: frames wait a quarter of a second at most, and from then on every
// other frame is skipped as it comes, never a run of them, each one counted.
TEST(VideoEncoder, FallingBehindSkipsSingleFramesEarly) {
    // Each packet waits for a permit, so the test decides when the codec gets its next frame.
    struct Permits {
        std::mutex lock;
        std::condition_variable changed;
        int count = 0;
        void give(int n) {
            {
                std::lock_guard guard(lock);
                count += n;
            }
            changed.notify_all();
        }
    } permits;
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::h264));
    ASSERT_TRUE(encoder);
    EXPECT_EQ((*encoder)->backlogLimit(), 8); // 0.25 s at 30 fps
    // Whichever way the test ends, the codec is let go before the encoder is.
    const std::unique_ptr<Permits, void (*)(Permits*)> letGo(&permits, [](Permits* p) { p->give(1 << 20); });
    (*encoder)->setOnPacket([&](std::shared_ptr<const EncodedPacket>) {
        std::unique_lock guard(permits.lock);
        permits.changed.wait(guard, [&] { return permits.count > 0; });
        --permits.count;
    });
    auto finishOne = [&] {
        const int depth = (*encoder)->queueDepth();
        permits.give(1);
        return waitFor([&] { return (*encoder)->queueDepth() != depth; });
    };
    std::vector<bool> skipped;
    for (int i = 0; i < 3 * fps; ++i) {
        const int before = (*encoder)->counters().droppedBeforeEncode;
        (*encoder)->encodeAsync(makeFrame(i), MediaTime::make(i, fps), i);
        skipped.push_back((*encoder)->counters().droppedBeforeEncode > before);
        if (i % 2 == 1) {
            ASSERT_TRUE(finishOne()) << "frame " << i;
        }
    }
    permits.give(1 << 20);
    (*encoder)->flush();

    const auto firstSkip = std::find(skipped.begin(), skipped.end(), true) - skipped.begin();
    EXPECT_LE(firstSkip, 2 * (*encoder)->backlogLimit() + 2);
    EXPECT_EQ(std::search_n(skipped.begin(), skipped.end(), 2, true), skipped.end()) << "two frames in a row";
    const auto counters = (*encoder)->counters();
    EXPECT_EQ(counters.droppedBeforeEncode, std::count(skipped.begin(), skipped.end(), true));
    EXPECT_EQ(counters.framesOut + counters.droppedBeforeEncode, 3 * fps);
    EXPECT_GE(counters.droppedBeforeEncode, fps);
}

// A late canvas hands its last picture over once per missed slot. When the backlog is full, the repeats
// go first: a repeat that arrives is skipped, and a new picture takes a waiting repeat's place; a new
// picture is skipped only when nothing but new pictures wait.
TEST(VideoEncoder, AFullBacklogSkipsRepeatsBeforeNewPictures) {
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::h264));
    ASSERT_TRUE(encoder);
    ASSERT_EQ((*encoder)->backlogLimit(), 8);
    // The codec's first packet waits until the test opens the gate, so the backlog fills.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::int64_t> encoded;
    (*encoder)->setOnPacket([&](std::shared_ptr<const EncodedPacket> packet) {
        std::unique_lock guard(lock);
        encoded.push_back(std::llround(packet->pts.seconds() * fps));
        changed.wait(guard, [&] { return open; });
    });
    // Slot by slot: a number is a new picture, the same picture again is a repeat of it.
    const std::vector<int> pictures = {0, 1, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 8, 7};
    std::map<int, VideoFrame> made;
    for (std::size_t slot = 0; slot < pictures.size(); ++slot) {
        auto [frame, fresh] = made.try_emplace(pictures[slot], makeFrame(pictures[slot]));
        (void)fresh;
        (*encoder)->encodeAsync(frame->second, MediaTime::make(std::int64_t(slot), fps), std::int64_t(slot));
    }
    {
        std::lock_guard guard(lock);
        open = true;
    }
    changed.notify_all();
    (*encoder)->flush();
    // Pictures 0 to 7 once each, none of the repeats; picture 8 came with the backlog full of new ones.
    EXPECT_EQ(encoded, (std::vector<std::int64_t>{0, 1, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ((*encoder)->counters().droppedBeforeEncode, 6);
}

// Frames given to the encoder but skipped still count towards the cadence: the next frame encoded after a
// skipped cadence frame is the key frame.
TEST(VideoEncoder, ASkippedCadenceFrameMovesTheKeyFrameToTheNextOne) {
    auto encoder = VideoEncoder::create(profileFor(VideoCodec::h264));
    ASSERT_TRUE(encoder);
    Collected out;
    out.from(**encoder);
    for (int i = 0; i < 3 * fps; ++i) {
        if (i > 0 && i % fps == 0) continue; // the canvas handed it over, the queue had no room
        ASSERT_TRUE(waitForRoom(**encoder)) << "frame " << i;
        (*encoder)->encodeAsync(makeFrame(i), MediaTime::make(100 * fps + i, fps), i);
    }
    (*encoder)->flush();
    std::vector<int> keyframes;
    for (const auto& p : out.packets)
        if (p->isKeyframe) keyframes.push_back(frameIndexOf(*p));
    EXPECT_EQ(keyframes, (std::vector<int>{0, 31, 61}));
}

// Runs in a child confined to two cores (one where the machine has one) before anything counts them:
// the codec threads an encoder starts on its queue, which carry the queue's name, are sized to those
// cores, not to the machine's. x264 runs a slice thread per core up to four, and as many look-ahead
// threads (none of either for one slice); x265's pool runs a worker per core, and the frame encoder
// beside it.
TEST(VideoEncoder, StartsCodecThreadsOnlyForTheCoresOfTheCpuSet) {
    if (!divezuz::testing::inConfinedChild("VideoEncoder.StartsCodecThreadsOnlyForTheCoresOfTheCpuSet",
                                           "DIVEZUZ_TEST_ENCODER_THREADS_CHILD"))
        return;
    const int kept = divezuz::testing::confineToFirstCores(2);
    ASSERT_GT(kept, 0);
    const int cores = usableCores();
    ASSERT_LE(cores, kept);
    struct Case {
        VideoCodec codec;
        int threads; ///< besides the queue's own
    };
    const int slices = std::clamp(cores, 1, 4);
    for (const Case& c :
         {Case{VideoCodec::h264, slices > 1 ? 2 * slices : 0}, Case{VideoCodec::hevc, cores + 1}}) {
        auto encoder = VideoEncoder::create(profileFor(c.codec));
        ASSERT_TRUE(encoder) << toString(c.codec);
        encodeTwoSeconds(**encoder);
        EXPECT_EQ(divezuz::testing::threadsNamed("encoder.submit") - 1, c.threads) << toString(c.codec);
    }
}

// The encoder's queue asks for a raised priority; the codec threads it starts, which do nearly all of the
// encoding, run at the process's own, so that a canvas thread drawing a frame comes before them.
TEST(VideoEncoder, CodecThreadsRunBelowTheQueuesRaisedPriority) {
    const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
        auto encoder = VideoEncoder::create(profileFor(codec));
        ASSERT_TRUE(encoder) << toString(codec);
        encodeTwoSeconds(**encoder);
        auto nices = divezuz::testing::nicesOfThreadsNamed("encoder.submit");
        std::sort(nices.begin(), nices.end());
        ASSERT_FALSE(nices.empty());
        if (nices.front() >= normal) GTEST_SKIP() << "this process may not raise a thread's priority";
        // (x265's pool workers lower themselves further.)
        EXPECT_EQ(std::count_if(nices.begin(), nices.end(), [&](int nice) { return nice < normal; }), 1)
            << toString(codec) << ": only the queue's own thread is raised";
    }
}

TEST(EncoderError, Messages) {
    // Software encoders and FFmpeg's error numbers: nothing of another platform's wording.
    EXPECT_EQ(EncoderError::createFailed(-2).message(), "Could not create the encoder (error -2)");
    EXPECT_EQ(EncoderError::propertyFailed("AverageBitRate", -12900).message(),
              "The encoder refused the setting AverageBitRate (error -12900)");
}
