// The PipeWire video reader against a real server (pipewire + wireplumber) and our test producer's
// node, reached over a unix socket of the test's own as the desktop portal's connection would be.

#include "platform/pipewire/PipeWireVideoCapture.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PipeWireVideoProducer.h"

#include <gtest/gtest.h>

#include <array>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::PipeWireServer;
using testing::PipeWireVideoProducer;

using Bgra = std::array<int, 4>;

// The producer's quadrants, as premultiplied BGRA; the bottom right is half transparent where the
// format carries alpha.
constexpr Bgra kTopLeft{10, 40, 200, 255};
constexpr Bgra kTopRight{40, 200, 10, 255};
constexpr Bgra kBottomLeft{200, 10, 40, 255};
constexpr Bgra kBottomRightOpaque{60, 130, 250, 255};
constexpr Bgra kBottomRightHalf{30, 65, 125, 128}; // (60, 130, 250) × 128 / 255, rounded

int connectTo(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Bgra pixel(const PixelBuffer& frame, int x, int y) {
    const std::uint8_t* p = frame.baseAddress(0) + y * frame.bytesPerRow(0) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

/// The frame number the producer coded into the top row's first four pixels.
long frameNumber(const PixelBuffer& frame) {
    long number = 0;
    for (int i = 0; i < 4; ++i)
        number |= long(pixel(frame, i, 0)[1]) << (8 * i);
    return number;
}

/// Pixels of `frame` that differ from the producer's picture of `fullWidth` × `fullHeight` seen from
/// (`left`, `top`) on, the frame number's pixels excepted.
int wrongPixels(const PixelBuffer& frame, int fullWidth, int fullHeight, bool alpha, int left = 0,
                int top = 0) {
    int wrong = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const int fx = x + left, fy = y + top;
            if (fy == 0 && fx < 4) continue;
            const bool right = fx >= fullWidth / 2, bottom = fy >= fullHeight / 2;
            const Bgra want = bottom ? (right ? (alpha ? kBottomRightHalf : kBottomRightOpaque) : kBottomLeft)
                                     : (right ? kTopRight : kTopLeft);
            wrong += pixel(frame, x, y) != want;
        }
    return wrong;
}

class PipeWireVideoCaptureIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PipeWireServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

    /// Starts a producer with `args` and a reader on its node.
    void start(const std::vector<std::string>& args, PipeWireVideoCapture::Options options = {},
               PipeWireServer* server = nullptr) {
        server = server ? server : server_;
        producer_ = std::make_unique<PipeWireVideoProducer>(*server, args);
        auto node = producer_->node();
        ASSERT_TRUE(node) << producer_->output();
        auto capture = PipeWireVideoCapture::open(connectTo(server->remote()), *node, std::move(options));
        ASSERT_TRUE(capture) << capture.error().message();
        capture_ = std::move(*capture);
    }

    /// The next new frame, waiting as long as a loaded machine may need.
    PixelBufferRef next(std::chrono::milliseconds within = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            auto frame = capture_->nextFrame(200ms);
            EXPECT_TRUE(frame) << frame.error().message() << ": " << frame.error().detail;
            if (!frame) return nullptr;
            if (*frame) return *frame;
        }
        ADD_FAILURE() << "no new frame; producer said: " << producer_->output();
        return nullptr;
    }

    static PipeWireServer* server_;
    std::unique_ptr<PipeWireVideoProducer> producer_;
    std::unique_ptr<PipeWireVideoCapture> capture_;
};

PipeWireServer* PipeWireVideoCaptureIntegration::server_ = nullptr;

struct FormatCase {
    const char* format;
    bool alpha;
    int padding;    // bytes past each row's pixels
    int unusedByte; // the fourth byte of formats without alpha
    bool lent;      // handed out where it lies in the producer's buffer, not copied
    const char* name;
    bool poolBuffers = false; // PipeWire's shared block instead of the producer's memory files
};

class PipeWireVideoFormatsIntegration : public PipeWireVideoCaptureIntegration,
                                        public ::testing::WithParamInterface<FormatCase> {};

// An odd width leaves a tail of pixels after the four-at-a-time conversion; padding moves every row.
TEST_P(PipeWireVideoFormatsIntegration, ConvertsEveryPixelToPremultipliedBgra) {
    const FormatCase c = GetParam();
    std::vector<std::string> args{"--format",      c.format,
                                  "--size",        "61x45",
                                  "--padding",     std::to_string(c.padding),
                                  "--unused-byte", std::to_string(c.unusedByte)};
    if (c.poolBuffers) args.push_back("--pool-buffers");
    ASSERT_NO_FATAL_FAILURE(start(args));
    auto frame = next();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 61);
    ASSERT_EQ(frame->height(), 45);
    EXPECT_EQ(capture_->width(), 61);
    EXPECT_EQ(capture_->height(), 45);
    EXPECT_EQ(frame->format(), PixelFormat::bgra);
    EXPECT_EQ(pixel(*frame, 10, 10), kTopLeft);
    EXPECT_EQ(pixel(*frame, 50, 10), kTopRight);
    EXPECT_EQ(pixel(*frame, 10, 40), kBottomLeft);
    EXPECT_EQ(pixel(*frame, 50, 40), c.alpha ? kBottomRightHalf : kBottomRightOpaque);
    EXPECT_EQ(wrongPixels(*frame, 61, 45, c.alpha), 0);
    // A frame of ours has rows of its own length; a lent one has the producer's.
    EXPECT_EQ(frame->bytesPerRow(0) == std::size_t(61 * 4 + c.padding), c.lent);
}

INSTANTIATE_TEST_SUITE_P(PipeWireFormats, PipeWireVideoFormatsIntegration,
                         ::testing::Values(FormatCase{"BGRx", false, 8, 255, true, "BGRxOpaque"},
                                           FormatCase{"BGRx", false, 0, 0, false, "BGRxUnusedZero"},
                                           FormatCase{"BGRx", false, 8, 255, false, "BGRxSharedBlock", true},
                                           FormatCase{"BGRA", true, 4, 0, false, "BGRA"},
                                           FormatCase{"RGBx", false, 36, 255, false, "RGBx"},
                                           FormatCase{"RGBA", true, 20, 0, false, "RGBA"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipeWireVideoCaptureIntegration, FrameIsTheCropRegion) {
    ASSERT_NO_FATAL_FAILURE(start({"--size", "64x48", "--crop", "16,8,32,24"}));
    auto frame = next();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 32);
    ASSERT_EQ(frame->height(), 24);
    EXPECT_EQ(capture_->width(), 32);
    EXPECT_EQ(capture_->height(), 24);
    EXPECT_EQ(wrongPixels(*frame, 64, 48, false, 16, 8), 0);
}

// The pointer's bitmap: 16 × 16, hotspot (2, 3); left half opaque magenta, right half green at half
// alpha; sent with every tenth buffer only.
constexpr Bgra kMagenta{255, 0, 255, 255};

Bgra halfGreenOver(Bgra under) {
    Bgra out;
    for (int c = 0; c < 4; ++c)
        out[c] = (c == 1 ? 128 : c == 3 ? 128 : 0) + (under[c] * 127 + 127) / 255;
    return out;
}

TEST_F(PipeWireVideoCaptureIntegration, DrawsThePointerAtItsHotspot) {
    ASSERT_NO_FATAL_FAILURE(start({"--size", "64x48", "--cursor", "20,10", "--same"}));
    // The first buffers may come before the stream agreed on cursor metadata: the pointer shows from the
    // first buffer that has it. Its top-left lands at (18, 7).
    auto frame = next();
    while (frame && pixel(*frame, 18, 7) == kTopLeft)
        frame = next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixel(*frame, 18, 7), kMagenta);
    EXPECT_EQ(pixel(*frame, 25, 22), kMagenta);
    EXPECT_EQ(pixel(*frame, 26, 7), halfGreenOver(kTopLeft));
    EXPECT_EQ(pixel(*frame, 33, 22), halfGreenOver(kTopRight));
    EXPECT_EQ(halfGreenOver(kTopLeft), (Bgra{5, 148, 100, 255}));
    EXPECT_EQ(pixel(*frame, 17, 7), kTopLeft);
    EXPECT_EQ(pixel(*frame, 18, 6), kTopLeft);
    EXPECT_EQ(pixel(*frame, 34, 23), kTopRight);
    EXPECT_EQ(wrongPixels(*frame, 64, 48, false), 16 * 16);
}

TEST_F(PipeWireVideoCaptureIntegration, LeavesThePointerOutWhenAskedTo) {
    PipeWireVideoCapture::Options options;
    options.drawCursor = false;
    ASSERT_NO_FATAL_FAILURE(start({"--size", "64x48", "--cursor", "20,10", "--same"}, options));
    auto frame = next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(wrongPixels(*frame, 64, 48, false), 0);
}

// Buffers without a picture move only the pointer: what it covered before shows again.
TEST_F(PipeWireVideoCaptureIntegration, PointerOnlyBuffersMoveThePointerOverTheLastPicture) {
    ASSERT_NO_FATAL_FAILURE(
        start({"--size", "64x48", "--cursor", "20,10", "--same", "--cursor-only-from", "3", "--rate", "20"}));
    PixelBufferRef frame;
    int moved = -1;
    // The pointer moves a pixel a frame: by 4 within a few frames, unless it is drawn wrong.
    for (int frames = 0; moved < 4; ++frames) {
        ASSERT_LT(frames, 100) << "the pointer never stood 4 pixels right of where it began";
        frame = next();
        ASSERT_TRUE(frame);
        moved = -1;
        for (int x = 18; x < 60 && moved < 0; ++x)
            if (pixel(*frame, x, 7) == kMagenta) moved = x - 18;
    }
    // The pointer moved right by `moved`; the columns it left show the picture again.
    EXPECT_EQ(pixel(*frame, 18 + moved - 1, 7), kTopLeft);
    EXPECT_EQ(pixel(*frame, 18 + moved, 12), kMagenta);
    EXPECT_EQ(wrongPixels(*frame, 64, 48, false), 16 * 16);
}

TEST_F(PipeWireVideoCaptureIntegration, FollowsASizeChange) {
    ASSERT_NO_FATAL_FAILURE(
        start({"--size", "64x48", "--resize-at", "5", "--resize", "96x40", "--rate", "20"}));
    auto frame = next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 64);
    while (frame && frame->width() == 64)
        frame = next();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 96);
    ASSERT_EQ(frame->height(), 40);
    EXPECT_EQ(capture_->width(), 96);
    EXPECT_EQ(capture_->height(), 40);
    EXPECT_GE(frameNumber(*frame), 5);
    EXPECT_EQ(wrongPixels(*frame, 96, 40, false), 0);
}

// A picture lent where it lies in the producer's buffer stays readable, and as it was, after the
// stream let that buffer go for a new size.
TEST_F(PipeWireVideoCaptureIntegration, ALentPictureOutlivesTheBuffersOfItsSize) {
    ASSERT_NO_FATAL_FAILURE(start(
        {"--size", "64x48", "--padding", "8", "--resize-at", "20", "--resize", "96x40", "--rate", "20"}));
    auto held = next();
    ASSERT_TRUE(held);
    ASSERT_EQ(held->width(), 64);
    ASSERT_EQ(held->bytesPerRow(0), 64u * 4 + 8) << "the picture was copied, not lent";
    const long number = frameNumber(*held);
    auto frame = next();
    while (frame && frame->width() == 64)
        frame = next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frameNumber(*held), number);
    EXPECT_EQ(wrongPixels(*held, 64, 48, false), 0);
}

class PipeWireVideoUnchangedIntegration : public PipeWireVideoCaptureIntegration,
                                          public ::testing::WithParamInterface<bool> {};

// A producer that sends the same picture again (with damage metadata naming nothing, or without any)
// gives one frame, then none.
TEST_P(PipeWireVideoUnchangedIntegration, HandsOutAnUnchangedPictureOnce) {
    std::vector<std::string> args{"--size", "64x48", "--same", "--rate", "30", "--report"};
    if (GetParam()) args.push_back("--damage");
    ASSERT_NO_FATAL_FAILURE(start(args));
    ASSERT_TRUE(next());
    int handedOut = 0;
    while (!producer_->waitSent(30, 0ms)) {
        auto frame = capture_->nextFrame(50ms);
        ASSERT_TRUE(frame);
        handedOut += *frame != nullptr;
    }
    EXPECT_EQ(handedOut, 0);
}

INSTANTIATE_TEST_SUITE_P(PipeWireDamage, PipeWireVideoUnchangedIntegration, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithDamage" : "WithoutDamage"; });

// At a rate the reader keeps up with, every frame arrives, in order.
TEST_F(PipeWireVideoCaptureIntegration, ReceivesEveryFrameInOrder) {
    ASSERT_NO_FATAL_FAILURE(start({"--size", "64x48", "--rate", "10", "--frames", "30"}));
    std::vector<long> numbers;
    while (numbers.size() < 30) {
        auto frame = next();
        ASSERT_TRUE(frame);
        numbers.push_back(frameNumber(*frame));
        EXPECT_EQ(wrongPixels(*frame, 64, 48, false), 0);
    }
    for (long i = 0; i < 30; ++i)
        EXPECT_EQ(numbers[std::size_t(i)], i);
}

// Frames a reader still holds are never written over, while newer ones keep coming.
TEST_F(PipeWireVideoCaptureIntegration, HeldFramesStayAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(start({"--size", "64x48", "--rate", "30"}));
    std::vector<PixelBufferRef> held;
    std::vector<long> numbers;
    for (int i = 0; i < 2; ++i) {
        held.push_back(next());
        ASSERT_TRUE(held.back());
        numbers.push_back(frameNumber(*held.back()));
    }
    long last = numbers.back();
    for (int i = 0; i < 8; ++i) {
        auto frame = next();
        ASSERT_TRUE(frame);
        EXPECT_GT(frameNumber(*frame), last);
        last = frameNumber(*frame);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(frameNumber(*held[i]), numbers[i]);
        EXPECT_EQ(wrongPixels(*held[i], 64, 48, false), 0);
    }
}

enum class Ending { producerExits, serverStops, noSuchNode };

class PipeWireVideoEndingIntegration : public PipeWireVideoCaptureIntegration,
                                       public ::testing::WithParamInterface<Ending> {};

// However the stream ends, nextFrame says so in words instead of waiting for frames forever.
TEST_P(PipeWireVideoEndingIntegration, EndsWithAnError) {
    PipeWireServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_NO_FATAL_FAILURE(start({"--size", "64x48", "--rate", "30"}, {}, &server));
    switch (GetParam()) {
    case Ending::producerExits:
        ASSERT_TRUE(next());
        producer_->stop();
        break;
    case Ending::serverStops:
        ASSERT_TRUE(next());
        server.stopDaemons();
        break;
    case Ending::noSuchNode: {
        auto capture = PipeWireVideoCapture::open(connectTo(server.remote()), 999'999);
        ASSERT_TRUE(capture);
        capture_ = std::move(*capture);
        break;
    }
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::expected<PixelBufferRef, PipeWireError> frame = PixelBufferRef{};
    while (frame && std::chrono::steady_clock::now() < deadline)
        frame = capture_->nextFrame(500ms);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().kind, PipeWireError::Kind::sharingEnded) << frame.error().detail;
    EXPECT_EQ(frame.error().message(), "The desktop stopped sharing the screen");
    // And it stays over.
    EXPECT_FALSE(capture_->nextFrame(0ms));
    capture_.reset();
    producer_.reset();
}

INSTANTIATE_TEST_SUITE_P(PipeWireEndings, PipeWireVideoEndingIntegration,
                         ::testing::Values(Ending::producerExits, Ending::serverStops, Ending::noSuchNode),
                         [](const auto& info) {
                             switch (info.param) {
                             case Ending::producerExits:
                                 return "ProducerExits";
                             case Ending::serverStops:
                                 return "ServerStops";
                             case Ending::noSuchNode:
                                 return "NoSuchNode";
                             }
                             return "";
                         });

} // namespace
} // namespace divezuz
