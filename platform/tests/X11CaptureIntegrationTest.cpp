/*
 * Captures from a virtual X server on which a test client draws known colours, then checks pixels
 * of the frames. A capture is opened for a display, a window or an application, and nextFrame then
 * gives an error, an empty reference when nothing changed, or a frame. Drawing and capturing use
 * separate connections, so a frame may predate the latest drawing; where that matters, the tests
 * read on until the expected colour appears. The fixture starts a server and a client for each of
 * its tests. The final test checks the scaler alone and needs no server.
 */
#include "platform/x11/X11Capture.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

// Pixels are stored as blue, green, red, alpha. Putting them together as 0xRRGGBB lets the result
// be compared directly with the colour handed to the drawing client.
std::uint32_t rgbAt(const PixelBuffer& b, int x, int y) {
    const std::uint8_t* p = b.baseAddress(0) + static_cast<std::size_t>(y) * b.bytesPerRow(0) + x * 4;
    return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}
std::uint8_t alphaAt(const PixelBuffer& b, int x, int y) {
    return b.baseAddress(0)[static_cast<std::size_t>(y) * b.bytesPerRow(0) + x * 4 + 3];
}

/// Colours equal within one step per channel.
::testing::AssertionResult near(std::uint32_t got, std::uint32_t want) {
    // Channels are compared one by one, so a step in one cannot hide a larger error in another:
    // 0x204161 passes for 0x204060, but 0x204062 fails because blue is off by two.
    for (int shift : {0, 8, 16}) {
        const int a = (got >> shift) & 0xff, b = (want >> shift) & 0xff;
        if (std::abs(a - b) > 1)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
    }
    return ::testing::AssertionSuccess();
}

/// The next frame within a few seconds, or null.
PixelBufferRef frameOf(X11Capture& capture, std::chrono::milliseconds within = 5000ms) {
    // Asks in slices of 50 ms and passes over empty results. An error and a timeout both give
    // null, so tests that need the kind of error call nextFrame themselves.
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        auto f = capture.nextFrame(50ms);
        if (!f) return nullptr;
        if (*f) return *f;
    }
    return nullptr;
}

class X11CaptureIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the client
        // without checking it.
        ASSERT_TRUE(server.running()) << server.failure();
        client = std::make_unique<X11TestClient>(server.display());
        ASSERT_TRUE(client->connected());
        // The pointer starts in the middle of the screen; keep it out of the colour checks.
        client->movePointer(1900, 1060);
    }
    // Declared before the client, so it is destroyed after it and the client disconnects from a
    // live server.
    XvfbServer server{1920, 1080};
    std::unique_ptr<X11TestClient> client;
};

TEST_F(X11CaptureIntegration, DisplayShowsDrawnColoursAndOnlyChangesMakeFrames) {
    client->fillRoot(0, 0, 1920, 1080, 0x204060);
    client->createWindow(100, 100, 300, 200, 0xff8000);
    auto capture = X11Capture::open(ScreenCaptureTarget::display(), server.display());
    ASSERT_TRUE(capture) << capture.error().message();
    auto frame = frameOf(**capture);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 1920);
    EXPECT_EQ(frame->height(), 1080);
    EXPECT_TRUE(near(rgbAt(*frame, 10, 10), 0x204060));
    EXPECT_TRUE(near(rgbAt(*frame, 250, 200), 0xff8000));
    EXPECT_EQ(alphaAt(*frame, 10, 10), 255);

    // Once the server has reported what was drawn before, nothing drawn means no frame.
    std::expected<PixelBufferRef, X11Error> idle = PixelBufferRef{};
    // Frames for the earlier drawing may still be due, so up to ten reads drain them; the first
    // empty one ends the loop.
    for (int i = 0; i < 10; ++i) {
        idle = (*capture)->nextFrame(200ms);
        ASSERT_TRUE(idle);
        if (!*idle) break;
    }
    EXPECT_FALSE(*idle);
    // Asks once more, to show that the quiet lasts and was not a gap between two reports.
    idle = (*capture)->nextFrame(300ms);
    ASSERT_TRUE(idle);
    EXPECT_FALSE(*idle);

    // Only a 50 × 50 patch changes, and that must be enough to bring a new frame. The point
    // checked, (620, 620), lies inside it.
    client->fillRoot(600, 600, 50, 50, 0x00ff00);
    frame = frameOf(**capture);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(rgbAt(*frame, 620, 620), 0x00ff00));
}

TEST_F(X11CaptureIntegration, WindowShowsItsOwnContentWhenCoveredAndOffScreen) {
    // Half of it beyond the right edge, and another window over its left part.
    const auto w = client->createWindow(1720, 300, 400, 300, 0x3366cc);
    auto capture = X11Capture::open(ScreenCaptureTarget::forWindow(w), server.display());
    ASSERT_TRUE(capture) << capture.error().message();
    // Covers the screen from (1700, 280) to (1850, 430), which is the captured window's first 130
    // columns and rows. The point checked at (10, 10) is therefore hidden on screen.
    client->createWindow(1700, 280, 150, 150, 0xee1111);
    client->fill(w, 0, 0, 400, 300, 0x3366cc);
    // Column 350 of the window is screen column 2070, beyond the 1920 the screen has, so this
    // patch exists in the window's own content alone.
    client->fill(w, 350, 250, 50, 50, 0xfafa00);
    auto frame = frameOf(**capture);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width(), 400);
    ASSERT_EQ(frame->height(), 300);
    EXPECT_TRUE(near(rgbAt(*frame, 10, 10), 0x3366cc)) << "covered part";
    EXPECT_TRUE(near(rgbAt(*frame, 375, 275), 0xfafa00)) << "off-screen part";

    client->moveResize(w, 100, 100, 640, 360);
    client->fill(w, 0, 0, 640, 360, 0x115511);
    PixelBufferRef resized;
    // Resizing and filling are separate requests, so frames in between may have the old size or
    // lack the new colour. The width is tested before the pixel because column 600 does not exist
    // in a frame 400 wide.
    for (int i = 0;
         i < 20 && !(resized && resized->width() == 640 && near(rgbAt(*resized, 600, 300), 0x115511)); ++i)
        resized = frameOf(**capture);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width(), 640);
    EXPECT_EQ(resized->height(), 360);
    EXPECT_TRUE(near(rgbAt(*resized, 600, 300), 0x115511));

    client->destroy(w);
    std::expected<PixelBufferRef, X11Error> last = PixelBufferRef{};
    // Frames and empty results may still come before the closing is noticed, so it reads for up to
    // 40 × 50 ms and stops at the first error.
    for (int i = 0; i < 40 && last; ++i)
        last = (*capture)->nextFrame(50ms);
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().kind, X11Error::Kind::windowClosed);
    EXPECT_EQ(last.error().message(), "The window was closed.");
}

TEST_F(X11CaptureIntegration, AFrameStillHeldIsNeverWrittenIntoAndLaterFramesShowTheirOwnPicture) {
    // A game redrawn whole frame after frame while the canvas holds one of its pictures: that picture
    // keeps its bytes however many frames follow, and each later frame, dropped as soon as it is looked
    // at, shows the colour drawn for it.
    const auto w = client->createWindow(100, 100, 320, 180, 0x000000);
    auto capture = X11Capture::open(ScreenCaptureTarget::forWindow(w), server.display());
    ASSERT_TRUE(capture) << capture.error().message();
    // Draws one colour over the whole window and reads until a frame shows it near the bottom
    // right corner, passing over frames of the colour before. If that never happens the last
    // result is returned, and the caller's checks fail on it.
    auto frameShowing = [&](std::uint32_t rgb) {
        client->fill(w, 0, 0, 320, 180, rgb);
        PixelBufferRef frame;
        for (int i = 0; i < 20 && !(frame && near(rgbAt(*frame, 300, 170), rgb)); ++i)
            frame = frameOf(**capture);
        return frame;
    };
    const PixelBufferRef held = frameShowing(0x102030);
    ASSERT_TRUE(held);
    // A full copy taken before any later frame, to be compared byte for byte at the end.
    const std::vector<std::uint8_t> bytes(held->baseAddress(0), held->baseAddress(0) + held->dataSize());
    for (int k = 1; k <= 12; ++k) {
        // Neighbouring colours must differ by more than the one step that near allows. k = 1 gives
        // 0x1e1e1f and k = 2 gives 0x2d2d2f, about 15 apart in each channel. The factor repeats
        // after eight rounds, and adding k keeps those apart: k = 9 gives 0x1e1e27.
        const std::uint32_t rgb = 0x0f0f0f * std::uint32_t(k % 8 + 1) + std::uint32_t(k);
        auto frame = frameShowing(rgb);
        ASSERT_TRUE(frame) << "frame " << k;
        EXPECT_TRUE(near(rgbAt(*frame, 5, 5), rgb)) << "frame " << k;
        EXPECT_TRUE(near(rgbAt(*frame, 160, 90), rgb)) << "frame " << k;
        EXPECT_EQ(alphaAt(*frame, 160, 90), 255) << "frame " << k;
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), std::as_const(*held).baseAddress(0)))
        << "the held picture was written into";
    EXPECT_TRUE(near(rgbAt(*held, 160, 90), 0x102030));
}

TEST_F(X11CaptureIntegration, ApplicationShowsItsWindowsOnlyOnAClearFrame) {
    client->fillRoot(0, 0, 1920, 1080, 0x808080);
    client->createWindow(100, 100, 200, 200, 0x0000ff, "Mine");
    client->createWindow(500, 100, 200, 200, 0x00ff00, "Mine");
    client->createWindow(900, 100, 200, 200, 0xff0000, "Other");
    auto capture = X11Capture::open(ScreenCaptureTarget::application("Mine"), server.display());
    ASSERT_TRUE(capture) << capture.error().message();
    // Made after the capture was opened, so the capture has to pick up new windows of the
    // application as they appear.
    client->createWindow(150, 150, 100, 100, 0xffff00, "Mine"); // raised over the first one
    PixelBufferRef frame;
    // Waits for the new window's yellow, since earlier frames may show the first two windows
    // alone.
    for (int i = 0; i < 20 && !(frame && near(rgbAt(*frame, 200, 200), 0xffff00)); ++i)
        frame = frameOf(**capture);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 1920);
    EXPECT_TRUE(near(rgbAt(*frame, 110, 110), 0x0000ff));
    EXPECT_TRUE(near(rgbAt(*frame, 600, 200), 0x00ff00));
    EXPECT_TRUE(near(rgbAt(*frame, 200, 200), 0xffff00));
    // The point lies inside the red window. Alpha must be zero, not just another colour, because
    // what does not belong to the application is left clear.
    EXPECT_EQ(alphaAt(*frame, 1000, 200), 0) << "another application's window";
    EXPECT_EQ(alphaAt(*frame, 50, 50), 0) << "the desktop";
    EXPECT_EQ(alphaAt(*frame, 110, 110), 255);
}

TEST_F(X11CaptureIntegration, PointerIsDrawnAtItsHotspot) {
    client->fillRoot(0, 0, 1920, 1080, 0x404040);
    auto capture = X11Capture::open(ScreenCaptureTarget::display(), server.display());
    ASSERT_TRUE(capture);
    // Takes the frame for the earlier drawing first, so the pointer's move is what the next frame
    // should show.
    ASSERT_TRUE(frameOf(**capture));
    client->movePointer(700, 500);
    auto frame = frameOf(**capture);
    ASSERT_TRUE(frame);
    // Starts as an empty box with its limits the wrong way round. If no pixel differs from the
    // background, maxX stays at -1 and the check below reports that no pointer was drawn.
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = 400; y < 600; ++y)
        for (int x = 600; x < 800; ++x)
            if (!near(rgbAt(*frame, x, y), 0x404040)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0) << "no pointer drawn";
    // The box of changed pixels has to contain the pointer's position, (700, 500), and stay
    // narrower than a large cursor would be if something else had been drawn.
    EXPECT_LE(minX, 700);
    EXPECT_GE(maxX, 700);
    EXPECT_LE(minY, 500);
    EXPECT_GE(maxY, 500);
    EXPECT_LT(maxX - minX, 64);

    // Moving it away makes a frame without it there.
    client->movePointer(100, 100);
    frame = frameOf(**capture);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(rgbAt(*frame, 700, 500), 0x404040));
}

TEST_F(X11CaptureIntegration, MonitorsGiveTheirHalves) {
    XvfbServer wide(3840, 1080);
    ASSERT_TRUE(wide.running());
    // Splits one wide screen into two logical monitors. The geometry gives width and height as
    // pixels/millimetres, then the offset. The screen's output is assigned to the left monitor, so
    // the right one is made without an output.
    ASSERT_EQ(wide.runClient({"xrandr", "--setmonitor", "left", "1920/508x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(wide.runClient({"xrandr", "--setmonitor", "right", "1920/508x1080/286+1920+0", "none"}), 0);
    X11TestClient painter(wide.display());
    // Parks the pointer in the last corner, away from the points checked.
    painter.movePointer(3839, 1079);
    painter.fillRoot(0, 0, 1920, 1080, 0xaa0000);
    painter.fillRoot(1920, 0, 1920, 1080, 0x00aa00);
    for (auto [name, colour] : {std::pair{"left", 0xaa0000u}, std::pair{"right", 0x00aa00u}}) {
        auto capture = X11Capture::open(ScreenCaptureTarget::display(name), wide.display());
        ASSERT_TRUE(capture) << capture.error().message();
        auto frame = frameOf(**capture);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width(), 1920) << name;
        // Coordinates are relative to the monitor: (0, 0) of the right one is screen column 1920.
        // Ignoring the offset would show the left colour in both frames.
        EXPECT_TRUE(near(rgbAt(*frame, 0, 0), colour)) << name;
        EXPECT_TRUE(near(rgbAt(*frame, 1900, 500), colour)) << name;
    }
    auto missing = X11Capture::open(ScreenCaptureTarget::display("middle"), wide.display());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "The display \"middle\" is not connected.");
}

TEST_F(X11CaptureIntegration, UnknownWindowAndNoServerAreErrors) {
    // A bad target fails when opening, not at the first frame, and has a different kind from a
    // server that cannot be reached.
    auto window = X11Capture::open(ScreenCaptureTarget::forWindow(0x7fffff0), server.display());
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().kind, X11Error::Kind::noSuchWindow);
    auto nobody = X11Capture::open(ScreenCaptureTarget::display(), ":4999");
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind, X11Error::Kind::noDisplay);
}

TEST(X11ScaleBgra, AveragesWhenShrinking) {
    PixelBuffer src(4, 2, PixelFormat::bgra);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = src.baseAddress(0) + y * src.bytesPerRow(0) + x * 4;
            // Columns alternate between 100 and 200. Halving both directions averages 2 × 2
            // pixels: (100 + 200 + 100 + 200) / 4 = 150, which is 0x96. Picking a single source
            // pixel would give 0x64 or 0xc8 instead.
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x % 2 ? 200 : 100);
            p[3] = 255;
        }
    auto out = scaleBgra(src, 2, 1);
    EXPECT_EQ(rgbAt(*out, 0, 0), 0x969696u);
    EXPECT_EQ(rgbAt(*out, 1, 0), 0x969696u);
}

} // namespace
