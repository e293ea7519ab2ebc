/*
 * Builds scenes in a `Document` from a fixed test picture, colours, groups and nested scenes,
 * composites them once, and draws the resulting `Image` with both a CPU and a GL `ImageContext` to
 * compare the bytes. A test adds its sources and scenes first, then calls `settle`, which loads
 * kernels and filter files and hands the collection to the compositor; only then does it ask for
 * images. Transitions take two such images as their ends. The last test draws on a thread that is
 * refused GL and checks known pixels instead.
 */
#include "CompositionFixture.h"

#include "VavirAzozuzOda/compositor/LumaMasks.h"
#include "VavirAzozuzOda/compositor/TransitionRenderer.h"
#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "VavirAzozuzOda/filters/FilterRuntime.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/foundation/RegularFile.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/RendererChoice.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace divezuz {
namespace {

using namespace testing;

// Whole scenes through the compositor, drawn by the CPU renderer and by OpenGL ES: every pixel
// within kTolerance codes of 255 on every channel. GL carries intermediates in half floats and
// filters with 8-bit weights; the CPU renderer works in single precision.
constexpr int kTolerance = 4;

/// A picture that never changes: a green screen with a subject, a colour ramp and hard edges, so
/// that keys, sharpening, blurs and grades all have something to do.
class PatternSource final : public VideoSource {
public:
    // At 160×90 the subject covers x from 54 to 105 and y from 23 down to the last row. The rest
    // of the left half is green, and what remains is the ramp.
    PatternSource(int w, int h) : id_(Uuid::random()), size_{double(w), double(h)} {
        auto b = std::make_shared<Bitmap>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = b->pixel(x, y);
                bool subject = x > w / 3 && x < 2 * w / 3 && y > h / 4;
                if (x < w / 2 && !subject) { // green screen, slightly uneven
                    // The remainders keep red in 10–29, green in 230–254 and blue in 20–34, so no
                    // sum passes 255 and wraps when narrowed to a byte.
                    p[0] = std::uint8_t(10 + (x * 7 + y * 3) % 20);
                    p[1] = std::uint8_t(230 + (x + y) % 25);
                    p[2] = std::uint8_t(20 + (x * 3) % 15);
                } else if (subject) {
                    p[0] = 224, p[1] = 172, p[2] = 140;
                    // Squares of 4×4 pixels alternate between two colours. For (30, 18), 30 / 4 +
                    // 18 / 4 is 7 + 4 = 11, which is odd, so the pixel is (90, 60, 200).
                    if ((x / 4 + y / 4) % 2) p[0] = 90, p[1] = 60, p[2] = 200;
                } else {
                    p[0] = std::uint8_t(x * 255 / w);
                    p[1] = std::uint8_t(y * 255 / h);
                    p[2] = std::uint8_t(255 - x * 255 / w);
                }
                p[3] = 255;
            }
        // The bitmap is filled before it is wrapped and never written afterwards. `image` ignores
        // the time it is asked for, so any difference between two drawings comes from the
        // rendering.
        picture_ = Image::fromBitmap(std::move(b));
    }
    Uuid id() const override { return id_; }
    Size nativeSize() const override { return size_; }
    std::optional<Image> image(const SourceTime&) const override { return picture_; }

private:
    Uuid id_;
    Size size_;
    Image picture_;
};

// Entries in `params` are set over whatever the spec holds for its kind; parameters not named are
// left alone. Options, colours and files are set by the caller on the returned copy.
FilterSpec filter(FilterKind kind, std::map<std::string, double, std::less<>> params = {}) {
    FilterSpec f(kind);
    for (auto& [k, v] : params)
        f.params[k] = v;
    return f;
}

// `doc` holds the live sources, their descriptors and the scenes for one test. `expectAgreement`
// makes its own contexts, so the renderer given to the compositor does not decide which two are
// compared.
class RendererAgreement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the directory outlasts the suite: the environment variable goes on naming it,
        // and Mesa may write there for as long as the process uses GL. Both settings are made
        // here, before the first test can create a context.
        static TempDir cache("divezuz-shader-cache");
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
        // Software GL would otherwise hand the automatic choice to the CPU renderer.
        setRendererPreference(RendererPreference::gpu);
    }

    // Registers one new picture under a single id in two places: `doc.live` supplies the pixels
    // and `doc.collection` the size and filters. Leaving out either half would separate the
    // picture from its filters.
    Uuid pattern(std::vector<FilterSpec> filters = {}, int w = 160, int h = 90) {
        auto source = std::make_shared<PatternSource>(w, h);
        doc.live[source->id()] = source;
        SourceDescriptor d(source->id(), "pattern", SourceKind::mediaFile);
        d.width = w;
        d.height = h;
        // With no filters the optional is left as the descriptor made it, which is why `settle`
        // tests `s.filters` before using it.
        if (!filters.empty()) d.filters = std::move(filters);
        doc.collection.sources.push_back(d);
        return source->id();
    }

    /// A scene of the pattern with `filters` over a colour backdrop.
    Uuid filtered(const std::string& name, std::vector<FilterSpec> filters) {
        // The backdrop is added before the pattern and lies behind it. Where a key, a mask or a
        // rounded corner removes pixels, a difference in alpha therefore shows up as a difference
        // in colour.
        Uuid scene = doc.scene(name);
        doc.add(scene, doc.color("#3050A0"), box(0, 0, 1, 1));
        doc.add(scene, pattern(std::move(filters)), box(0.1, 0.1, 0.8, 0.8));
        return scene;
    }

    /// Loads the kernels and every filter file, then gives the compositor the document.
    void settle(Compositor& compositor) {
        // Kernels come first, then file access, then the filter files, and the collection last. An
        // image composited earlier could lack a filter that was still loading, and both renderers
        // might then agree on the wrong picture.
        ASSERT_TRUE(FilterKernels::waitForLibrary());
        FilterFileAccess access;
        access.read = [](const std::filesystem::path& path,
                         std::uint64_t limit) -> std::optional<std::string> {
            auto bytes = readRegularFile(path, limit);
            if (!bytes) return std::nullopt;
            return std::move(*bytes);
        };
        access.decodeImage = [](const std::filesystem::path& path) -> std::optional<Bitmap> {
            // The file is opened under the runtime's size limit before it is decoded, and `file`
            // stays in scope until the decoder has returned. A file that cannot be opened gives no
            // bitmap.
            auto file = RegularFile::open(path, FilterRuntime::kMaxFileSize);
            if (!file) return std::nullopt;
            return decodeStillImage(file->procPath());
        };
        FilterRuntime::shared().setFileAccess(access);
        // The tests store full paths in their file references, so resolving one simply returns its
        // path.
        auto resolve = [](const FileRef& f) -> std::optional<std::filesystem::path> { return f.path; };
        for (const auto& s : doc.collection.sources)
            if (s.filters) FilterChain::prepare(*s.filters, resolve);
        // Statuses are read only after the runtime is idle; asked earlier, a file still being
        // loaded would not yet be `ready` and the check below would fail at random.
        FilterRuntime::shared().waitUntilIdle();
        for (const auto& s : doc.collection.sources)
            for (const auto& f : s.filters.value_or(std::vector<FilterSpec>{})) {
                if (!f.file) continue;
                ASSERT_EQ(FilterChain::fileStatus(f).kind, FilterFileStatus::Kind::ready) << f.file->path;
            }
        compositor.setCollection(doc.collection);
    }

    Image scene(Compositor& compositor, const Uuid& id, Size size) {
        // Every scene is composited for the same fixed moment, 1.25 seconds. It is above zero so
        // that a filter driven by speed, such as scroll, has something to show.
        SourceTime time;
        time.pts = MediaTime::makeWithSeconds(1.25, 600);
        // The canvas follows the shape: 320×180 picks landscape and 180×320 vertical. A square
        // size would count as vertical.
        return compositor.composite(doc.find(id), doc.live,
                                    size.width > size.height ? CanvasID::landscape : CanvasID::vertical, size,
                                    time, Color::black());
    }

    /// Both renderers' pictures of `image`; the largest difference and where it is.
    static void expectAgreement(const Image& image, Size size, const std::string& what) {
        int w = int(size.width), h = int(size.height);
        ImageContext cpu("test.cpu", ImageContext::Renderer::cpu), gl("test.gl");
        // Without this check a missing GPU could leave both contexts drawing on the CPU, and the
        // comparison would pass without testing GL.
        ASSERT_TRUE(gl.usesGpu());
        Bitmap a = *cpu.createBitmap(image, Rect(0, 0, w, h)), b = *gl.createBitmap(image, Rect(0, 0, w, h));
        int worst = 0;
        std::size_t at = 0;
        // Only the largest difference is kept, and the first one on a tie. Its byte index is
        // turned back into a position for the message: with a width of 320, index 5130 is pixel
        // number 1282, so x is 2, y is 4 and the channel is 2.
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            if (int d = std::abs(int(a.pixels[i]) - int(b.pixels[i])); d > worst) {
                worst = d;
                at = i;
            }
        EXPECT_LE(worst, kTolerance) << what << " " << w << "×" << h << ": pixel " << at / 4 % std::size_t(w)
                                     << "," << at / 4 / std::size_t(w) << " channel " << at % 4 << " CPU "
                                     << int(a.pixels[at]) << ", GL " << int(b.pixels[at]);
    }

    TempDir dir{"renderer-agreement"};
    Document doc;
};

TEST_F(RendererAgreement, ReferenceScenesMatchOnBothCanvases) {
    if (!gpuAvailable()) GTEST_SKIP() << "no GL device for the GL half";
    // In a .cube file red varies fastest, so the rows map black to white, then red to cyan, and so
    // on: each colour becomes its inverse. The stream is a temporary, so the file is closed and
    // complete by the end of this statement, before anything loads it.
    std::ofstream(dir.path() / "invert.cube")
        << "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";
    FilterSpec lut = filter(FilterKind::lut, {{"intensity", 70}});
    lut.file = FileRef((dir.path() / "invert.cube").string());

    std::vector<std::pair<std::string, Uuid>> scenes;
    // Takes the name and filters of one scene and keeps the new scene's id for the drawing loop at
    // the end.
    auto add = [&](const std::string& name, std::vector<FilterSpec> filters) {
        scenes.emplace_back(name, filtered(name, std::move(filters)));
    };
    add("chroma key", {filter(FilterKind::chromaKey)});
    FilterSpec blueKey =
        filter(FilterKind::chromaKey, {{"similarity", 250}, {"smoothness", 200}, {"spill", 400}});
    blueKey.options["keyPreset"] = "blue";
    add("chroma key, blue preset", {blueKey});
    add("colour key",
        {filter(FilterKind::colorKey, {{"similarity", 300}, {"smoothness", 150}, {"opacity", 80}})});
    add("colour correction",
        {filter(
            FilterKind::colorCorrection,
            {{"gamma", 0.6}, {"contrast", 0.4}, {"brightness", 0.05}, {"saturation", 0.8}, {"hue", 40}})});
    add("colour correction, gamma below zero",
        {filter(FilterKind::colorCorrection, {{"gamma", -1.5}, {"opacity", 60}})});
    add("sharpen", {filter(FilterKind::sharpen, {{"sharpness", 0.6}})});
    add("gaussian blur", {filter(FilterKind::blur, {{"radius", 6}})});
    FilterSpec boxBlur = filter(FilterKind::blur, {{"radius", 4}});
    boxBlur.options["type"] = "box";
    add("box blur", {boxBlur});
    add("LUT", {lut});
    add("rounded corners", {filter(FilterKind::roundedCorners, {{"radius", 20}})});
    add("crop and pad",
        {filter(FilterKind::cropPad, {{"left", 20}, {"top", -10}, {"right", 5}, {"bottom", 15}})});
    add("scroll", {filter(FilterKind::scroll, {{"speedX", 37}, {"speedY", -11}})});
    add("key, grade and sharpen in a chain",
        {filter(FilterKind::chromaKey), filter(FilterKind::colorCorrection, {{"saturation", 1.5}}),
         filter(FilterKind::sharpen, {{"sharpness", 0.3}})});
    // Without ffmpeg only the image mask scenes are missing; the others still run. In the 40×24
    // mask, X*6 reaches 234 and Y*10 reaches 230, so neither ramp is clipped at 255.
    if (haveProgram("ffmpeg")) {
        // A mask with a soft vertical ramp in alpha and a brightness ramp across.
        auto made = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "color=c=white:s=40x24,format=rgba,geq=r='X*6':g='X*6':b='255-X*6':a='Y*10'",
                         "-frames:v", "1", (dir.path() / "mask.png").string()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        for (const char* mode :
             {"alphaMaskAlpha", "alphaMaskColor", "blendMultiply", "blendAdd", "blendSubtract"}) {
            FilterSpec mask = filter(FilterKind::imageMask, {{"opacity", 90}});
            mask.options["mode"] = mode;
            mask.colors["color"] = "#FFC040";
            mask.file = FileRef((dir.path() / "mask.png").string());
            add(std::string("image mask, ") + mode, {mask});
        }
    }

    // Filtered well below its own size: the filters run on the picture made the size it is shown at.
    Uuid small = doc.scene("filtered below its size");
    doc.add(small, doc.color("#3050A0"), box(0, 0, 1, 1));
    // On the 320×180 canvas a box of 0.3 is 96×54 pixels, a fifth of the picture's 480×270 in each
    // direction. Sizes in pixels, such as the blur radius, must therefore be scaled alike for both
    // renderers.
    doc.add(small,
            pattern({filter(FilterKind::chromaKey), filter(FilterKind::sharpen, {{"sharpness", 0.5}}),
                     filter(FilterKind::blur, {{"radius", 6}}),
                     filter(FilterKind::roundedCorners, {{"radius", 40}})},
                    480, 270),
            box(0.1, 0.1, 0.3, 0.3));
    scenes.emplace_back("filtered below its size", small);

    // Rotated, cropped and rounded layers, a group and a nested scene with a key inside.
    Uuid layers = doc.scene("layers");
    doc.add(layers, doc.color("#202020"), box(0, 0, 1, 1));
    ItemLayout rotated = box(0.05, 0.1, 0.5, 0.6);
    rotated.rotation = 30;
    // The four crops all differ, so a renderer that swapped or mirrored two sides would not give
    // the same picture.
    rotated.crop = EdgeCrop{0.12, 0.06, 0.2, 0.09};
    rotated.cornerRadius = 0.2;
    doc.add(layers, pattern({filter(FilterKind::chromaKey)}), rotated);
    ItemLayout faded = box(0.5, 0.3, 0.45, 0.6, BoundsType::fit);
    faded.opacity = 0.6;
    faded.rotation = -12;
    doc.add(layers, pattern(), faded);
    scenes.emplace_back("rotated and cropped layers", layers);

    // The group has no backdrop of its own. The keyed area and the gap between its two layers stay
    // transparent, so the outer scene's colour has to show through.
    Uuid group = doc.scene("group", true);
    doc.add(group, pattern({filter(FilterKind::colorKey)}), box(0, 0, 0.5, 1));
    doc.add(group, doc.color("#C03030"), box(0.6, 0.2, 0.3, 0.5));
    // `inner` is not put in `scenes`; it is drawn only as a layer of `outer`, tilted by 8 degrees.
    Uuid inner = filtered("inner", {filter(FilterKind::chromaKey)});
    Uuid outer = doc.scene("group and nested scene");
    doc.add(outer, doc.color("#406040"), box(0, 0, 1, 1));
    doc.add(outer, doc.nested(group, SourceKind::group), box(0.05, 0.05, 0.5, 0.5));
    ItemLayout tilted = box(0.4, 0.35, 0.55, 0.6);
    tilted.rotation = 8;
    doc.add(outer, doc.nested(inner), tilted);
    scenes.emplace_back("group and nested scene", outer);

    // `settle` prepares the sources the document holds at that moment, so it has to come after the
    // last scene has been added.
    Compositor compositor(RenderClock::host(), ImageContext::Renderer::cpu);
    settle(compositor);
    for (Size size : {Size{320, 180}, Size{180, 320}})
        for (const auto& [name, id] : scenes)
            expectAgreement(scene(compositor, id, size), size, name);
}

TEST_F(RendererAgreement, TransitionsMidwayMatch) {
    if (!gpuAvailable()) GTEST_SKIP() << "no GL device for the GL half";
    Uuid keyed = filtered("keyed", {filter(FilterKind::chromaKey)});
    Uuid graded = filtered("graded", {filter(FilterKind::colorCorrection, {{"hue", 90}, {"gamma", 0.5}})});
    Compositor compositor(RenderClock::host(), ImageContext::Renderer::cpu);
    settle(compositor);

    // A stinger frame: a translucent diagonal band.
    auto band = std::make_shared<Bitmap>(96, 54);
    // Colours are premultiplied: inside the band alpha is 200 and the channels are 200, 100 and
    // 50, none above alpha; outside it all four are 0. At y = 10 the band runs from x = 1 to x =
    // 39.
    for (int y = 0; y < band->height; ++y)
        for (int x = 0; x < band->width; ++x) {
            std::uint8_t* p = band->pixel(x, y);
            std::uint8_t a = std::abs(x - 2 * y) < 20 ? 200 : 0;
            p[0] = a, p[1] = std::uint8_t(a / 2), p[2] = std::uint8_t(a / 4), p[3] = a;
        }
    TransitionSpec wipe;
    wipe.kind = TransitionKind::lumaWipe;
    wipe.lumaPattern = LumaPattern::linearLeft;
    wipe.lumaSoftness = 0.3;
    TransitionSpec stinger;
    stinger.kind = TransitionKind::stinger;
    for (Size size : {Size{320, 180}, Size{180, 320}}) {
        Image from = scene(compositor, keyed, size), to = scene(compositor, graded, size);
        // The band is stretched to fill the canvas. 96×54 grows by about 3.33 both ways for
        // 320×180, but by 1.875 across and about 5.93 down for 180×320.
        Image frame = Image::fromBitmap(band).transformedBy(
            AffineTransform::scale(size.width / band->width, size.height / band->height));
        expectAgreement(TransitionRenderer::render(TransitionSpec::fade(300), from, to, 0.5, size, {}, false),
                        size, "fade");
        // The luma mask is made at the size of the canvas being drawn, once for each orientation.
        // The wipe stands at 0.45 with a softness of 0.3, so part of the picture is in the soft
        // edge, where rounding differences would show.
        expectAgreement(
            TransitionRenderer::render(wipe, from, to, 0.45, size, {}, false,
                                       LumaMasks::mask(wipe.lumaPattern, size.width, size.height, false)),
            size, "luma wipe");
        expectAgreement(TransitionRenderer::render(stinger, from, to, 0.5, size, frame, true), size,
                        "stinger");
    }
}

// A rendering thread whose GL context is refused draws on the CPU, and its chroma key still keys: the
// green screen goes, the subject in front of it stays. A layer left out, or drawn unkeyed, fails one.
TEST_F(RendererAgreement, AThreadWithoutGlStillKeys) {
    constexpr int w = 64, h = 36;
    Uuid screen = doc.scene("screen");
    doc.add(screen, doc.color("#FF0000"), box(0, 0, 1, 1));
    doc.add(screen, pattern({filter(FilterKind::chromaKey)}, w, h), box(0, 0, 1, 1));
    // The image is composited on this thread and first drawn to a bitmap on the worker.
    Compositor compositor(RenderClock::host());
    settle(compositor);
    Image image = scene(compositor, screen, Size{w, h});

    std::optional<Bitmap> drawn;
    std::thread worker([&] {
        // The refusal applies to the calling thread, so it must be made inside the worker and
        // before the context is created there.
        refuseGpuContextOnThisThreadForTesting();
        ImageContext context("test.refused");
        drawn = context.createBitmap(image, Rect(0, 0, w, h));
    });
    // `drawn` is written by the worker and read here without a lock; joining first makes that
    // sound.
    worker.join();
    ASSERT_TRUE(drawn);
    // In the 64×36 picture the subject covers x from 22 to 41, so x = 5 and x = 2 both lie in the
    // green. Exact red means that the key removed the green completely.
    EXPECT_EQ(at(*drawn, 5, 18), kRed) << "the green screen is keyed out over the red backdrop";
    EXPECT_EQ(at(*drawn, 2, 2), kRed);
    // The subject's middle row, a checker square of (90, 60, 200) whichever way up the rows run.
    const RGBA subject = at(*drawn, 30, 18);
    // Row 18 counted from the other end is row 17, and both give 4 when divided by 4. With 30 / 4
    // = 7 the sum is 11 either way, an odd square.
    const RGBA kept{90, 60, 200, 255};
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(subject[c], kept[c], kTolerance) << "channel " << c << ": the subject stays";
}

} // namespace
} // namespace divezuz
