// The road of a frame to the screen, on an Xvfb of the benchmark's own:
// - per frame, a BGRA 960 canvas and an NV12 1080p program frame from the hub's handler to a painted
//   preview (CPU path), beside a plain widget drawing a ready QImage of the same size;
// - the NV12 1080p → 960 × 540 BGRA conversion beside `ffmpeg -benchmark … scale,format=bgra`;
// - the canvas handler's own time (what a render thread pays) with 0, 1, 4 and 8 views;
// - cold start of the program to the first stage pixel beside ffplay showing testsrc2, both found by
//   polling the screen through XCB.

#include "app/preview/PreviewHub.h"
#include "app/window/PreviewView.h"
#include "bench/BenchDisplay.h"
#include "platform/image/ImageRenderer.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

namespace {

using namespace divezuz;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// The X server and the Qt application every benchmark here shares; made on first use.
bench::BenchDisplay& display() {
    // A function-local static is constructed by the first call, so a run filtered to benchmarks
    // that do not call this, such as HandlerWithViews, does not start the shared server.
    static bench::BenchDisplay shared(1920, 1200, "bench_preview");
    return shared;
}

// Stands in for the render engine: it reports 24 pictures a second for every canvas and ignores
// all demand. The benchmarks push frames into the hub themselves, with time stamps on the same
// base of 24.
class FixedCompositor final : public preview::PreviewCompositor {
public:
    std::optional<int> canvasRate(CanvasID) const override { return 24; }
    void setPreviewDemand(CanvasID, int) override {}
    void setTargets(const std::map<RenderTarget, TargetDemand>&) override {}
};

// Fills an RGBA gradient, then packs it as NV12 or copies its bytes into the buffer. Red grows
// with x and green with y: at width 1920 the last column gets 1919 * 255 / 1920 = 254. Blue
// follows the diagonal and wraps after 255.
PixelBufferRef testFrame(PixelFormat format, int width, int height) {
    auto buffer = std::make_shared<PixelBuffer>(width, height, format);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>((x + y) & 0xff);
            p[3] = 255;
        }
    }
    if (format == PixelFormat::nv12VideoRange) {
        image_detail::packNV12(rgba.data(), static_cast<std::size_t>(width * 4), *buffer);
    } else {
        for (int y = 0; y < height; ++y) {
            // Copied row by row because the buffer's bytesPerRow may be larger than the width * 4
            // bytes of a packed row.
            std::copy_n(&rgba[static_cast<std::size_t>(y * width * 4)], width * 4,
                        buffer->baseAddress(0) + static_cast<std::size_t>(y) * buffer->bytesPerRow(0));
        }
    }
    return buffer;
}

/// A widget that draws one ready image aspect-fit, as the preview does, and counts its paints.
class ImageWidget : public QWidget {
public:
    QImage image;
    std::uint64_t painted = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // The fitted size is centred and the rest stays black: a 960 × 540 image in a widget of
        // 1000 × 540 keeps its size and starts at x = 20.
        QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), image);
        // Raised after the drawing, so a loop that waits for this count to change ends only once
        // the image has been drawn.
        ++painted;
    }
};

// Keeps one frame under way at a time: it delivers a frame, then processes events until the view
// has painted. Each iteration thus spans the whole road from the hub's handler to the end of a
// paint.
void SinkToPaint(benchmark::State& state, PixelFormat format, int width, int height) {
    if (!display().app) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // Set before the view is constructed and taken off again at the end, because the override is
    // static and would otherwise reach views made by later benchmarks.
    window::PreviewView::setRenderPathOverride(window::PreviewRenderPath::cpu);
    FixedCompositor compositor;
    // The compositor is declared before the hub and the hub before the view, so they are destroyed
    // in the opposite order and the hub's compositor outlives it.
    auto hub = std::make_shared<preview::PreviewHub>(compositor, 6);
    window::PreviewView view(hub, preview::PreviewFeed::canvas(CanvasID::landscape));
    view.resize(960, 540);
    view.show();
    // The window appears only while events are processed. Waiting here for up to five seconds
    // keeps that start-up out of the timed loop.
    for (auto end = Clock::now() + 5s; !view.reportedVisible() && Clock::now() < end;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    PixelBufferRef frame = testFrame(format, width, height);
    std::int64_t index = 0;
    for (auto _ : state) {
        // Read before the delivery, so that no paint following it can be missed.
        std::uint64_t before = view.paintedFrames();
        hub->deliverCanvasFrame(CanvasID::landscape, frame, MediaTime::make(index, 24), index);
        ++index;
        while (view.paintedFrames() == before) {
            // Without WaitForMoreEvents this call returns as soon as nothing is pending, so the
            // loop spins instead of sleeping and adds little delay of its own to the measured
            // time.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // An empty optional takes the override off again.
    window::PreviewView::setRenderPathOverride(std::nullopt);
}

void Bgra960SinkToPaint(benchmark::State& state) {
    SinkToPaint(state, PixelFormat::bgra, 960, 540);
}
// This frame has twice the view's width and height and is NV12, so painting it involves both
// conversion and scaling, unlike the BGRA frame of the view's own size.
void Nv12Full1080pSinkToPaint(benchmark::State& state) {
    SinkToPaint(state, PixelFormat::nv12VideoRange, 1920, 1080);
}

void PlainDrawImage960(benchmark::State& state) {
    if (!display().app) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ImageWidget widget;
    // Premultiplied ARGB32 is a format QPainter draws efficiently, so the comparison is not
    // burdened by a pixel format conversion.
    widget.image = QImage(960, 540, QImage::Format_ARGB32_Premultiplied);
    widget.image.fill(Qt::darkCyan);
    widget.resize(960, 540);
    widget.show();
    // The first paint belongs to showing the window and is waited for here, for at most two
    // seconds, before timing starts.
    for (auto end = Clock::now() + 2s; Clock::now() < end && widget.painted == 0;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    for (auto _ : state) {
        std::uint64_t before = widget.painted;
        // update() only schedules a paint; the paint itself happens inside processEvents() below.
        widget.update();
        while (widget.painted == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void Nv12ConversionVersusFfmpeg(benchmark::State& state) {
    PixelBufferRef frame = testFrame(PixelFormat::nv12VideoRange, 1920, 1080);
    // Starts null and is passed by address, so one scaler context can be kept from frame to frame.
    // It is freed once after the loop, and sws_freeContext accepts null.
    SwsContext* scaler = nullptr;
    const int frames = 120;
    testing::TempDir dir("bench-preview");
    auto raw = dir / "frames.nv12";
    {
        // The inner scope closes the stream, which flushes the file before ffmpeg reads it. At
        // 1920 × 1080 × 1.5 bytes a frame, 120 frames take 373,248,000 bytes.
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < frames; ++i) {
            for (int plane = 0; plane < 2; ++plane) {
                for (int y = 0; y < frame->planeHeight(plane); ++y) {
                    // Only 1920 bytes of each row are written, as rawvideo input expects rows
                    // without padding. That is right for both planes: the second holds 960 pairs
                    // of chroma bytes per row.
                    out.write(reinterpret_cast<const char*>(frame->baseAddress(plane) +
                                                            static_cast<std::size_t>(y) *
                                                                frame->bytesPerRow(plane)),
                              1920);
                }
            }
        }
    }
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            QImage image = window::imageFromFrame(frame, QSize(960, 540), &scaler);
            benchmark::DoNotOptimize(image.constBits());
        }
        // The mean wall-clock time per frame, whereas ffmpeg's figure below is user CPU time.
        double ours = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;

        auto result = testing::run({"ffmpeg", "-hide_banner", "-nostats", "-benchmark", "-f", "rawvideo",
                                    "-pix_fmt", "nv12", "-s", "1920x1080", "-i", raw.string(), "-vf",
                                    "scale=960:540:flags=bilinear,format=bgra", "-f", "null", "-"});
        // "bench: utime=0.345s stime=… rtime=0.400s": the whole run, reading and writing included.
        static const std::regex utime(R"(utime=([0-9.]+)s)");
        std::smatch match;
        double theirs = 0;
        if (std::regex_search(result.output, match, utime)) {
            // A utime of 0.345 s becomes 0.345 * 1000 / 120 = 2.875 ms per frame. Without a match
            // the value stays 0 and so does the ratio.
            theirs = std::stod(match[1]) * 1000 / frames;
        }
        state.counters["ours_ms_per_frame"] = ours;
        state.counters["ffmpeg_ms_per_frame"] = theirs;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    }
    sws_freeContext(scaler);
}

// Measures only the call that hands a frame to the hub. With an argument of 0 there are no
// subscribers, which gives the base cost the other view counts can be compared with.
void HandlerWithViews(benchmark::State& state) {
    const auto views = static_cast<int>(state.range(0));
    FixedCompositor compositor;
    preview::PreviewHub hub(compositor, 6);
    std::vector<std::shared_ptr<preview::PreviewSink>> sinks;
    for (int i = 0; i < views; ++i) {
        // A view that paints at once: every frame finds it ready.
        auto sink = std::make_shared<preview::PreviewSink>();
        sinks.push_back(sink);
        hub.setPreviewVisible(hub.subscribe(sink, preview::PreviewFeed::canvas(CanvasID::landscape), false),
                              true);
    }
    PixelBufferRef frame = testFrame(PixelFormat::nv12VideoRange, 1920, 1080);
    std::vector<double> micros;
    std::int64_t index = 0;
    for (auto _ : state) {
        // Each call is timed with its own clock because percentiles need the separate samples, not
        // the mean the benchmark library reports.
        auto start = Clock::now();
        hub.deliverCanvasFrame(CanvasID::landscape, frame, MediaTime::make(index, 24), index);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ++index;
        // Draining the hub and marking the sinks painted prepares the next delivery. Both are kept
        // out of the benchmark's time, and the sample has already been taken.
        state.PauseTiming();
        hub.drain();
        for (auto& sink : sinks) {
            sink->markPainted();
        }
        state.ResumeTiming();
    }
    std::sort(micros.begin(), micros.end());
    // The samples must be sorted first. With the 2,000 iterations registered below, the median is
    // at index 1000 and p99 at index 1980.
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

/// Milliseconds from the start of `argv` until a row of the screen shows at least three saturated
/// colours (the bars of a test picture); negative when that never happens.
double firstPicture(const std::string& displayName, const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env, int row, int rowWidth) {
    // Connecting comes before the clock is read, so only the program's own start is measured,
    // including the creation of its process.
    xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto start = Clock::now();
    testing::Process process(argv, env);
    double found = -1;
    while (Clock::now() - start < 60s && found < 0) {
        // Reads a strip one pixel high from the root window, whose image includes the windows
        // shown on it. A single row keeps each poll cheap.
        auto* reply = xcb_get_image_reply(c,
                                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0,
                                                        static_cast<std::int16_t>(row),
                                                        static_cast<std::uint16_t>(rowWidth), 1, ~0u),
                                          nullptr);
        if (reply) {
            const std::uint8_t* px = xcb_get_image_data(reply);
            // Four bytes per pixel: a 1920-pixel row comes as 7,680 bytes. The loop then looks at
            // every fourth pixel, 480 in all.
            int length = xcb_get_image_data_length(reply) / 4;
            std::vector<std::uint32_t> seen;
            for (int x = 0; x < length; x += 4) {
                int b = px[x * 4], g = px[x * 4 + 1], r = px[x * 4 + 2];
                int hi = std::max({r, g, b});
                int lo = std::min({r, g, b});
                // Black, white and greys have nearly equal channels and are passed over, so a
                // plain window background does not count as a picture.
                if (hi - lo < 100) {
                    continue;
                }
                // Two bits per channel merge close shades: (255, 0, 0) and (250, 10, 5) both give
                // 48, while yellow (255, 255, 0) gives 60.
                std::uint32_t key = static_cast<std::uint32_t>((r / 64) << 4 | (g / 64) << 2 | (b / 64));
                if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
                    seen.push_back(key);
                }
            }
            // XCB replies are allocated with malloc and belong to the caller. The pixel pointer
            // points into the reply and must not be used after this; the colours found are copies.
            std::free(reply);
            if (seen.size() >= 3) {
                found = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        // The pause limits the load of polling and also the precision: a picture may be noticed
        // about 5 ms late.
        std::this_thread::sleep_for(5ms);
    }
    // The program is stopped before returning, since the caller starts the next one on the same
    // screen and its windows must not be mistaken for these.
    process.stop();
    xcb_disconnect(c);
    return found;
}

void ColdStartVersusFfplay(benchmark::State& state) {
    // A server of its own: the Qt application of the other benchmarks must not be on this screen.
    testing::XvfbServer server(1920, 1200);
    const std::string program = DIVEZUZ_BINARY;
    if (!server.running()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        // New folders for every iteration, so the program finds no settings or data left by an
        // earlier run.
        testing::TempDir root("bench-coldstart");
        std::map<std::string, std::string> env{{"DISPLAY", server.display()},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"XDG_CONFIG_HOME", (root / "config").string()},
                                               {"XDG_DATA_HOME", (root / "data").string()}};
        // A row through the stage of the board layout at the default window size, wherever it lands.
        double ours =
            firstPicture(server.display(), {program, "--fresh", "--fresh-root=" + (root / "run").string()},
                         env, 300, 1920);
        // Placed at the top left corner, the 720-pixel-high picture covers row 300, the same row
        // that is watched for our program.
        double theirs = firstPicture(server.display(),
                                     {"ffplay", "-hide_banner", "-loglevel", "error", "-left", "0", "-top",
                                      "0", "-f", "lavfi", "testsrc2=size=1280x720:rate=30"},
                                     env, 300, 1920);
        state.counters["ours_ms"] = ours;
        state.counters["ffplay_ms"] = theirs;
        // A start that showed no picture returns -1; the ratio is then 0, and the goal counter is
        // 0 if it was ours.
        state.counters["ratio"] = ours > 0 && theirs > 0 ? ours / theirs : 0;
        state.counters["goal_500ms_met"] = ours > 0 && ours <= 500 ? 1 : 0;
    }
}

BENCHMARK(Bgra960SinkToPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(Nv12Full1080pSinkToPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainDrawImage960)->Unit(benchmark::kMicrosecond);
BENCHMARK(Nv12ConversionVersusFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);
// The fixed iteration count gives every number of views the same number of samples for its
// percentiles.
BENCHMARK(HandlerWithViews)->Arg(0)->Arg(1)->Arg(4)->Arg(8)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ColdStartVersusFfplay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
