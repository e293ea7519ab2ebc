/*
 * Exercises the engine from the outside: settings and lookups, building sources out of
 * descriptors, stinger loading, and a whole run from canvas to encoded file. The smaller tests
 * never start the engine; they call apply() with a scene collection and then look sources up by
 * descriptor id. The integration test registers a frame handler before start(), pipes landscape
 * frames into ffmpeg, swaps the scene while running, and then checks both the MP4 and a snapshot.
 * Callbacks run on other threads and capture test locals by reference, so a mutex guards what they
 * share, and they must be finished before those locals go away.
 */
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "platform/hostclock/HostClock.h"
#include "VavirAzozuzOda/sources/SlideshowSource.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "VavirAzozuzOda/sources/TestPatternSource.h"
#include "VavirAzozuzOda/sources/TextSource.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>

namespace divezuz {
namespace {

std::shared_ptr<MediaEngine> makeEngine() {
    return MediaEngine::make(std::make_shared<SyntheticSourceFactory>(), RenderClock::host(),
                             ImageContext::Renderer::cpu);
}

TEST(MediaEngine, ConstructionSettingsAndLookups) {
    auto engine = makeEngine();
    // A fresh engine already carries the stinger audio source in its mixer, before any collection
    // is applied.
    EXPECT_EQ(engine->mixer().sourceIDs(), std::set<Uuid>{StingerAudioSource::sourceID()});
    // The setting is clamped to 0 through 2 seconds rather than rejected: 5 reads back as 2, and
    // -1 as 0.
    engine->setTransitionSeconds(5);
    EXPECT_EQ(engine->transitionSeconds(), 2);
    engine->setTransitionSeconds(-1);
    EXPECT_EQ(engine->transitionSeconds(), 0);
    EXPECT_FALSE(engine->videoSource(Uuid::random()));
    EXPECT_FALSE(engine->audioSource(Uuid::random()));
    engine->configureCanvas(CanvasID::landscape, CanvasConfig{640, 360, 30});
    EXPECT_EQ(engine->compositor().canvas(CanvasID::landscape), (CanvasConfig{640, 360, 30}));
    // Exact equality holds only if the origin is converted from the same tick reading; a second
    // look at the clock would differ.
    EXPECT_EQ(engine->origin(), HostClock::mediaTime(engine->originTicks()));
}

TEST(MediaEngine, FactoryBuildsEveryGeneratedKind) {
    auto engine = makeEngine();
    SourceDescriptor pattern(Uuid::random(), "Pattern", SourceKind::testPattern);
    SourceDescriptor text(Uuid::random(), "Lower third", SourceKind::text);
    SourceDescriptor show(Uuid::random(), "Show", SourceKind::slideshow);
    // A copy that differs only in its id, so the unequal seeds expected below can't come from the
    // name, kind or settings.
    SourceDescriptor show2 = show;
    show2.id = Uuid::random();
    SceneCollection collection;
    collection.sources = {pattern, text, show, show2};
    engine->apply(collection);
    EXPECT_TRUE(std::dynamic_pointer_cast<TestPatternSource>(engine->videoSource(pattern.id)));
    EXPECT_TRUE(engine->audioSource(pattern.id)) << "the pattern's beep";
    auto title = std::dynamic_pointer_cast<TextSource>(engine->videoSource(text.id));
    ASSERT_TRUE(title);
    // No text style was given, so the descriptor's name becomes the text.
    EXPECT_EQ(title->currentText(), "Lower third");
    EXPECT_EQ(title->scale(), 2);
    auto a = std::dynamic_pointer_cast<SlideshowSource>(engine->videoSource(show.id));
    auto b = std::dynamic_pointer_cast<SlideshowSource>(engine->videoSource(show2.id));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->seed(), b->seed()) << "every show gets a seed of its own";
    EXPECT_EQ(a->nativeSize(), (Size{1920, 1080}));
}

TEST(MediaEngine, FilesThatAreNotRegularNeverHangApply) {
    testing::TempDir dir;
    auto fifo = dir.path() / "picture.png";
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // forever and apply() would never return.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto engine = makeEngine();
    SourceDescriptor image(Uuid::random(), "Image", SourceKind::image, {}, fifo.string());
    // Reading /dev/zero never reaches an end, so a loader that reads until end of file would not
    // finish.
    SourceDescriptor device(Uuid::random(), "Device", SourceKind::image, {}, std::string("/dev/zero"));
    TextStyle style("", 20, "#FFFFFF");
    style.readFromFile = true;
    style.file = FileRef{fifo.string(), std::nullopt};
    SourceDescriptor text(Uuid::random(), "From FIFO", SourceKind::text, {}, {}, style);
    SceneCollection collection;
    collection.sources = {image, device, text};
    engine->apply(collection);
    ASSERT_TRUE(engine->videoSource(image.id));
    // The unreadable image still gets a source, which reports a 16 × 16 placeholder size.
    EXPECT_EQ(engine->videoSource(image.id)->nativeSize(), (Size{16, 16}));
    EXPECT_FALSE(engine->videoSource(device.id)->image(SourceTime{}));
    EXPECT_EQ(std::dynamic_pointer_cast<TextSource>(engine->videoSource(text.id))->currentText(),
              "File not found");
}

TEST(MediaEngine, StingerListsNeverGoBackwards) {
    PublishedStingers published;
    auto stinger = std::make_shared<const PreparedStinger>(PreparedStinger{1.5, nullptr, nullptr});
    // The first argument is a sequence number: 2 is accepted, the later call with 1 is refused and
    // leaves the list as it was, and 3 replaces it.
    EXPECT_TRUE(published.publish(2, {{"/b.mov", stinger}}));
    // A list taken before the load finished, handed over after it: refused.
    EXPECT_FALSE(published.publish(1, {}));
    EXPECT_EQ(published.current().size(), 1u);
    EXPECT_TRUE(published.publish(3, {}));
    EXPECT_TRUE(published.current().empty());
}

TEST(MediaEngine, StingersLoadOnceAndAreReleasedWhenUnlisted) {
    auto engine = makeEngine();
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> loads{0};
    // Stands in for the real loader and blocks until the test lets it go. If apply() ran it on the
    // calling thread, the test would hang at the first apply().
    engine->setStingerPrepare([&](const std::filesystem::path&) -> std::shared_ptr<const PreparedStinger> {
        ++loads;
        std::unique_lock lock(mutex);
        // The predicate covers a release that came before the wait began, as well as spurious
        // wakeups.
        cv.wait(lock, [&] { return release; });
        return std::make_shared<const PreparedStinger>(PreparedStinger{2.5, nullptr, nullptr});
    });
    TransitionSpec spec;
    spec.kind = TransitionKind::stinger;
    spec.stinger = FileRef{"/stingers/whoosh.mov", std::nullopt};
    SceneCollection collection;
    collection.transitions.current = spec;
    // The same file arrives twice, as the collection's current transition and as the second
    // argument, yet must start a single load.
    engine->apply(collection, spec);
    EXPECT_FALSE(engine->stingerDuration(*spec.stinger)) << "still loading";
    // The stinger leaves the list before its load ends: the load still stores its player.
    engine->apply(SceneCollection{});
    {
        // Setting the flag under the mutex prevents a lost wakeup: otherwise the loader could test
        // it, see false, and miss the notify before it sleeps.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    engine->waitForStingerLoads();
    EXPECT_EQ(loads, 1) << "listed twice, loaded once";
    EXPECT_EQ(engine->stingerDuration(*spec.stinger), 2.5);
    EXPECT_EQ(engine->stingers().size(), 1u) << "the finished load's list is the newest";
    // With no load pending any more, applying a collection that doesn't list the stinger drops it.
    engine->apply(SceneCollection{});
    EXPECT_FALSE(engine->stingerDuration(*spec.stinger));
    EXPECT_TRUE(engine->stingers().empty());
}

/// Straight-alpha PNG written by the ffmpeg tool.
void writePng(const Bitmap& bitmap, const std::filesystem::path& out) {
    testing::TempDir dir;
    auto raw = dir.path() / "snapshot.rgba";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // ffmpeg opens the file.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap.pixels.data()), std::streamsize(bitmap.pixels.size()));
    // Raw pixels carry no header, so the format and size must be given ahead of the input.
    auto result = testing::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height), "-i",
                                raw.string(), out.string()});
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

SceneCollection titleAndSlides(const std::filesystem::path& dir) {
    for (auto [name, colour] : {std::pair{"1-orange.png", "orange"}, std::pair{"2-teal.png", "teal"}}) {
        auto made = testing::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  std::string("color=c=") + colour + ":s=640x360", "-frames:v", "1",
                                  (dir / name).string()});
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(made.exitCode, 0) << made.output;
    }
    SceneCollection collection;
    SourceDescriptor show(Uuid::random(), "Slides", SourceKind::slideshow);
    SlideshowSettings settings({}, FileRef{dir.string(), std::nullopt});
    // Short enough to show within the test: the last 30 frames at 30 a second last about one
    // second, or two intervals.
    settings.intervalSeconds = 0.5;
    settings.transitionSeconds = 0.2;
    settings.width = 640;
    settings.height = 360;
    show.slideshow = settings;
    TextStyle style("Divezuz live", 36, "#FFFFFF", std::string("#000000B0"));
    style.outlineWidth = 2;
    style.shadow = TextShadow{};
    SourceDescriptor title(Uuid::random(), "Title", SourceKind::text, {}, {}, style);
    StudioScene scene;
    scene.id = Uuid::random();
    scene.name = "Show";
    ItemLayout full = ItemLayout::full();
    ItemLayout lower = ItemLayout::full();
    // Fractions of the canvas: the title spans 0.05 to 0.55 across and 0.75 to 0.93 along y, so on
    // a 320 × 180 canvas its box is 160 × 32.4 pixels.
    lower.x = 0.05;
    lower.y = 0.75;
    lower.width = 0.5;
    lower.height = 0.18;
    lower.fit = BoundsType::fit;
    scene.items = {SceneItem(Uuid::random(), show.id, full, full),
                   SceneItem(Uuid::random(), title.id, lower, lower)};
    collection.sources = {show, title};
    collection.scenes = {scene};
    collection.activeSceneID = scene.id;
    return collection;
}

TEST(MediaEngineIntegration, TestSignalAndShowToMP4AndSnapshot) {
    if (!testing::haveProgram("ffmpeg") || !testing::haveProgram("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
    testing::TempDir dir;
    auto engine = MediaEngine::make(std::make_shared<SyntheticSourceFactory>(), RenderClock::host(),
                                    ImageContext::Renderer::cpu);
    const int width = 320, height = 180, fps = 30;
    engine->configureCanvas(CanvasID::landscape, CanvasConfig{width, height, fps});
    engine->configureCanvas(CanvasID::vertical, CanvasConfig{180, 320, fps});
    // An output asks for program frames of the landscape canvas.
    engine->compositor().setProgram(CanvasID::landscape, true);
    engine->apply(SceneCollection::testSignal(true));

    auto mp4 = dir.path() / "program.mp4";
    // Giving the rate before the input times frames by count, not arrival, so 60 frames make 2 s
    // however slowly they come. The quotes are for the shell that popen() starts.
    std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s " + std::to_string(width) + "x" +
                          std::to_string(height) + " -r " + std::to_string(fps) +
                          " -i - -c:v mpeg4 -q:v 5 '" + mp4.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_TRUE(pipe);
    std::mutex mutex;
    std::condition_variable cv;
    int written = 0;
    engine->compositor().addHandler(
        "mp4", [&](CanvasID canvas, const PixelBufferRef& buffer, MediaTime, std::int64_t) {
            // ffmpeg cuts the raw stream into frames by byte count alone, so one buffer of another
            // size or format would shift every frame after it. The vertical canvas is filtered out
            // here too.
            if (canvas != CanvasID::landscape || buffer->width() != width || buffer->height() != height ||
                buffer->format() != PixelFormat::nv12VideoRange)
                return;
            std::lock_guard lock(mutex);
            // Frames may keep coming until the handler is removed; the cap keeps the file at
            // exactly 60.
            if (written >= 60) return;
            // NV12 has a full-height luma plane and a half-height plane of interleaved chroma,
            // both 320 bytes wide here: 57,600 + 28,800 = 86,400 bytes a frame. Rows are written
            // one by one because the stride may be wider than the picture.
            for (int plane = 0; plane < 2; ++plane)
                for (int row = 0; row < buffer->planeHeight(plane); ++row)
                    std::fwrite(buffer->baseAddress(plane) + std::size_t(row) * buffer->bytesPerRow(plane), 1,
                                std::size_t(width), pipe);
            ++written;
            cv.notify_all();
        });
    engine->start();
    {
        std::unique_lock lock(mutex);
        // Half of the frames show the test signal, then the title and slideshow scene takes over.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return written >= 30; });
    }
    auto show = titleAndSlides(dir.path());
    engine->apply(show);
    {
        std::unique_lock lock(mutex);
        // The result isn't checked; a timeout shows up below as fewer than 60 frames written.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return written >= 60; });
    }
    // The handler writes to the pipe, so it has to go before the pipe is closed.
    engine->compositor().removeHandler("mp4");
    // pclose() ends ffmpeg's input and waits for it to exit, so the MP4 is complete before ffprobe
    // reads it.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(written, 60);

    auto probe =
        testing::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                      "stream=width,height,nb_read_frames", "-of", "csv=p=0", mp4.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("320,180,60"), std::string::npos) << probe.output;

    // The slideshow needs its first picture decoded before the snapshot shows it.
    for (const auto& descriptor : show.sources)
        if (auto slides = std::dynamic_pointer_cast<SlideshowSource>(engine->videoSource(descriptor.id)))
            slides->preloadNow();
    auto snapshot = engine->compositor().snapshot(CanvasID::landscape);
    engine->stop();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->width, width);
    // Setting this variable keeps a copy for viewing; the check below uses the one in the
    // temporary directory.
    if (const char* out = std::getenv("DIVEZUZ_SNAPSHOT_PNG")) writePng(*snapshot, out);
    writePng(*snapshot, dir.path() / "snapshot.png");
    auto readBack = decodeStillImage(dir.path() / "snapshot.png");
    ASSERT_TRUE(readBack);
    // Top-left quarter: a slide (orange or teal), not black.
    const std::uint8_t* slide = readBack->pixel(40, 40);
    // Black sums to 0, while orange (255, 165, 0) gives 420 and teal (0, 128, 128) gives 256, so
    // 150 leaves room for a crossfade or rounding.
    EXPECT_GT(int(slide[0]) + slide[1] + slide[2], 150);
}

} // namespace
} // namespace divezuz
