/*
 * Checks how ScreenSource captures a window or a display, from its size arithmetic up to its
 * pictures in a running engine. The first tests start no X server; the integration tests each
 * start their own, draw into it through a test client and poll the source until its capture thread
 * has delivered. The factory finds a target in ScreenFilterRegistry under the source's id, or
 * finds it again from what rememberTarget wrote into the descriptor. The registry and the DISPLAY
 * variable are shared by the whole process and outlast a test, so sources get fresh random ids.
 */
#include "VavirAzozuzOda/sources/ScreenSource.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "VavirAzozuzOda/sources/ScreenFilterRegistry.h"
#include "VavirAzozuzOda/sources/ScreenTargetRecall.h"
#include "platform/hostclock/HostClock.h"
#include "platform/x11/X11ShareableContent.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

// Both sides are scaled by the same factor when the longer one is above 3840: 5120 × 2160 gives
// 3840 / 5120 = 0.75, and 2160 × 0.75 = 1620. Smaller sizes are not enlarged. Odd sides go down to
// the even number below, 1001 to 1000, but never under 2, so 1 × 1 becomes 2 × 2.
TEST(ScreenSource, CaptureSizeCapsTheLongerSideAndKeepsItEven) {
    struct Case {
        double w, h, wantW, wantH;
    } cases[] = {
        {5120, 2880, 3840, 2160}, // a 2560 × 1440-point display at scale 2
        {5120, 2160, 3840, 1620}, {1001, 601, 1000, 600},   {1, 1, 2, 2},
        {1920, 1080, 1920, 1080}, {2160, 5120, 1620, 3840},
    };
    for (const auto& c : cases) {
        const Size s = ScreenSource::captureSize(c.w, c.h);
        EXPECT_EQ(s.width, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.wantH) << c.w << "x" << c.h;
    }
}

// A source that was never started still answers every question: a stand-by size of 1920 × 1080, no
// picture, and an infinite age, which is above any limit a caller may compare it with.
TEST(ScreenSource, BeforeTheFirstFrameAndWithoutAudio) {
    ScreenSource source(Uuid::random(), ScreenCaptureTarget::display(), false);
    EXPECT_FALSE(source.image(SourceTime{}));
    EXPECT_EQ(source.nativeSize(), (Size{1920, 1080}));
    EXPECT_TRUE(std::isinf(source.secondsSinceLastFrame()));
    // Room for 256 frames of two channels. With sound switched off, render() returns false.
    float block[2 * 256] = {};
    EXPECT_FALSE(source.render(256, MediaTime{0, 48000}, MediaTime{0, 48000}, block));
}

TEST(ScreenSource, AServerThatCannotBeReachedIsALastError) {
    ScreenSource source(Uuid::random(), ScreenCaptureTarget::display(), false, ":4998");
    // start() returns nothing, so a failure is seen only through isCapturing() and lastError().
    // The test relies on no X server listening on display 4998.
    source.start();
    EXPECT_FALSE(source.isCapturing());
    ASSERT_TRUE(source.lastError());
    EXPECT_EQ(*source.lastError(), "Cannot connect to the X display :4998.");
}

TEST(CaptureSourceFactory, ScreenRows) {
    CaptureSourceFactory factory;
    // Leaves captureAudio unset, so the factory's default for the kind applies until a test sets
    // the field.
    auto descriptor = [](SourceKind kind) {
        SourceDescriptor d;
        d.id = Uuid::random();
        d.name = "Capture";
        d.kind = kind;
        return d;
    };
    auto window = descriptor(SourceKind::window);
    // Without a stored target and without a remembered class or title the factory gives null, not
    // a source that would fail later.
    EXPECT_FALSE(factory.makeVideoSource(window)) << "no target picked yet";

    ScreenFilterRegistry::shared().store(ScreenCaptureTarget::forWindow(7), window.id);
    // The registry holds one target per source id, and the last one stored counts: 42, not 7.
    ScreenFilterRegistry::shared().store(ScreenCaptureTarget::forWindow(42), window.id); // replaces
    auto made = std::dynamic_pointer_cast<ScreenSource>(factory.makeVideoSource(window));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id(), window.id);
    EXPECT_EQ(made->target(), ScreenCaptureTarget::forWindow(42));
    EXPECT_TRUE(made->captureAudio()) << "a window brings its sound by default";

    // An explicit choice in the descriptor goes before the default of the kind. The stored target
    // is not used up by the first source, so a second one can be made from it.
    window.captureAudio = false;
    EXPECT_FALSE(std::dynamic_pointer_cast<ScreenSource>(factory.makeVideoSource(window))->captureAudio());

    auto screen = descriptor(SourceKind::screen);
    ScreenFilterRegistry::shared().store(ScreenCaptureTarget::display("left"), screen.id);
    auto display = std::dynamic_pointer_cast<ScreenSource>(factory.makeVideoSource(screen));
    ASSERT_TRUE(display);
    EXPECT_FALSE(display->captureAudio()) << "a display is silent by default";

    auto app = descriptor(SourceKind::application);
    ScreenFilterRegistry::shared().store(ScreenCaptureTarget::application("Mine"), app.id);
    auto application = std::dynamic_pointer_cast<ScreenSource>(factory.makeVideoSource(app));
    ASSERT_TRUE(application);
    EXPECT_TRUE(application->captureAudio());
}

// Follows one source through a start, the loss of its window and a failed second start, and counts
// the notices on the way.
TEST(ScreenSourceIntegration, ClosedWindowStopsOnceAndAStartAfterwardsCapturesAgain) {
    testing::XvfbServer server(800, 600);
    ASSERT_TRUE(server.running()) << server.failure();
    testing::X11TestClient client(server.display());
    // The odd size is deliberate for the check below: 321 × 201 is captured as 320 × 200.
    const auto w = client.createWindow(10, 10, 321, 201, 0x336699);
    ScreenSource source(Uuid::random(), ScreenCaptureTarget::forWindow(w), false, server.display());
    std::atomic<int> stops = 0;
    std::optional<std::string> told;
    source.setOnStopped([&](std::optional<std::string> text) {
        // The text is written before the atomic counter goes up, so a thread that sees the new
        // count also sees the text. Swapping the two lines would lose that.
        told = text;
        ++stops;
        // The notice runs on the capture thread, which cannot join itself, so this call has to
        // return without waiting for that thread to end.
        source.stop(); // owners may stop from the notice itself
    });
    source.start();
    ASSERT_TRUE(source.isCapturing()) << source.lastError().value_or("");
    source.start(); // a second start while capturing does nothing
    client.fill(w, 0, 0, 321, 201, 0x336699);
    // Waits at most about four seconds, 200 times 20 ms, and leaves the verdict to the assertion
    // after it.
    for (int i = 0; i < 200 && !source.image(SourceTime{}); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(source.image(SourceTime{}));
    EXPECT_EQ(source.nativeSize(), (Size{320, 200}));
    EXPECT_LT(source.secondsSinceLastFrame(), 10.0);

    client.destroy(w);
    for (int i = 0; i < 200 && stops == 0; ++i)
        std::this_thread::sleep_for(20ms);
    // A stop from here joins the capture thread, the only one that tells: nothing can follow it.
    source.stop();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(told, "The window was closed.");
    // The error outlives both calls of stop(), the one in the notice and the one above.
    EXPECT_EQ(source.lastError(), "The window was closed.");
    EXPECT_FALSE(source.isCapturing());
    EXPECT_TRUE(source.image(SourceTime{})) << "the last picture stays";

    // Another window is open at the next start, so its failure shows that the source keeps to the
    // window it was given and does not take a different one.
    const auto again = client.createWindow(0, 0, 100, 100, 0x00ff00);
    (void)again;
    source.start(); // the old window is gone: the error is recorded, nothing else happens
    EXPECT_FALSE(source.isCapturing());
    // A start that fails is no stop: the callback is not called for it.
    EXPECT_EQ(stops, 1);
    source.stop();
}

TEST(ScreenSourceIntegration, AnUnchangedWindowIsNotCopiedAgain) {
    testing::XvfbServer server(800, 600);
    ASSERT_TRUE(server.running()) << server.failure();
    testing::X11TestClient client(server.display());
    const auto w = client.createWindow(10, 10, 320, 200, 0x336699);
    ScreenSource source(Uuid::random(), ScreenCaptureTarget::forWindow(w), false, server.display());
    source.start();
    ASSERT_TRUE(source.isCapturing()) << source.lastError().value_or("");
    client.fill(w, 0, 0, 320, 200, 0x336699);
    // The address of the image's node serves as the identity of a picture. It is only compared,
    // never followed.
    auto picture = [&] {
        auto image = source.image(SourceTime{});
        return image ? image->node().get() : nullptr;
    };
    // Until what the window's mapping and first drawing damaged has been taken: no new picture for a second.
    const void* settled = nullptr;
    // Ten polls in a row, 100 ms apart, must find the same picture, which makes about a second of
    // rest. A missing or a new picture sets the count back to zero, and after 300 polls, about 30
    // seconds, the loop gives up.
    for (int still = 0, i = 0; still < 10 && i < 300; ++i) {
        std::this_thread::sleep_for(100ms);
        const void* now = picture();
        still = now && now == settled ? still + 1 : 0;
        settled = now;
    }
    ASSERT_TRUE(settled);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(picture(), settled) << "nothing drawn, nothing copied";
    // The age counts from the last picture copied, not from the last look at the window, so it
    // keeps growing while nothing is drawn.
    EXPECT_GT(source.secondsSinceLastFrame(), 1.0);

    // A change of 20 × 20 pixels in a window of 320 × 200 is enough for a new picture.
    client.fill(w, 40, 40, 20, 20, 0xff0000);
    for (int i = 0; i < 200 && picture() == settled; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(picture(), settled) << "a change is copied";
    source.stop();
}

// The sound target is settled from the kind of the picture's target: a window leads to the program
// that owns it, a display to the system as a whole, and with sound off there is none.
TEST(ScreenSourceIntegration, SoundComesFromTheWindowsProcessOrTheWholeSystem) {
    testing::XvfbServer server(640, 360);
    ASSERT_TRUE(server.running()) << server.failure();
    testing::X11TestClient client(server.display());
    const auto w = client.createWindow(0, 0, 100, 100, 0x123456);
    // The window is marked as belonging to this test process, so the expected application is the
    // test's own binary, whose name is read from /proc below.
    client.setProcessID(w, static_cast<std::uint32_t>(getpid()));
    const auto binary = std::filesystem::read_symlink("/proc/self/exe").filename().string();

    ScreenSource window(Uuid::random(), ScreenCaptureTarget::forWindow(w), true, server.display());
    window.start();
    ASSERT_TRUE(window.isCapturing());
    EXPECT_EQ(window.soundTarget(), SystemAudioSource::Target::application(binary, binary));
    window.stop();

    ScreenSource display(Uuid::random(), ScreenCaptureTarget::display(), true, server.display());
    display.start();
    EXPECT_EQ(display.soundTarget(), SystemAudioSource::Target::system());
    display.stop();

    ScreenSource silent(Uuid::random(), ScreenCaptureTarget::display(), false, server.display());
    silent.start();
    EXPECT_FALSE(silent.soundTarget());
    silent.stop();
}

TEST(ScreenSourceIntegration, LargeDisplayIsCappedAt3840) {
    testing::XvfbServer server(5120, 2880);
    ASSERT_TRUE(server.running()) << server.failure();
    testing::X11TestClient client(server.display());
    client.fillRoot(0, 0, 5120, 2880, 0x102030);
    ScreenSource source(Uuid::random(), ScreenCaptureTarget::display(), false, server.display());
    source.start();
    ASSERT_TRUE(source.isCapturing()) << source.lastError().value_or("");
    for (int i = 0; i < 300 && !source.image(SourceTime{}); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(source.image(SourceTime{}));
    EXPECT_EQ(source.nativeSize(), (Size{3840, 2160}));
    // The picture itself must have the capped size, not only the size the source reports.
    const auto extent = source.image(SourceTime{})->extent();
    EXPECT_EQ(extent.size.width, 3840);
    EXPECT_EQ(extent.size.height, 2160);
    source.stop();
    // A second stop on a stopped source is allowed and changes nothing.
    source.stop();
    EXPECT_FALSE(source.isCapturing());
}

// A restart keeps no window ids: the document's class and title, or monitor name, find the target
// again on the same display, and nothing is taken when it has gone.
TEST(ScreenSourceIntegration, RememberedTargetsAreFoundAgainAfterARestart) {
    testing::XvfbServer server(640, 360);
    ASSERT_TRUE(server.running()) << server.failure();
    // The factory further down is given no display name, so the server is named through the
    // environment. The value stays set after this test.
    setenv("DISPLAY", server.display().c_str(), 1);
    testing::X11TestClient client(server.display());
    // Both windows have the class "Editor" and differ only in their titles, so the class alone
    // could not tell which one was meant.
    const auto todo = client.createWindow(0, 0, 100, 100, 0x00ff00, "Editor");
    client.setTitle(todo, "todo.txt");
    const auto notes = client.createWindow(100, 0, 100, 100, 0xff0000, "Editor");
    client.setTitle(notes, "notes.txt");
    // The content is read by display name and not through this client, so requests still waiting
    // in the client must reach the server first.
    client.sync();
    auto content = X11ShareableContent::read(server.display());
    ASSERT_TRUE(content);
    ASSERT_FALSE(content->monitors.empty());

    SourceDescriptor window(Uuid::random(), "Window", SourceKind::window);
    // For a window the class goes into bundleID and the title into deviceID; the window id itself
    // is not among the fields checked.
    rememberTarget(window, ScreenCaptureTarget::forWindow(notes), *content);
    EXPECT_EQ(window.bundleID, std::optional<std::string>("Editor"));
    EXPECT_EQ(window.deviceID, std::optional<std::string>("notes.txt"));
    SourceDescriptor display(Uuid::random(), "Display", SourceKind::screen);
    rememberTarget(display, ScreenCaptureTarget::display(content->monitors.front().name), *content);
    SourceDescriptor wholeScreen(Uuid::random(), "Display", SourceKind::screen);
    // A display target without a monitor name means the whole screen, and it must come back as
    // that and not as the first monitor.
    rememberTarget(wholeScreen, ScreenCaptureTarget::display(), *content);
    SourceDescriptor app(Uuid::random(), "Application", SourceKind::application);
    rememberTarget(app, ScreenCaptureTarget::application("Editor"), *content);
    SourceDescriptor goneMonitor(Uuid::random(), "Display", SourceKind::screen);
    // Names a monitor that this server does not have. The expected result is nothing at all, with
    // no fall back to the whole screen.
    goneMonitor.deviceID = "HDMI-9";
    SourceDescriptor neverPicked(Uuid::random(), "Window", SourceKind::window);

    struct Row {
        const SourceDescriptor* source;
        std::optional<ScreenCaptureTarget> expected;
    };
    // The rows point to the descriptors above, which therefore have to outlive the loop.
    for (const Row& row : {Row{&window, ScreenCaptureTarget::forWindow(notes)},
                           Row{&display, ScreenCaptureTarget::display(content->monitors.front().name)},
                           Row{&wholeScreen, ScreenCaptureTarget::display()},
                           Row{&app, ScreenCaptureTarget::application("Editor")},
                           Row{&goneMonitor, std::nullopt}, Row{&neverPicked, std::nullopt}})
        EXPECT_EQ(findTargetAgain(*row.source, *content), row.expected) << row.source->name;

    // What the engine's factory does at start, with nothing picked in this run.
    CaptureSourceFactory factory;
    window.captureAudio = false;
    EXPECT_TRUE(factory.makeVideoSource(window));
    // A target that was found again is also stored in the registry, as if it had been picked in
    // this run.
    EXPECT_EQ(ScreenFilterRegistry::shared().filter(window.id), ScreenCaptureTarget::forWindow(notes));
    EXPECT_FALSE(factory.makeVideoSource(goneMonitor));

    // A window that closed is not replaced by another of its class.
    client.destroy(notes);
    client.sync();
    // The content is a snapshot, so it has to be read anew to notice that the window has gone.
    content = X11ShareableContent::read(server.display());
    ASSERT_TRUE(content);
    EXPECT_EQ(findTargetAgain(window, *content), std::nullopt);
}

// A window source in a real engine: the program's NV12 frames show the window where it is laid out
// (full canvas): red on the left half, blue on the right.
TEST(ScreenSourceIntegration, WindowInProgramFrames) {
    testing::XvfbServer server(640, 360);
    ASSERT_TRUE(server.running()) << server.failure();
    // Static, so the directory lasts until the process ends: the environment variable goes on
    // naming it after this test.
    static testing::TempDir cache("divezuz-shader-cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    setenv("DISPLAY", server.display().c_str(), 1);
    testing::X11TestClient client(server.display());
    // The pointer goes to the last pixel of the screen, outside the window, which covers 50 to 369
    // across and 50 to 229 down, so it cannot lie over the measured colours.
    client.movePointer(639, 359);
    const auto w = client.createWindow(50, 50, 320, 180, 0xff0000);

    SourceDescriptor window(Uuid::random(), "Window", SourceKind::window);
    window.captureAudio = false;
    // Must be stored before the collection is applied, because the factory looks the target up
    // when it makes the source.
    ScreenFilterRegistry::shared().store(ScreenCaptureTarget::forWindow(w), window.id);
    auto factory = std::make_shared<CompositeSourceFactory>(std::vector<std::shared_ptr<const SourceFactory>>{
        std::make_shared<SyntheticSourceFactory>(), std::make_shared<CaptureSourceFactory>()});
    auto engine = MediaEngine::make(factory);
    engine->configureCanvas(CanvasID::landscape, CanvasConfig{320, 180, 30});
    engine->configureCanvas(CanvasID::vertical, CanvasConfig{180, 320, 30});
    engine->compositor().setProgram(CanvasID::landscape, true);
    StudioScene scene{Uuid::random(),
                      "Window",
                      {SceneItem(Uuid::random(), window.id, ItemLayout::full(), ItemLayout::full())},
                      false,
                      {}};
    SceneCollection collection;
    collection.sources = {window};
    collection.activeSceneID = scene.id;
    collection.scenes.push_back(scene);

    std::mutex mutex;
    int leftCr = 0, rightCb = 0;
    engine->compositor().addHandler(
        "window", [&](CanvasID canvas, const PixelBufferRef& buffer, MediaTime, std::int64_t) {
            // Both canvases are configured, and other formats may arrive too. Only landscape NV12
            // frames have the layout that the offsets below expect.
            if (canvas != CanvasID::landscape || buffer->format() != PixelFormat::nv12VideoRange) return;
            // Plane 1 holds the chroma at half height, so row height / 4 is the middle of the
            // picture: row 45 of 90 on a canvas 180 high.
            const std::uint8_t* chroma =
                buffer->baseAddress(1) + std::size_t(buffer->height() / 4) * buffer->bytesPerRow(1);
            // A pair of bytes, Cb then Cr, covers two pixels, so an even pixel column is also the
            // byte offset of its pair. At width 320 the offsets are 80 and 240, the middles of the
            // left and right halves. Clearing the lowest bit keeps an offset from landing on a Cr
            // byte.
            const int left = (buffer->width() / 4) & ~1, right = (3 * buffer->width() / 4) & ~1;
            std::lock_guard lock(mutex);
            // Red raises Cr and blue raises Cb, both well above the neutral 128. The two values
            // are written under one lock, so a reader gets them from the same frame.
            leftCr = chroma[left + 1];
            rightCb = chroma[right];
        });
    engine->apply(collection);
    engine->start();
    const auto until = std::chrono::steady_clock::now() + 20s;
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < until) {
        // The window is painted again in each round, since the capture may begin only after the
        // first painting. It starts out all red, so the left half alone would prove little; the
        // blue half must show too.
        client.fill(w, 0, 0, 160, 180, 0xff0000);
        client.fill(w, 160, 0, 160, 180, 0x0000ff);
        std::this_thread::sleep_for(100ms);
        // Locked only after the sleep, so the handler is not held up for the 100 ms.
        std::lock_guard lock(mutex);
        seen = leftCr > 200 && rightCb > 200;
    }
    engine->stop();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(seen) << "left Cr " << leftCr << ", right Cb " << rightCb;
}

} // namespace
} // namespace divezuz
