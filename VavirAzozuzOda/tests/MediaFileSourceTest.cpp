#include "VavirAzozuzOda/sources/MediaFileSource.h"
#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "VavirAzozuzOda/sources/FileAccess.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/ImageRecipe.h"
#include "platform/image/PixelBuffer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Clips made by ffmpeg once per test run: a white frame and a 1 kHz beep at 1.0 s of 3 s.
class MediaFiles {
public:
    static MediaFiles& get() {
        static MediaFiles files;
        return files;
    }
    fs::path clip, shortAudio, videoOnly, mp3;

private:
    MediaFiles() {
        const std::string video = "color=black:s=640x360:r=30:d=3,format=yuv420p,"
                                  "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(n\\,30)'";
        auto beep = [](double seconds) {
            return fmt::format("aevalsrc='if(between(t\\,1\\,1.05)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d={}",
                               seconds);
        };
        auto make = [&](const fs::path& out, std::vector<std::string> args) {
            std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
            argv.insert(argv.end(), args.begin(), args.end());
            argv.push_back(out.string());
            auto r = testing::run(argv);
            EXPECT_EQ(r.exitCode, 0) << r.output;
        };
        clip = dir_ / "clip.mp4";
        shortAudio = dir_ / "short-audio.mp4";
        videoOnly = dir_ / "video-only.mp4";
        mp3 = dir_ / "mono.mp3";
        make(clip, {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", beep(3), "-c:v", "libx264", "-preset",
                    "veryfast", "-g", "30", "-c:a", "aac", "-shortest"});
        make(shortAudio, {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", beep(2.5), "-c:v", "libx264",
                          "-preset", "veryfast", "-g", "30", "-c:a", "aac"});
        make(videoOnly, {"-f", "lavfi", "-i", video, "-c:v", "libx264", "-preset", "veryfast", "-g", "30"});
        make(mp3, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "1", "-c:a",
                   "libmp3lame"});
    }
    testing::TempDir dir_{"divezuz-media"};
};

bool isWhite(const std::optional<Image>& image) {
    if (!image || !image->node() || !image->node()->pixelBuffer) return false;
    const PixelBuffer& b = *image->node()->pixelBuffer->buffer;
    return b.baseAddress(0)[std::size_t(b.height() / 2) * b.bytesPerRow(0) + std::size_t(b.width() / 2)] >
           200;
}

struct Observed {
    std::vector<double> flashes; // host seconds after start() when the flash was first seen
    std::vector<double> beeps;   // host seconds after start() of each beep onset in the ring
};

// Polls pictures at 60 Hz and scans the ring as it fills, for `seconds`.
Observed watch(MediaFileSource& source, double seconds) {
    Observed seen;
    const double start = HostClock::seconds(source.startTicks());
    bool wasWhite = false;
    std::int64_t scanned = -1;
    std::int64_t lastLoud = -1'000'000'000;
    std::vector<float> chunk;
    auto next = HostClock::now();
    const auto until = source.startTicks() + HostClock::ticks(seconds);
    while (HostClock::now() < until) {
        const bool white = isWhite(source.image(SourceTime{}));
        if (white && !wasWhite) seen.flashes.push_back(HostClock::seconds(HostClock::now()) - start);
        wasWhite = white;
        // Only what is already due can be judged final; the writer may still be ahead.
        auto& ring = source.ringSource().ring();
        const auto [from, to] = ring.range();
        const std::int64_t now = std::llround(HostClock::seconds(HostClock::now()) * 48'000);
        if (scanned < from) scanned = from;
        const std::int64_t upTo = std::min(to, now);
        if (upTo > scanned) {
            chunk.assign(2 * std::size_t(upTo - scanned), 0);
            ring.read(chunk.data(), upTo - scanned, scanned);
            for (std::int64_t i = 0; i < upTo - scanned; ++i)
                if (std::fabs(chunk[2 * std::size_t(i)]) > 0.05f) {
                    const std::int64_t at = scanned + i;
                    if (at - lastLoud > 24'000) seen.beeps.push_back(double(at) / 48'000 - start);
                    lastLoud = at;
                }
            scanned = upTo;
        }
        next += HostClock::ticksPerSecond / 60;
        HostClock::waitUntil(next);
    }
    return seen;
}

TEST(MediaFileSourceReader, SleepsOnlyWhenFarAhead) {
    EXPECT_DOUBLE_EQ(MediaFileSource::readerSleepSeconds(1.0), 0.7);
    EXPECT_DOUBLE_EQ(MediaFileSource::readerSleepSeconds(0.4), 0.0);
    EXPECT_NEAR(MediaFileSource::readerSleepSeconds(0.41), 0.11, 1e-12);
    EXPECT_DOUBLE_EQ(MediaFileSource::readerSleepSeconds(-2), 0.0);
}

TEST(FileAccess, PathsStandInForBookmarks) {
    EXPECT_EQ(FileAccess::resolve(FileRef("/videos/a.mp4", Bytes{1, 2, 3})), fs::path("/videos/a.mp4"));
    EXPECT_EQ(FileAccess::resolve(FileRef("", Bytes{1, 2, 3})), std::nullopt);
    EXPECT_EQ(FileAccess::resolve(FileRef("/videos/a.mp4")), fs::path("/videos/a.mp4"));
    EXPECT_EQ(FileAccess::resolve(Bytes{1, 2, 3}), std::nullopt);
    int ran = 0;
    EXPECT_EQ(FileAccess::withAccess("/nowhere", [&] { return ++ran; }), 1);
    FileAccess::setResolver([](const FileRef&) { return fs::path("/elsewhere"); });
    EXPECT_EQ(FileAccess::resolve(FileRef("/videos/a.mp4")), fs::path("/elsewhere"));
    FileAccess::setResolver({});
}

TEST(CaptureSourceFactory, MediaFileRow) {
    CaptureSourceFactory factory;
    SourceDescriptor d;
    d.id = Uuid::random();
    d.kind = SourceKind::mediaFile;
    EXPECT_FALSE(factory.makeVideoSource(d)); // neither bookmark nor path
    d.bookmark = Bytes{1, 2, 3};
    EXPECT_FALSE(factory.makeVideoSource(d)); // a bookmark alone never resolves here
    d.path = "/videos/clip.mp4";
    auto source = std::dynamic_pointer_cast<MediaFileSource>(factory.makeVideoSource(d));
    ASSERT_TRUE(source); // the path counts even with bookmark bytes stored beside it
    EXPECT_EQ(source->path(), fs::path("/videos/clip.mp4"));
    EXPECT_EQ(source->id(), d.id);
    EXPECT_FALSE(factory.makeAudioSource(d)); // its sound comes from the same object
}

/// Threads of media-file sources, counting those just made that have not named themselves yet and so
/// still carry the name of the thread that made them (this one).
int mediaFileThreads() {
    const auto self = std::to_string(::gettid());
    std::string mine;
    std::getline(std::ifstream("/proc/self/task/" + self + "/comm"), mine);
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == mine || name == shortThreadName("rurezov.mediafile.video") ||
            name == shortThreadName("rurezov.mediafile.audio"))
            ++count;
    }
    return count;
}

// Each file shows nothing, and the source says why in a sentence naming it. The cut-off recording is
// a real clip whose index (moov), written last, is missing.
TEST(MediaFileSource, NothingToShowWithoutAPlayableFile) {
    testing::TempDir dir;
    testing::writeFile(dir / "not-a-video.mp4", "hello");
    testing::writeFile(dir / "empty.mp4", "");
    ASSERT_EQ(::mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    const std::string whole = testing::readFile(MediaFiles::get().clip);
    const auto moov = whole.find("moov");
    ASSERT_NE(moov, std::string::npos);
    testing::writeFile(dir / "cut-off.mp4", whole.substr(0, moov - 4));
    const std::string damaged =
        "it is damaged or not a media file (an MP4 or MOV cut off before its end has no index).";
    struct Case {
        fs::path path;
        std::string says;
    };
    for (const auto& [path, says] : {
             Case{dir / "missing.mp4", "“missing.mp4” can’t be played: No such file or directory."},
             Case{dir / "empty.mp4", "“empty.mp4” can’t be played: it is empty (0 bytes)."},
             Case{dir / "cut-off.mp4", "“cut-off.mp4” can’t be played: " + damaged},
             Case{dir / "not-a-video.mp4", "“not-a-video.mp4” can’t be played: " + damaged},
             Case{dir / "fifo.mp4", "“fifo.mp4” can’t be played: it is not a regular file."},
             Case{fs::path("/dev/zero"), "“zero” can’t be played: it is not a regular file."},
             Case{fs::path("concat:" + (dir / "not-a-video.mp4").string()),
                  "“not-a-video.mp4” can’t be played: No such file or directory."},
         }) {
        MediaFileSource source(Uuid::random(), path);
        EXPECT_FALSE(source.image(SourceTime{}));
        const int threads = mediaFileThreads();
        source.start();
        // Both threads give up on the file and end, having shown nothing.
        for (int i = 0; i < 3000 && mediaFileThreads() > threads; ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(mediaFileThreads(), threads) << path;
        EXPECT_FALSE(source.image(SourceTime{})) << path;
        EXPECT_EQ(source.nativeSize(), Size(1920, 1080)) << path;
        EXPECT_EQ(source.problem(), says);
        const auto before = std::chrono::steady_clock::now();
        source.stop(); // a FIFO or device never held a thread
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << path;
        float block[2 * 256] = {};
        EXPECT_FALSE(source.render(256, HostClock::nowMediaTime(), MediaTime::zero(), block));
    }
}

class MediaFileLoopsIntegration : public ::testing::TestWithParam<bool> {};

// Over 10 s the flash and the beep come back every 3 s at 1 + 3k s after start(), together, for
// a clip whose sound is as long as its pictures and for one whose sound is 0.5 s short.
TEST_P(MediaFileLoopsIntegration, FlashAndBeepStayTogetherInEveryLoop) {
    const fs::path file = GetParam() ? MediaFiles::get().shortAudio : MediaFiles::get().clip;
    MediaFileSource source(Uuid::random(), file);
    EXPECT_EQ(source.nativeSize(), Size(1920, 1080));
    source.start();
    const auto seen = watch(source, 10.3);
    source.stop();
    EXPECT_EQ(source.nativeSize(), Size(640, 360));
    EXPECT_NEAR(source.loopSeconds(), 3.0, 0.05);
    ASSERT_EQ(seen.flashes.size(), 4u)
        << ::testing::PrintToString(seen.flashes) << " beeps " << ::testing::PrintToString(seen.beeps);
    ASSERT_EQ(seen.beeps.size(), 4u) << ::testing::PrintToString(seen.flashes) << " beeps "
                                     << ::testing::PrintToString(seen.beeps);
    const double frame = 1.0 / 30;
    for (std::size_t k = 0; k < 4; ++k) {
        const double expected = 1.0 + 3.0 * double(k);
        EXPECT_NEAR(seen.beeps[k], expected, frame) << "loop " << k;
        // Seen by a 60 Hz poll: up to one poll late on top of a frame.
        EXPECT_NEAR(seen.flashes[k], expected, frame + 1.0 / 60) << "loop " << k;
        EXPECT_NEAR(seen.flashes[k], seen.beeps[k], frame + 1.0 / 60) << "loop " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, MediaFileLoopsIntegration, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "AudioHalfASecondShort" : "FullLengthAudio";
                         });

/// Polls `done` until it holds; false after a limit that only a hang reaches.
bool waitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Every picture the source queues is seen, so a busy machine that shows some of them late changes nothing:
// the flash is queued due 1 s into a pass, and again in a later pass. A pass whose flash came too late to
// be shown at all is skipped by the source, so the wait is for flashes of two passes, whichever they are.
TEST(MediaFileSourceIntegration, VideoOnlyLoopsPicturesAndLeavesTheMixerMissing) {
    MediaFileSource source(Uuid::random(), MediaFiles::get().videoOnly);
    std::mutex lock;
    std::vector<std::uint64_t> flashes; // due ticks of the white pictures queued
    source.setOnPictureQueuedForTesting([&](const Image& picture, std::uint64_t due) {
        if (!isWhite(picture)) return;
        std::lock_guard guard(lock);
        flashes.push_back(due);
    });
    source.start();
    waitUntil([&] {
        std::lock_guard guard(lock);
        return flashes.size() >= 2;
    });
    float block[2 * 256] = {};
    EXPECT_FALSE(source.render(256, HostClock::nowMediaTime(), MediaTime::zero(), block));
    source.stop();
    EXPECT_NEAR(source.loopSeconds(), 3.0, 0.05);
    ASSERT_GE(flashes.size(), 2u);
    std::set<std::int64_t> passes;
    for (const std::uint64_t due : flashes) {
        const double at = HostClock::seconds(due - source.startTicks());
        const auto pass = std::llround((at - 1.0) / source.loopSeconds());
        EXPECT_TRUE(passes.insert(pass).second) << "one flash a pass, at " << at << " s";
        EXPECT_NEAR(at, 1.0 + double(pass) * source.loopSeconds(), 0.5 / 30) << "its frame, not a neighbour";
    }
    EXPECT_GE(source.ringSource().underruns(), 1);
}

/// The 48 kHz position of a host-clock tick, as the ring addresses its frames.
std::int64_t ringPosition(std::uint64_t ticks) {
    return std::llround(HostClock::seconds(ticks) * 48'000);
}

/// The bytes under a picture the source handed out, whatever placed them.
const PixelBuffer* bufferOf(const std::optional<Image>& image) {
    const image_detail::Node* node = image ? image->node().get() : nullptr;
    while (node && !node->pixelBuffer && !node->inputs.empty())
        node = node->inputs[0].get();
    return node && node->pixelBuffer ? node->pixelBuffer->buffer.get() : nullptr;
}

TEST(MediaFileSource, ConvertsAtTheSizeDrawnOnlyWellBelowItsOwn) {
    struct Case {
        int width, height;
        ShownScale::Fraction shown;
        Size converted;
    } cases[] = {
        {1280, 720, {0.32, 0.32}, {410, 232}}, // 409.6 × 230.4 drawn, rounded up to even sides
        {1280, 720, {0.5, 0.5}, {640, 360}},
        {1280, 720, {0.5, 0.51}, {1280, 720}}, // one side above half: read whole, as drawn
        {1280, 720, {1, 1}, {1280, 720}},
        {640, 360, {0.001, 0.001}, {2, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaFileSource::convertedSize(c.width, c.height, c.shown), c.converted)
            << c.shown.across << " × " << c.shown.up;
}

// A clip every use draws at a quarter is converted at that size and still spans the file's size, where
// items fit and crop it; drawn whole again, its next pictures are whole.
TEST(MediaFileSourceIntegration, AClipDrawnSmallIsConvertedAtTheSizeDrawn) {
    MediaFileSource source(Uuid::random(), MediaFiles::get().videoOnly);
    source.start();
    auto convertedTo = [&](double fraction, int width, int height) {
        std::optional<Image> picture;
        const bool reached = waitUntil([&] {
            picture = source.image(SourceTime{});
            if (picture) source.shownAt(fraction, fraction);
            const PixelBuffer* b = bufferOf(picture);
            return b && b->width() == width && b->height() == height;
        });
        EXPECT_TRUE(reached) << "never converted at " << width << " × " << height;
        if (!reached) return;
        const Rect e = picture->extent();
        EXPECT_NEAR(e.width(), 640, 1e-6);
        EXPECT_NEAR(e.height(), 360, 1e-6);
        EXPECT_EQ(source.nativeSize(), (Size{640, 360}));
    };
    convertedTo(0.25, 160, 90);
    // The flash still shows, read from the smaller pictures.
    EXPECT_TRUE(waitUntil([&] {
        const auto picture = source.image(SourceTime{});
        source.shownAt(0.25, 0.25);
        const PixelBuffer* b = bufferOf(picture);
        return b && b->width() == 160 &&
               b->baseAddress(
                   0)[std::size_t(b->height() / 2) * b->bytesPerRow(0) + std::size_t(b->width() / 2)] > 200;
    }));
    convertedTo(1, 640, 360);
    source.stop();
}

TEST(MediaFileSourceIntegration, MonoMp3KeepsItsTone) {
    MediaFileSource source(Uuid::random(), MediaFiles::get().mp3);
    source.start();
    // The half second before the host clock, once that lies a second or more into the sound and the
    // ring holds all of it.
    ASSERT_TRUE(waitUntil([&] { return source.startTicks() > 0; }));
    const std::int64_t start = ringPosition(source.startTicks());
    std::vector<float> heard(2 * 24'000);
    std::int64_t copied = 0;
    waitUntil([&] {
        const std::int64_t now = ringPosition(HostClock::now());
        if (now - 24'000 < start + 48'000) return false;
        copied = source.ringSource().ring().read(heard.data(), 24'000, now - 24'000);
        return copied == 24'000;
    });
    EXPECT_EQ(copied, 24'000);
    source.stop();
    int crossings = 0;
    for (std::size_t i = 1; i < 24'000; ++i)
        if (heard[2 * (i - 1)] < 0 && heard[2 * i] >= 0) ++crossings;
    EXPECT_NEAR(crossings, 220, 2);      // 440 Hz over half a second
    EXPECT_EQ(heard[1000], heard[1001]); // mono reaches both sides alike
}

// start() twice keeps one reader; quick stop/start cycles never leave two writers on the ring.
TEST(MediaFileSourceIntegration, RestartsKeepOneWriter) {
    MediaFileSource source(Uuid::random(), MediaFiles::get().clip);
    for (int i = 0; i < 10; ++i) {
        source.start();
        source.start();
        std::this_thread::sleep_for(20ms);
        source.stop();
    }
    source.start();
    source.start();
    // Two seconds of sound written to settle, then two more in which a second writer would re-anchor
    // over and over.
    const auto written = [&](std::int64_t from, double seconds) {
        return waitUntil(
            [&] { return source.ringSource().ring().end() >= from + std::llround(seconds * 48'000); });
    };
    ASSERT_TRUE(waitUntil([&] { return source.startTicks() > 0; }));
    ASSERT_TRUE(written(ringPosition(source.startTicks()), 2));
    const int resyncs = source.ringSource().drops();
    ASSERT_TRUE(written(source.ringSource().ring().end(), 2));
    EXPECT_EQ(source.ringSource().drops(), resyncs);
    source.stop();
    source.stop();
}

} // namespace
} // namespace divezuz

namespace divezuz {
namespace {

// A media-file source in a real engine: the flash in the program's NV12 frames and the beep on
// track 1 land within a frame of each other, loop after loop.
TEST(MediaFileSourceIntegration, FlashInProgramFramesAndBeepOnTrackOneTogether) {
    static testing::TempDir cache("divezuz-shader-cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    auto factory = std::make_shared<CompositeSourceFactory>(std::vector<std::shared_ptr<const SourceFactory>>{
        std::make_shared<SyntheticSourceFactory>(), std::make_shared<CaptureSourceFactory>()});
    auto engine = MediaEngine::make(factory);
    engine->configureCanvas(CanvasID::landscape, CanvasConfig{320, 180, 30});
    engine->configureCanvas(CanvasID::vertical, CanvasConfig{180, 320, 30});
    engine->compositor().setProgram(CanvasID::landscape, true);

    SourceDescriptor clip(Uuid::random(), "Clip", SourceKind::mediaFile);
    clip.path = MediaFiles::get().clip.string();
    StudioScene scene{Uuid::random(),
                      "Clip",
                      {SceneItem(Uuid::random(), clip.id, ItemLayout::full(), ItemLayout::full())},
                      false,
                      {}};
    SceneCollection collection;
    collection.sources = {clip};
    collection.activeSceneID = scene.id;
    collection.scenes.push_back(scene);

    std::mutex mutex;
    std::vector<double> flashes;
    bool wasWhite = false;
    engine->compositor().addHandler("flash", [&](CanvasID canvas, const PixelBufferRef& buffer, MediaTime pts,
                                                 std::int64_t) {
        if (canvas != CanvasID::landscape || buffer->format() != PixelFormat::nv12VideoRange) return;
        const bool white = buffer->baseAddress(0)[std::size_t(buffer->height() / 2) * buffer->bytesPerRow(0) +
                                                  std::size_t(buffer->width() / 2)] > 200;
        std::lock_guard lock(mutex);
        if (white && !wasWhite) flashes.push_back(pts.seconds());
        wasWhite = white;
    });
    engine->apply(collection);
    engine->start();
    ASSERT_TRUE(engine->audioSource(clip.id));
    EXPECT_EQ(engine->audioSource(clip.id).get(),
              dynamic_cast<AudioSource*>(engine->videoSource(clip.id).get()));

    AudioTrackReader reader(engine->mixer().trackRing(1));
    std::vector<float> scratch(2 * 1024);
    std::vector<double> beeps;
    double lastLoud = -100;
    // Watched until two loops' flashes and their beeps have come, however long the engine's start takes.
    const auto seenTwoLoops = [&] {
        std::lock_guard lock(mutex);
        return flashes.size() >= 2 && beeps.size() >= 2 && beeps.back() > flashes[1] - 0.5;
    };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!seenTwoLoops() && std::chrono::steady_clock::now() < until) {
        reader.drain(1024, scratch.data(), [&](const float* samples, std::int64_t position) {
            for (int i = 0; i < 1024; ++i)
                if (std::fabs(samples[2 * i]) > 0.05f) {
                    const double at = double(position + i) / 48'000;
                    if (at - lastLoud > 0.5) beeps.push_back(at);
                    lastLoud = at;
                }
        });
        std::this_thread::sleep_for(20ms);
    }
    engine->stop();
    std::lock_guard lock(mutex);
    ASSERT_GE(flashes.size(), 2u) << ::testing::PrintToString(flashes);
    ASSERT_GE(beeps.size(), 2u) << ::testing::PrintToString(beeps);
    // The program may start after the first flash (the first GPU frame takes a while): pair each
    // flash seen with the beep of its loop.
    int paired = 0;
    for (double flash : flashes) {
        auto nearest = std::min_element(beeps.begin(), beeps.end(), [&](double a, double b) {
            return std::fabs(a - flash) < std::fabs(b - flash);
        });
        EXPECT_NEAR(flash, *nearest, 1.0 / 30)
            << ::testing::PrintToString(flashes) << " beeps " << ::testing::PrintToString(beeps);
        ++paired;
    }
    EXPECT_GE(paired, 2);
    EXPECT_NEAR(flashes[1] - flashes[0], 3.0, 1.0 / 30);
}

} // namespace
} // namespace divezuz
