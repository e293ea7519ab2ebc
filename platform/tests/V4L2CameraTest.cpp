/*
 * Drives V4L2Camera through a fake device layer, so that listing, format choice, decoding and
 * failures can be checked without hardware. A test adds devices to the fake, lists them, opens an
 * entry and then asks for frames. nextFrame has three outcomes that the tests keep apart: an
 * error, success with an empty reference when there is no picture, and success with a frame. For
 * the decoding test ffmpeg supplies both the camera's bytes and the picture they should turn into.
 * The last test lists the real system's devices instead.
 */
#include "platform/v4l2/V4L2Camera.h"
#include "tests/support/FakeV4L2Camera.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// A file that cannot be opened reads as empty, which maxDifference later reports as a mismatch.
std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// One 320 × 240 test picture as a camera would send it, and ffmpeg's own NV12 decode of it.
struct Fixture {
    std::vector<std::uint8_t> frame, nv12;
};

// Runs ffmpeg twice: once to write a single test picture in the camera's format, once to decode
// that same file to NV12. The checks are EXPECT because gtest's ASSERT macros need a function that
// returns void. Both camera formats write to the same ref.nv12, so -y is needed to overwrite it
// without a prompt.
Fixture makeFrame(const TempDir& dir, bool mjpeg) {
    const auto raw = dir / (mjpeg ? "frame.jpg" : "frame.yuyv");
    const auto ref = dir / "ref.nv12";
    std::vector<std::string> make = {"ffmpeg",    "-v",    "error", "-y",
                                     "-f",        "lavfi", "-i",    "testsrc2=size=320x240:rate=30",
                                     "-frames:v", "1"};
    if (mjpeg)
        make.insert(make.end(),
                    {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-q:v", "3", "-f", "mjpeg", raw.string()});
    else
        make.insert(make.end(), {"-f", "rawvideo", "-pix_fmt", "yuyv422", raw.string()});
    EXPECT_EQ(run(make).exitCode, 0);
    std::vector<std::string> decode = {"ffmpeg", "-v", "error", "-y"};
    // Raw YUYV has no header, so format and size must be given, and before -i, where ffmpeg
    // applies options to the input. A JPEG carries both itself.
    if (!mjpeg) decode.insert(decode.end(), {"-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "320x240"});
    decode.insert(decode.end(), {"-i", raw.string(), "-pix_fmt", "nv12", "-f", "rawvideo", ref.string()});
    EXPECT_EQ(run(decode).exitCode, 0);
    return {readFile(raw), readFile(ref)};
}

FakeV4L2Camera::Device camera(std::uint32_t fourcc, std::vector<std::uint8_t> frame) {
    FakeV4L2Camera::Device d;
    d.id = "/dev/v4l/by-id/usb-Fake_Cam-video-index0";
    d.path = "/dev/video0";
    d.card = "Fake Cam";
    // The wanted entry sits in the middle of both lists: 320 × 240 between a smaller size and one
    // too large, 30 between a rate too fast and a slower one. Taking the first or the last entry
    // would therefore fail the test.
    d.formats = {{fourcc, {{160, 120}, {320, 240}, {3840, 2160}}, {60, 30, 15}}};
    d.frames = {std::move(frame)};
    return d;
}

// Gives the largest difference of any byte over the luma and chroma planes. The wanted bytes are
// packed without gaps while the buffer's rows may be padded, so k counts visible bytes and the
// buffer is addressed by its row stride. A 320 × 240 NV12 picture has 320 × 240 + 320 × 120 =
// 115200 such bytes.
int maxDifference(const PixelBuffer& got, const std::vector<std::uint8_t>& want) {
    int worst = 0;
    std::size_t k = 0;
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < got.planeHeight(plane); ++y)
            for (int x = 0; x < got.width(); ++x, ++k) {
                // One more than two bytes can differ by, so a reference that is too short fails
                // whatever tolerance the caller allows.
                if (k >= want.size()) return 256;
                worst = std::max(worst, std::abs(int(got.baseAddress(plane)[y * got.bytesPerRow(plane) + x]) -
                                                 int(want[k])));
            }
    return worst;
}

TEST(V4L2Camera, FramesEqualFfmpegsDecodeForYuyvAndMjpeg) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    for (bool mjpeg : {false, true}) {
        SCOPED_TRACE(mjpeg ? "MJPEG" : "YUYV");
        auto fixture = makeFrame(dir, mjpeg);
        auto io = std::make_shared<FakeV4L2Camera>();
        io->add(camera(mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV, fixture.frame));
        auto list = V4L2Camera::list(*io);
        ASSERT_EQ(list.size(), 1u);
        auto cam = V4L2Camera::open(io, list[0]);
        ASSERT_TRUE(cam) << cam.error().detail;
        // Largest size within 1920 × 1080, fastest rate within 30.
        EXPECT_EQ(io->chosenSize(), (std::pair<std::uint32_t, std::uint32_t>{320, 240}));
        EXPECT_EQ(io->chosenRate(), 30u);
        PixelBufferRef frame;
        // An empty reference is no failure, so up to ten tries are made; an error ends the test at
        // once.
        for (int i = 0; i < 10 && !frame; ++i) {
            auto f = (*cam)->nextFrame(100);
            ASSERT_TRUE(f);
            frame = *f;
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->format(), PixelFormat::nv12VideoRange);
        EXPECT_EQ(frame->width(), 320);
        // One step per byte is left for rounding differences between the two decoders.
        EXPECT_LE(maxDifference(*frame, fixture.nv12), 1);
    }
}

TEST(V4L2Camera, PrefersNv12ThenYuyvThenMjpeg) {
    auto io = std::make_shared<FakeV4L2Camera>();
    auto d = camera(V4L2_PIX_FMT_MJPEG, {});
    // MJPEG stands first in the device's list, so YUYV has to win by preference and not by
    // position.
    d.formats.push_back({V4L2_PIX_FMT_YUYV, {{640, 480}}, {30}});
    io->add(d);
    auto cam = V4L2Camera::open(io, V4L2Camera::list(*io).at(0));
    ASSERT_TRUE(cam);
    EXPECT_EQ((*cam)->pixelFormat(), V4L2_PIX_FMT_YUYV);
}

TEST(V4L2Camera, UntrustedBytesAndBrokenJpegsAreDropped) {
    auto io = std::make_shared<FakeV4L2Camera>();
    // 5000 bytes of 0x42 lack the FF D8 that starts a JPEG, so decoding must fail even once the
    // claimed length has been dealt with.
    auto d = camera(V4L2_PIX_FMT_MJPEG, std::vector<std::uint8_t>(5000, 0x42));
    d.claimedBytes = 0x7fffffff; // more than the buffer holds
    io->add(d);
    auto cam = V4L2Camera::open(io, V4L2Camera::list(*io).at(0));
    ASSERT_TRUE(cam);
    for (int i = 0; i < 3; ++i) {
        // A bad frame counts as a successful call without a picture. Three rounds show that the
        // first one does not end the stream.
        auto f = (*cam)->nextFrame(50);
        ASSERT_TRUE(f);
        EXPECT_FALSE(*f);
    }
}

TEST(V4L2Camera, ListingPermissionsAndUnplugging) {
    auto io = std::make_shared<FakeV4L2Camera>();
    EXPECT_TRUE(V4L2Camera::list(*io).empty());
    EXPECT_FALSE(V4L2Camera::everyNodeRefuses(*io)) << "no camera is not a refusal";

    auto meta = camera(V4L2_PIX_FMT_YUYV, {});
    meta.path = "/dev/video1";
    meta.id = "/dev/video1";
    meta.metadataOnly = true;
    // YUYV takes two bytes for each pixel, hence 320 × 240 × 2 = 153600 bytes.
    io->add(camera(V4L2_PIX_FMT_YUYV, std::vector<std::uint8_t>(320 * 240 * 2, 0x80)));
    io->add(meta);
    auto list = V4L2Camera::list(*io);
    ASSERT_EQ(list.size(), 1u) << "metadata nodes are not cameras";
    EXPECT_EQ(list[0].name, "Fake Cam");
    EXPECT_EQ(list[0].driver, "uvcvideo");
    EXPECT_EQ(list[0].id, "/dev/v4l/by-id/usb-Fake_Cam-video-index0");

    auto cam = V4L2Camera::open(io, list[0]);
    ASSERT_TRUE(cam);
    // The camera is already open, so the loss has to surface from nextFrame, as an error and not
    // as an empty frame that a caller would keep waiting on.
    io->unplug(list[0].id);
    auto gone = (*cam)->nextFrame(50);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, V4L2Error::Kind::disconnected);

    auto refusing = std::make_shared<FakeV4L2Camera>();
    auto a = camera(V4L2_PIX_FMT_YUYV, {});
    a.openErrno = EACCES;
    refusing->add(a);
    EXPECT_TRUE(V4L2Camera::everyNodeRefuses(*refusing));
    auto b = a;
    b.path = "/dev/video2";
    // The copy opens without an error but is busy, and that one node is enough to turn the answer
    // for the whole set to false.
    b.openErrno = 0;
    b.busy = true;
    refusing->add(b);
    EXPECT_FALSE(V4L2Camera::everyNodeRefuses(*refusing)) << "a busy camera is not a refusal";
    // Opened from a hand-built entry, without going through list. The kind must be unavailable,
    // which tells a camera in use from one that was pulled out.
    auto busy = V4L2Camera::open(refusing, {b.id, b.path, b.card, b.driver});
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind, V4L2Error::Kind::unavailable);
}

TEST(V4L2Camera, RealDevicesListCleanly) {
    // On CI there is no camera; on a desktop the list names what is plugged in. Either way no error.
    for (const auto& c : V4L2Camera::list(*V4L2Io::system()))
        EXPECT_FALSE(c.path.empty());
}

} // namespace
