// A 1.5 s luma wipe on the vertical canvas (1080 × 1920 at 30 fps, drawn by the renderer the process
// chooses: the CPU one without a GPU) from a scene holding a 1280 × 720 green-screen clip under a
// chroma key over a colour to a scene holding a moving media file, and back. Every frame the canvas
// hands its consumers during each wipe is recorded raw and read by ffmpeg's framemd5: a wipe drawn at
// the canvas's rate has every frame differ from the one before; the slots that did not are named, by
// their place in the wipe. Also the canvas's rendered and repeated frames over each wipe; once with the
// green screen keyed and once as it is, for the key's share. Run pinned (taskset -c 2,3
// build/bench/bench_luma_wipe).

#include "bench/MovingClip.h"
#include "bench/RecordedSession.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/compositor/LumaMasks.h"
#include "VavirAzozuzOda/compositor/TransitionRenderer.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "VavirAzozuzOda/sources/ColorSource.h"
#include "VavirAzozuzOda/sources/MediaFileSource.h"
#include "VavirAzozuzOda/tests/LayoutBoxes.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/ImageFilters.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace divezuz;

constexpr const char* kBackdrop = "#3050A0";
constexpr int kWidth = 1080, kHeight = 1920, kRate = 30;
constexpr std::int64_t kWipeMs = 1500;

/// A colour scene, a scene with the green-screen source keyed over the colour, and a scene with the
/// clip over the whole canvas, in one collection that shows the keyed scene first.
struct WipeScenes {
    SceneCollection collection;
    SourceTable live;
    StudioScene keyed, clip, plain;

    WipeScenes(std::shared_ptr<VideoSource> green, std::shared_ptr<VideoSource> clipSource, bool key = true) {
        SourceDescriptor backdrop(Uuid::random(), "Backdrop", SourceKind::color, std::string(kBackdrop));
        live[backdrop.id] = std::make_shared<ColorSource>(backdrop.id, kBackdrop, Size{kWidth, kHeight});
        SourceDescriptor screen(green->id(), "Green screen", SourceKind::mediaFile);
        screen.width = 1280;
        screen.height = 720;
        if (key) screen.filters = std::vector<FilterSpec>{FilterSpec(FilterKind::chromaKey)};
        live[screen.id] = std::move(green);
        SourceDescriptor moving(clipSource->id(), "Clip", SourceKind::mediaFile);
        moving.width = kWidth;
        moving.height = kHeight;
        live[moving.id] = std::move(clipSource);
        collection.sources = {backdrop, screen, moving};
        ItemLayout full = testing::box(0, 0, 1, 1, BoundsType::stretch);
        ItemLayout fitted = testing::box(0, 0, 1, 1, BoundsType::fit);
        auto scene = [&](StudioScene& into, const char* name,
                         std::initializer_list<std::pair<Uuid, ItemLayout>> items) {
            into.id = Uuid::random();
            into.name = name;
            for (const auto& [source, layout] : items)
                into.items.emplace_back(Uuid::random(), source, layout, layout);
            collection.scenes.push_back(into);
        };
        scene(keyed, "Keyed", {{backdrop.id, full}, {screen.id, fitted}});
        scene(clip, "Clip", {{moving.id, full}});
        scene(plain, "Plain", {{backdrop.id, full}});
        collection.activeSceneID = keyed.id;
    }
};

/// The vertical canvas's frames whose presentation time falls inside [from, to) (host seconds), each
/// copied as it comes into storage touched before the wipe, as an encoder takes its own copy: held
/// instead, the canvas's pool would make and first touch a new frame for every slot of the wipe, some
/// 760 page faults (over 10 ms on a virtual machine) that no consumer costs the canvas in use.
class WipeRecorder {
public:
    static constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 3 / 2;
    static constexpr std::size_t kSlots = 64;

    WipeRecorder() : storage_(kSlots * kFrameBytes) {}

    /// Touches the storage again, off the canvas's thread: on this virtual machine memory left alone for
    /// some seconds costs a first touch again (a copy into the last wipe's storage took 13 ms a frame).
    void touch() { std::memset(storage_.data(), 1, storage_.size()); }

    void arm(double from, double to) {
        std::lock_guard lock(mutex_);
        from_ = from;
        to_ = to;
        frames_.clear();
    }
    void take(CanvasID canvas, const PixelBufferRef& buffer, MediaTime pts, std::int64_t n) {
        if (canvas != CanvasID::vertical) return;
        double t = pts.seconds();
        std::lock_guard lock(mutex_);
        if (t < from_ || t >= to_ || frames_.size() >= kSlots || frames_.contains(n)) return;
        const std::size_t slot = frames_.size();
        std::uint8_t* into = storage_.data() + slot * kFrameBytes;
        for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < (plane == 0 ? kHeight : kHeight / 2); ++y, into += kWidth)
                std::memcpy(into, buffer->baseAddress(plane) + std::size_t(y) * buffer->bytesPerRow(plane),
                            kWidth);
        frames_[n] = slot;
    }
    /// Each recorded frame's NV12 bytes (kFrameBytes), by slot.
    std::map<std::int64_t, const std::uint8_t*> frames() {
        std::lock_guard lock(mutex_);
        std::map<std::int64_t, const std::uint8_t*> out;
        for (const auto& [n, slot] : frames_)
            out[n] = storage_.data() + slot * kFrameBytes;
        frames_.clear();
        return out;
    }

private:
    std::mutex mutex_;
    double from_ = 0, to_ = 0;
    std::vector<std::uint8_t> storage_;
    std::map<std::int64_t, std::size_t> frames_;
};

struct WipeFigures {
    int frames = 0;   ///< slots of the wipe handed out
    int distinct = 0; ///< frames differing from the one before (the first counts)
    int unique = 0;   ///< different pictures
    std::int64_t rendered = 0, repeated = 0;
    double meanRenderMs = 0;
    std::vector<int> repeats; ///< slots (index within the wipe) that showed the frame before again
};

/// The recorded frames as one raw NV12 file, read by ffmpeg's framemd5.
WipeFigures count(const std::map<std::int64_t, const std::uint8_t*>& frames, const std::filesystem::path& dir,
                  std::string& error) {
    WipeFigures f;
    const auto raw = dir / "wipe.nv12";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        for (const auto& [n, bytes] : frames)
            out.write(reinterpret_cast<const char*>(bytes), std::streamsize(WipeRecorder::kFrameBytes));
    }
    const auto sums = dir / "wipe.framemd5";
    auto run = testing::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "nv12", "-s",
                             std::to_string(kWidth) + "x" + std::to_string(kHeight), "-r",
                             std::to_string(kRate), "-i", raw.string(), "-f", "framemd5", sums.string()},
                            std::chrono::seconds(120));
    std::filesystem::remove(raw);
    if (run.exitCode != 0) {
        error = run.output;
        return f;
    }
    std::ifstream in(sums);
    std::string line, previous;
    std::set<std::string> seen;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string md5 = line.substr(line.find_last_of(", ") + 1);
        if (md5 != previous)
            ++f.distinct;
        else
            f.repeats.push_back(f.frames);
        ++f.frames;
        seen.insert(md5);
        previous = md5;
    }
    f.unique = int(seen.size());
    return f;
}

/// The green-screen clip the wipes key and the portrait clip behind it; false, the bench skipped, when
/// ffmpeg could not make them.
bool makeClips(benchmark::State& state, const std::filesystem::path& green,
               const std::filesystem::path& other) {
    for (const auto& [path, background, size] :
         {std::tuple{green, "0x00FF00", "1280x720"}, std::tuple{other, "0x603020", "1080x1920"}})
        if (auto failed = bench::makeMovingClip(path, background, size, 30)) {
            state.SkipWithError(("ffmpeg could not make the clips: " + *failed).c_str());
            return false;
        }
    return true;
}

void LumaWipeFrames(benchmark::State& state) {
    testing::TempDir dir("divezuz-bench-wipe");
    std::string error;
    const auto green = dir / "green.mp4", other = dir / "other.mp4";
    if (!makeClips(state, green, other)) return;
    FilterKernels::waitForLibrary();

    std::vector<std::pair<std::string, WipeFigures>> figures;
    for (auto _ : state) {
        Compositor compositor;
        compositor.setCanvas(CanvasID::vertical, CanvasConfig{kWidth, kHeight, kRate});
        auto keyedMedia = std::make_shared<MediaFileSource>(Uuid::random(), green);
        auto clipMedia = std::make_shared<MediaFileSource>(Uuid::random(), other);
        WipeScenes scenes(keyedMedia, clipMedia, state.range(0) == 1);
        SceneCollection& collection = scenes.collection;
        const StudioScene &keyedScene = scenes.keyed, &clipScene = scenes.clip;

        TransitionSpec wipe;
        wipe.kind = TransitionKind::lumaWipe;
        wipe.durationMs = kWipeMs;
        wipe.lumaPattern = LumaPattern::linearLeft;
        collection.transitions.current = wipe;

        WipeRecorder recorder;
        compositor.addHandler("recorder", [&](CanvasID canvas, const PixelBufferRef& buffer, MediaTime pts,
                                              std::int64_t n) { recorder.take(canvas, buffer, pts, n); });
        compositor.setCollection(collection);
        compositor.setSources(scenes.live);
        compositor.setProgram(CanvasID::vertical, true);
        keyedMedia->start();
        clipMedia->start();
        compositor.start(HostClock::now());
        std::this_thread::sleep_for(std::chrono::seconds(1));

        for (const StudioScene* into : {&clipScene, &keyedScene}) {
            // The scene shown before the wipe, on its own, for comparison.
            recorder.touch();
            CompositorStats before = compositor.stats();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            CompositorStats steady = compositor.stats();
            std::string name = into == &clipScene ? "keyed->clip" : "clip->keyed";
            std::printf(
                "%s: the outgoing scene alone for 2 s: rendered %lld, repeated %lld, mean render %.1f ms\n",
                name.c_str(),
                (long long)(steady.framesRendered["vertical"] - before.framesRendered["vertical"]),
                (long long)(steady.duplicatedFrames["vertical"] - before.duplicatedFrames["vertical"]),
                steady.avgRenderMs["vertical"]);
            before = steady;
            collection.activeSceneID = into->id;
            compositor.setCollection(collection);
            auto info = compositor.activeTransition();
            if (!info) {
                state.SkipWithError("the wipe did not start");
                break;
            }
            recorder.arm(info->start, info->start + info->duration);
            std::this_thread::sleep_for(std::chrono::duration<double>(info->duration + 1.0));
            CompositorStats after = compositor.stats();
            WipeFigures f = count(recorder.frames(), dir.path(), error);
            if (!error.empty()) {
                state.SkipWithError(("ffmpeg failed: " + error).c_str());
                break;
            }
            f.rendered = after.framesRendered["vertical"] - before.framesRendered["vertical"];
            f.repeated = after.duplicatedFrames["vertical"] - before.duplicatedFrames["vertical"];
            f.meanRenderMs = after.avgRenderMs["vertical"];
            figures.emplace_back(name, f);
        }
        compositor.stop();
        keyedMedia->stop();
        clipMedia->stop();
    }
    std::printf("\n1.5 s luma wipe on 1080x1920@30, the green screen %s (slots expected: %d)\n",
                state.range(0) == 1 ? "keyed" : "not keyed", int(kWipeMs * kRate / 1000));
    for (const auto& [name, f] : figures) {
        std::printf("  %-12s frames %d, distinct from the one before %d, different pictures %d; canvas over "
                    "the wipe and 1 s after: rendered %lld, repeated %lld, mean render %.1f ms\n",
                    name.c_str(), f.frames, f.distinct, f.unique, (long long)f.rendered,
                    (long long)f.repeated, f.meanRenderMs);
        if (!f.repeats.empty()) {
            std::printf("    repeated slots:");
            for (int slot : f.repeats)
                std::printf(" %d", slot);
            std::printf("\n");
        }
        state.counters[name + "_frames"] = f.frames;
        state.counters[name + "_distinct"] = f.distinct;
        state.counters[name + "_repeated"] = double(f.repeated);
    }
    std::printf("\n");
}

// The green screen keyed (1), and as it is (0): the wipe's own share beside the key's.
BENCHMARK(LumaWipeFrames)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// Both wipes of LumaWipeFrames with the green screen keyed, recorded by a session through its encoder:
/// the repeats in the recording over each wipe and over the whole file.
void LumaWipeRecorded(benchmark::State& state) {
    testing::TempDir dir("divezuz-bench-wipe-recorded");
    const auto green = dir / "green.mp4", other = dir / "other.mp4";
    if (!makeClips(state, green, other)) return;
    FilterKernels::waitForLibrary();
    std::vector<std::pair<std::string, bench::RecordedRepeats>> figures;
    std::int64_t canvasRendered = 0, canvasRepeated = 0;
    for (auto _ : state) {
        Compositor compositor;
        compositor.setCanvas(CanvasID::vertical, CanvasConfig{kWidth, kHeight, kRate});
        auto keyedMedia = std::make_shared<MediaFileSource>(Uuid::random(), green);
        auto clipMedia = std::make_shared<MediaFileSource>(Uuid::random(), other);
        WipeScenes scenes(keyedMedia, clipMedia, true);
        SceneCollection& collection = scenes.collection;
        TransitionSpec wipe;
        wipe.kind = TransitionKind::lumaWipe;
        wipe.durationMs = kWipeMs;
        wipe.lumaPattern = LumaPattern::linearLeft;
        collection.transitions.current = wipe;
        compositor.setCollection(collection);
        compositor.setSources(scenes.live);
        compositor.setProgram(CanvasID::vertical, true);
        keyedMedia->start();
        clipMedia->start();
        compositor.start(HostClock::now());
        if (!bench::waitForFirstFrame(*keyedMedia) || !bench::waitForFirstFrame(*clipMedia)) {
            state.SkipWithError("the clips showed no frame");
            return;
        }
        std::vector<std::pair<std::string, std::pair<double, double>>> wipes; // file seconds
        std::vector<std::filesystem::path> files;
        {
            bench::RecordedSession session(
                compositor, CanvasID::vertical,
                CanvasOutputSettings{kWidth, kHeight, kRate, 4000, RateControl::cbr, 0.65, 2.0, false},
                dir.path());
            if (!session.ok() || !session.waitForFirstPicture()) {
                state.SkipWithError("the recording did not start");
                return;
            }
            const double zero = *session.fileZero();
            auto before = compositor.stats();
            for (const StudioScene* into : {&scenes.clip, &scenes.keyed}) {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                collection.activeSceneID = into->id;
                compositor.setCollection(collection);
                auto info = compositor.activeTransition();
                if (!info) {
                    state.SkipWithError("the wipe did not start");
                    return;
                }
                wipes.emplace_back(into == &scenes.clip ? "keyed->clip" : "clip->keyed",
                                   std::pair{info->start - zero, info->start + info->duration - zero});
                std::this_thread::sleep_for(std::chrono::duration<double>(info->duration));
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
            auto after = compositor.stats();
            canvasRendered = after.framesRendered["vertical"] - before.framesRendered["vertical"];
            canvasRepeated = after.duplicatedFrames["vertical"] - before.duplicatedFrames["vertical"];
            files = session.stop();
        }
        compositor.stop();
        keyedMedia->stop();
        clipMedia->stop();
        if (files.empty()) {
            state.SkipWithError("the recording left no file");
            return;
        }
        for (const auto& [name, span] : wipes)
            figures.emplace_back(name, bench::countRecordedRepeats(files.front(), span.first, span.second));
        figures.emplace_back("whole", bench::countRecordedRepeats(files.front()));
        for (const auto& [name, f] : figures)
            if (!f.error.empty()) {
                state.SkipWithError(("ffmpeg could not read the recording: " + f.error).c_str());
                return;
            }
    }
    std::printf("\n1.5 s luma wipes on 1080x1920@30, the green screen keyed, in a recording made through the "
                "encoder (slots per wipe: %d)\n",
                int(kWipeMs * kRate / 1000));
    for (const auto& [name, f] : figures) {
        std::printf(
            "  %-12s frames %d, repeating the one before %d (mpdecimate), %d byte for byte (framemd5)\n",
            name.c_str(), f.frames, f.repeated, f.identical);
        if (!f.repeatedAt.empty()) {
            std::printf("    repeated at (seconds into the recording):");
            for (double at : f.repeatedAt)
                std::printf(" %.2f", at);
            std::printf("\n");
        }
        state.counters[name + "_recorded_frames"] = f.frames;
        state.counters[name + "_recorded_repeated"] = f.repeated;
        state.counters[name + "_recorded_identical"] = f.identical;
    }
    std::printf("  the canvas while recording: rendered %lld, repeated %lld\n\n", (long long)canvasRendered,
                (long long)canvasRepeated);
    state.counters["canvas_repeated"] = double(canvasRepeated);
}

BENCHMARK(LumaWipeRecorded)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

/// A video frame that stands still: a subject before a green screen, or a ramp.
class FrameSource final : public VideoSource {
public:
    FrameSource(int w, int h, bool green) : id_(Uuid::random()), size_{double(w), double(h)} {
        auto b = std::make_shared<PixelBuffer>(w, h, PixelFormat::nv12VideoRange);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool subject = x > w / 3 && x < 2 * w / 3 && y > h / 4;
                b->baseAddress(0)[std::size_t(y) * b->bytesPerRow(0) + std::size_t(x)] =
                    std::uint8_t(green && !subject ? 150 : 16 + (x + y) % 200);
            }
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                bool subject = 2 * x > w / 3 && 2 * x < 2 * w / 3 && 2 * y > h / 4;
                std::uint8_t* c = b->baseAddress(1) + std::size_t(y) * b->bytesPerRow(1) + std::size_t(x) * 2;
                c[0] = green && !subject ? 44 : std::uint8_t(100 + x % 50);
                c[1] = green && !subject ? 21 : std::uint8_t(120 + y % 30);
            }
        buffer_ = b;
    }
    Uuid id() const override { return id_; }
    Size nativeSize() const override { return size_; }
    /// A new picture of the same bytes each call, as a decoder hands out each new frame.
    std::optional<Image> image(const SourceTime&) const override { return Image::fromPixelBuffer(buffer_); }

private:
    Uuid id_;
    Size size_;
    std::shared_ptr<const PixelBuffer> buffer_;
};

/// The wipe as the studio drew it before, the reference beside today's: one blend of both whole scenes
/// under a matte worked out at every canvas pixel by a chain of colour steps from the stretched grid.
Image blendedWipe(const Image& from, const Image& to, const Image& grid, double progress, double softness) {
    const Rect canvas(0, 0, kWidth, kHeight);
    Rect g = grid.extent();
    Image values = grid.clampedToExtent()
                       .transformedBy(AffineTransform::scale(kWidth / g.width(), kHeight / g.height()))
                       .croppedTo(canvas)
                       .matchedFromWorkingSpace(ColorSpace::sRGB);
    const double s = softness, b = progress * (1 + s) / s;
    auto matte = applyFilter("CIColorMatrix", {{"inputImage", values},
                                               {"inputRVector", Vector4{-1 / s, 0, 0, 0}},
                                               {"inputGVector", Vector4{0, -1 / s, 0, 0}},
                                               {"inputBVector", Vector4{0, 0, -1 / s, 0}},
                                               {"inputAVector", Vector4{0, 0, 0, 0}},
                                               {"inputBiasVector", Vector4{b, b, b, 1}}});
    auto clamped = applyFilter("CIColorClamp", {{"inputImage", *matte}});
    return applyFilter("CIBlendWithMask",
                       {{"inputImage", to}, {"inputBackgroundImage", from}, {"inputMaskImage", *clamped}})
        ->croppedTo(canvas);
}

/// One frame drawn on the calling thread into an NV12 frame of the vertical canvas (first arg): the keyed
/// scene (0), the clip scene (1), the wipe between them (2) and between two colour scenes, the wipe's own
/// cost (3), then the reference's (4 and 5); and a fade between them (6), for comparison. The transitions
/// a quarter, half and three quarters through (second arg, in %).
void LumaWipeFrameCost(benchmark::State& state) {
    FilterKernels::waitForLibrary();
    Compositor compositor;
    WipeScenes scenes(std::make_shared<FrameSource>(1280, 720, true),
                      std::make_shared<FrameSource>(kWidth, kHeight, false));
    const SourceTable& live = scenes.live;
    compositor.setCollection(scenes.collection);
    compositor.setSources(live);

    const Size size{kWidth, kHeight};
    TransitionSpec wipe;
    wipe.kind = TransitionKind::lumaWipe;
    const Image mask = LumaMasks::mask(wipe.lumaPattern, kWidth, kHeight, false);
    ImageContext context("bench.wipe");
    PixelBuffer out(kWidth, kHeight, PixelFormat::nv12VideoRange);
    const double progress = double(state.range(1)) / 100;
    const auto kind = state.range(0);
    std::int64_t n = 0;
    for (auto _ : state) {
        SourceTime time{MediaTime::make(n, kRate), MediaTime::zero(), kRate, n};
        ++n;
        auto picture = [&](const StudioScene& scene) {
            // As the vertical canvas's thread draws it: the key kept, worked out again for each frame.
            return compositor.composite(scene, live, CanvasID::vertical, size, time, Color::black(), 1);
        };
        const bool colours = kind == 3 || kind == 5;
        Image from = colours ? picture(scenes.plain) : picture(scenes.keyed);
        Image to = colours ? picture(scenes.plain) : picture(scenes.clip);
        Image frame = kind == 0   ? from
                      : kind == 1 ? to
                      : kind <= 3 ? TransitionRenderer::render(wipe, from, to, progress, size, std::nullopt,
                                                               false, mask)
                      : kind <= 5 ? blendedWipe(from, to, mask, progress, wipe.lumaSoftness)
                                  : TransitionRenderer::render(TransitionSpec::fade(300), from, to, progress,
                                                               size, std::nullopt, false);
        context.render(frame, out, Rect(0, 0, kWidth, kHeight));
    }
    const char* labels[] = {"keyed scene",
                            "clip scene",
                            "wipe between them",
                            "wipe between two colours",
                            "reference: between them",
                            "reference: two colours",
                            "fade between them"};
    state.SetLabel(labels[kind]);
}

BENCHMARK(LumaWipeFrameCost)
    ->Args({0, 0})
    ->Args({1, 0})
    ->ArgsProduct({{2, 4, 3, 5, 6}, {25, 50, 75}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
