/*
 * Runs the media engine on synthetic sources, pipes its composited frames into an ffmpeg process
 * and checks the encoded file. A compositor handler writes raw frames to the pipe and records
 * their timestamps, so entry i of that list is frame i of the file. The handler and the test body
 * share the list under a mutex and condition variable. The scene switches once 20 frames are in,
 * which puts the keyed scene at the head of the file and the fade behind it. The pipe must be
 * closed before the file is probed and decoded.
 */
#include "CompositionFixture.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "VavirAzozuzOda/filters/FilterRuntime.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace divezuz {
namespace {

using namespace testing;

// A red backdrop graded to cyan by an inverting LUT, under a green screen keyed out: the first
// scene shows cyan. It fades into a blue scene.
TEST(FilterEngineIntegration, LutAndChromaKeyFadeIntoAnotherSceneInTheEncodedFile) {
    if (!haveProgram("ffmpeg") || !haveProgram("ffprobe")) GTEST_SKIP() << "needs ffmpeg";
    TempDir dir("filter-engine");
    // A cube file lists red fastest, so the second entry, 0 1 1, is the output for pure red: cyan.
    // The temporary stream closes at the end of the statement, which puts the table on disk before
    // the engine looks for it.
    std::ofstream(dir.path() / "invert.cube")
        << "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";

    const int width = 160, height = 90, fps = 30;
    auto engine = MediaEngine::make(std::make_shared<SyntheticSourceFactory>());
    engine->configureCanvas(CanvasID::landscape, CanvasConfig{width, height, fps});
    engine->compositor().setProgram(CanvasID::landscape, true);

    Document doc;
    Uuid first = doc.scene("Keyed"), second = doc.scene("Blue");
    Uuid backdrop = doc.color("#FF0000", {double(width), double(height)});
    Uuid screen = doc.color("#00FF00", {double(width), double(height)});
    doc.add(first, backdrop, box(0, 0, 1, 1));
    doc.add(first, screen, box(0, 0, 1, 1));
    doc.add(second, doc.color("#0000FF", {double(width), double(height)}), box(0, 0, 1, 1));
    for (auto& source : doc.collection.sources) {
        if (source.id == backdrop) {
            FilterSpec lut(FilterKind::lut);
            lut.file = FileRef((dir.path() / "invert.cube").string());
            source.filters = std::vector<FilterSpec>{lut};
        }
        if (source.id == screen) source.filters = std::vector<FilterSpec>{FilterSpec(FilterKind::chromaKey)};
    }
    doc.collection.transitions.current = TransitionSpec::fade(1000);
    doc.collection.activeSceneID = first;
    engine->apply(doc.collection);
    // Kernels and LUT must both be ready before frames are recorded; otherwise the head of the
    // file could show an ungraded scene.
    ASSERT_TRUE(FilterKernels::waitForLibrary());
    FilterRuntime::shared().waitUntilIdle();
    ASSERT_EQ(FilterRuntime::shared().status((dir.path() / "invert.cube").string(), false).kind,
              FilterFileStatus::Kind::ready);

    auto mp4 = dir.path() / "program.mp4";
    // Raw video has no header, so size, pixel format and rate have to be given here. The quotes
    // keep a path with spaces in one piece in the shell that popen starts.
    std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s " + std::to_string(width) + "x" +
                          std::to_string(height) + " -r " + std::to_string(fps) +
                          " -i - -c:v mpeg4 -q:v 2 '" + mp4.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_TRUE(pipe);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<double> times;
    const int total = 75;
    engine->compositor().addHandler(
        "mp4", [&](CanvasID canvas, const PixelBufferRef& buffer, MediaTime pts, std::int64_t) {
            if (canvas != CanvasID::landscape || buffer->width() != width || buffer->height() != height ||
                buffer->format() != PixelFormat::nv12VideoRange)
                return;
            std::lock_guard lock(mutex);
            // Frames past the total are dropped before writing, so the file and the timestamps
            // keep the same length.
            if (int(times.size()) >= total) return;
            // Rows are written one by one because bytesPerRow may exceed the width, while ffmpeg
            // expects packed rows. The width in bytes fits both planes: a chroma row holds 80
            // pairs, again 160 bytes.
            for (int plane = 0; plane < 2; ++plane)
                for (int row = 0; row < buffer->planeHeight(plane); ++row)
                    std::fwrite(buffer->baseAddress(plane) + std::size_t(row) * buffer->bytesPerRow(plane), 1,
                                std::size_t(width), pipe);
            times.push_back(pts.seconds());
            cv.notify_all();
        });
    engine->start();
    {
        std::unique_lock lock(mutex);
        // A timeout just falls through; the frame count asserted after the pipe closes then fails
        // instead of the test hanging.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return times.size() >= 20; });
    }
    doc.collection.activeSceneID = second;
    engine->apply(doc.collection);
    auto transition = engine->compositor().activeTransition();
    ASSERT_TRUE(transition);
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(120), [&] { return int(times.size()) >= total; });
    }
    engine->compositor().removeHandler("mp4");
    engine->stop();
    // pclose ends ffmpeg's input and waits until it has finished the file, so probing can start
    // after it.
    ASSERT_EQ(::pclose(pipe), 0);
    ASSERT_EQ(int(times.size()), total);

    auto probe = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                      "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", mp4.string()});
    // With -count_frames the last field is the number of frames actually decoded, not a figure
    // from the header.
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("mpeg4,160,90,75"), std::string::npos) << probe.output;

    // The frame nearest the middle of the fade, decoded from the file, against the reference renderer.
    double middle = transition->start + transition->duration / 2;
    int index = 0;
    for (int i = 0; i < total; ++i)
        if (std::abs(times[std::size_t(i)] - middle) < std::abs(times[std::size_t(index)] - middle))
            index = i;
    // The reference is blended at the chosen frame's own progress, not at 0.5. The bounds make
    // sure both scenes contribute. Cyan and blue differ in green alone, so that channel shows the
    // mix.
    double progress = (times[std::size_t(index)] - transition->start) / transition->duration;
    ASSERT_GT(progress, 0.2);
    ASSERT_LT(progress, 0.8);
    auto cyan = Image::constant(Color{0, 1, 1, 1}).croppedTo(Rect(0, 0, width, height));
    auto blue = Image::constant(Color{0, 0, 1, 1}).croppedTo(Rect(0, 0, width, height));
    RGBA expected = at(drawCPU(Compositor::crossfade(cyan, blue, progress), width, height), 80, 45);

    auto frame =
        run({"ffmpeg", "-v", "error", "-i", mp4.string(), "-vf",
             "select=eq(n\\," + std::to_string(index) +
                 "),scale=in_color_matrix=bt709:in_range=tv,crop=2:2:80:44",
             "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", (dir.path() / "middle.rgb").string()});
    ASSERT_EQ(frame.exitCode, 0) << frame.output;
    std::ifstream raw(dir.path() / "middle.rgb", std::ios::binary);
    std::array<unsigned char, 3> rgb{};
    raw.read(reinterpret_cast<char*>(rgb.data()), 3);
    ASSERT_EQ(raw.gcount(), 3);
    // The tolerance leaves room for colour conversion and lossy coding.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(rgb[std::size_t(c)]), expected[std::size_t(c)], 8) << "channel " << c;
    // Before the fade the keyed and graded scene was cyan.
    auto start = run({"ffmpeg", "-v", "error", "-i", mp4.string(), "-vf",
                      "scale=in_color_matrix=bt709:in_range=tv,crop=2:2:80:44", "-vframes", "1", "-f",
                      "rawvideo", "-pix_fmt", "rgb24", (dir.path() / "first.rgb").string()});
    ASSERT_EQ(start.exitCode, 0) << start.output;
    std::ifstream firstRaw(dir.path() / "first.rgb", std::ios::binary);
    firstRaw.read(reinterpret_cast<char*>(rgb.data()), 3);
    // Frame 0 precedes the switch. An unkeyed screen would be green and fail on blue; an ungraded
    // backdrop would be red and fail on the first check.
    EXPECT_LT(int(rgb[0]), 12);
    EXPECT_GT(int(rgb[1]), 240);
    EXPECT_GT(int(rgb[2]), 240);
}

} // namespace
} // namespace divezuz
