/*
 * Runs a compositor with its default clock and renderer over the built-in test signal and hands
 * the result to ffmpeg. One test streams live program frames into a raw NV12 file, encodes it and
 * has ffprobe confirm size, rate and frame count. The other turns a still into a PNG and reads it
 * back to compare pixels. Both load the collection and its live sources first, and both are
 * skipped where ffmpeg or ffprobe cannot be found.
 */
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "platform/hostclock/HostClock.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace divezuz {
namespace {

using testing::TempDir;

class CompositorIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so that the directory outlives the tests' compositors; the variable is set
        // before the first of them is built, in time for Mesa to read it.
        static TempDir cache("divezuz-shader-cache");
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    }
    void SetUp() override {
        if (!testing::haveProgram("ffmpeg") || !testing::haveProgram("ffprobe")) GTEST_SKIP() << "no ffmpeg";
    }

    /// The built-in test-signal collection with the live sources the factory can build for it.
    void load(Compositor& compositor) {
        collection = SceneCollection::testSignal(false);
        SyntheticSourceFactory factory;
        SourceTable live;
        for (const auto& d : collection.sources)
            if (auto source = factory.makeVideoSource(d)) live[d.id] = source;
        compositor.setCollection(collection);
        compositor.setSources(std::move(live));
    }

    // -count_frames makes ffprobe decode the whole stream, which nb_read_frames needs, and the
    // output options leave a bare value with a line break. The break is cut so that a width
    // compares equal to "640".
    std::string probe(const std::filesystem::path& file, const std::string& entry) {
        auto r = testing::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                               "-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1",
                               file.string()});
        std::string out = r.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    TempDir dir{"divezuz-compositor"};
    SceneCollection collection;
};

TEST_F(CompositorIntegration, ProgramFramesEncodeToAnMp4OfTheCanvasSizeAndRate) {
    const auto raw = dir / "program.nv12";
    std::ofstream out(raw, std::ios::binary);
    std::mutex mutex;
    std::int64_t first = -1, last = -1, count = 0, gaps = 0, wrongFrames = 0, skipped = 0;
    bool closed = false;
    {
        Compositor compositor;
        load(compositor);
        compositor.setCanvas(CanvasID::landscape, CanvasConfig{640, 360, 30});
        compositor.addHandler(
            "file", [&](CanvasID canvas, const PixelBufferRef& buffer, MediaTime, std::int64_t n) {
                if (canvas != CanvasID::landscape) return;
                std::lock_guard lock(mutex);
                if (closed) return;
                if (buffer->width() != 640 || buffer->height() != 360 ||
                    buffer->format() != PixelFormat::nv12VideoRange) {
                    ++wrongFrames;
                    return;
                }
                if (first < 0) first = n;
                if (last >= 0 && n <= last) {
                    ADD_FAILURE() << "frame " << n << " after " << last;
                    ++wrongFrames;
                }
                // Counts the indices passed over: frame 13 straight after frame 10 adds 2.
                if (last >= 0) gaps += n - last - 1;
                last = n;
                ++count;
                // Plane 0 holds 360 rows of luma and plane 1 holds 180 rows of 320 interleaved
                // chroma pairs, so a row is 640 bytes in both. Writing row by row leaves out
                // padding that bytesPerRow may include, which ffmpeg would read as pixels.
                for (int plane = 0; plane < 2; ++plane)
                    for (int row = 0; row < buffer->planeHeight(plane); ++row)
                        out.write(reinterpret_cast<const char*>(buffer->baseAddress(plane) +
                                                                row * buffer->bytesPerRow(plane)),
                                  640);
            });
        compositor.setProgram(CanvasID::landscape, true);
        compositor.start(HostClock::now());
        // Wait for frames rather than for a time: a busy machine may take seconds for the first one.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Taken after the sleep and released at the end of the turn, so the handler can write
            // in between. The 60 frames waited for are two seconds of video.
            std::lock_guard lock(mutex);
            if (count >= 60) break;
        }
        compositor.stop();
        // A frame is counted only before this point, and its late slots were counted before it.
        std::lock_guard lock(mutex);
        // A handler call that gets the mutex after this returns early, so count and the bytes
        // written stay in step.
        closed = true;
        auto stats = compositor.stats().lateFramesSkipped;
        skipped = stats.contains("landscape") ? stats.at("landscape") : 0;
    } // the threads have left here
    // Flushes the last frames before ffmpeg opens the file.
    out.close();

    EXPECT_EQ(wrongFrames, 0) << "every frame is a 640 × 360 NV12 buffer with a later index";
    ASSERT_GT(count, 10);
    // Late slots are filled with the previous frame; only slots more than a second late are
    // skipped, and the statistics count every one of those.
    EXPECT_LE(gaps, skipped);

    const auto mp4 = dir / "program.mp4";
    // Raw video has no header, so pixel format, size and rate are given ahead of the input.
    auto encoded =
        testing::run({"ffmpeg",  "-v",      "error",     "-f",       "rawvideo", "-pix_fmt",   "nv12",
                      "-s",      "640x360", "-r",        "30",       "-i",       raw.string(), "-c:v",
                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",  "-y",         mp4.string()});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
    EXPECT_EQ(probe(mp4, "stream=width"), "640");
    EXPECT_EQ(probe(mp4, "stream=height"), "360");
    EXPECT_EQ(probe(mp4, "stream=r_frame_rate"), "30/1");
    std::int64_t frames = std::stoll(probe(mp4, "stream=nb_read_frames"));
    double duration = std::stod(probe(mp4, "format=duration"));
    EXPECT_EQ(frames, count);
    // Allows one frame of rounding: 60 frames must last 2 seconds to within 1/30 s.
    EXPECT_LE(std::abs(double(frames) - duration * 30), 1.0);
}

TEST_F(CompositorIntegration, SnapshotOfTheTestSignalWritesAPng) {
    Compositor compositor;
    load(compositor);
    auto still = compositor.snapshot(CanvasID::landscape);
    ASSERT_TRUE(still);
    ASSERT_EQ(still->width, 1920);
    ASSERT_EQ(still->height, 1080);

    const auto raw = dir / "snapshot.rgba";
    // The temporary stream closes at the end of the statement, so the pixels are in the file
    // before ffmpeg starts.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(still->pixels.data()), std::streamsize(still->pixels.size()));
    const auto png = dir / "snapshot.png";
    auto written = testing::run({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                 "1920x1080", "-i", raw.string(), "-frames:v", "1", "-y", png.string()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    if (const char* keep = std::getenv("DIVEZUZ_KEEP_SNAPSHOT"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);

    auto decoded = decodeStillImage(png);
    ASSERT_TRUE(decoded);
    // The first probe below aims at the marker's centre: a side is 0.08 × 1920 = 153.6 pixels, so
    // the centre lies 76.8 right of and below the corner at (38.4, 43.2), near pixel (115, 120).
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = decoded->pixel(x, y);
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // The marker: 0.02, 0.04 of the canvas, 0.08 wide and square.
    EXPECT_EQ(pixel(int(1920 * 0.06), int(1080 * 0.04 + 1920 * 0.04)),
              (std::array<int, 4>{255, 0, 255, 255}));
    EXPECT_EQ(pixel(960, 540), (std::array<int, 4>{0, 191, 0, 255})) << "the test pattern's green bar";
}

} // namespace
} // namespace divezuz
