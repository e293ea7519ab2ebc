#include "VavirAzozuzOda/compositor/TransitionRenderer.h"
#include "VavirAzozuzOda/compositor/LumaMasks.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageKernel.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace divezuz {
namespace {

using Pixel = std::array<int, 4>;

Image counted(const Image& picture, int slot);

class TransitionRendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testing::TempDir cache("divezuz-shader-cache");
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    }

    static Image plane(const Color& c, Size s) {
        return Image::constant(c).croppedTo(Rect(0, 0, s.width, s.height));
    }

    /// The transition drawn by the reference renderer, after checking that the GPU draws the same.
    Bitmap draw(const TransitionSpec& spec, double progress, Size size,
                std::optional<Image> frame = std::nullopt, bool showsTarget = false) {
        Image from = plane(Color{1, 0, 0, 1}, size), to = plane(Color{0, 0, 1, 1}, size);
        std::optional<Image> mask;
        if (spec.kind == TransitionKind::lumaWipe)
            mask = LumaMasks::mask(spec.lumaPattern, size.width, size.height, spec.lumaInvert);
        Image out = TransitionRenderer::render(spec, from, to, progress, size, frame, showsTarget, mask);
        Rect bounds(0, 0, size.width, size.height);
        Bitmap reference = *cpu.createBitmap(out, bounds);
        if (gpuAvailable()) {
            Bitmap onGpu = *gpu.createBitmap(out, bounds);
            int worst = 0;
            for (std::size_t i = 0; i < reference.pixels.size(); ++i)
                worst = std::max(worst, std::abs(int(reference.pixels[i]) - int(onGpu.pixels[i])));
            EXPECT_LE(worst, 3) << toString(spec.kind) << " at " << progress;
        }
        return reference;
    }
    static Pixel at(const Bitmap& b, int x, int yFromTop) {
        const std::uint8_t* p = b.pixel(x, yFromTop);
        return {p[0], p[1], p[2], p[3]};
    }
    static bool red(const Pixel& p) { return p[0] > 250 && p[2] < 5; }
    static bool blue(const Pixel& p) { return p[2] > 250 && p[0] < 5; }

    /// A wipe frame drawn by the reference renderer with `grid`, then with a grid the masks cannot read,
    /// which draws the scene on top over the whole canvas.
    std::pair<std::optional<Bitmap>, std::optional<Bitmap>> cutAndWhole(const TransitionSpec& wipe,
                                                                        const Image& from, const Image& to,
                                                                        double progress, Size size,
                                                                        const Image& grid) {
        auto frame = [&](const Image& mask) {
            return cpu.createBitmap(
                TransitionRenderer::render(wipe, from, to, progress, size, std::nullopt, false, mask),
                Rect(0, 0, size.width, size.height));
        };
        return {frame(grid), frame(counted(grid, 2))};
    }

    ImageContext cpu{"test.reference", ImageContext::Renderer::cpu};
    ImageContext gpu{"test.gpu"};
};

TransitionSpec make(TransitionKind kind) {
    TransitionSpec spec;
    spec.kind = kind;
    return spec;
}

const Size kLandscape{64, 36};
const Size kVertical{36, 64};

TEST_F(TransitionRendererTest, CutFadeSlideAndSwipeOnBothCanvases) {
    for (Size size : {kLandscape, kVertical}) {
        SCOPED_TRACE(size.width);
        int w = int(size.width), h = int(size.height);
        for (double p : {0.0, 0.5, 1.0})
            EXPECT_TRUE(blue(at(draw(make(TransitionKind::cut), p, size), 3, 3)));

        EXPECT_TRUE(red(at(draw(make(TransitionKind::fade), 0, size), 3, 3)));
        EXPECT_TRUE(blue(at(draw(make(TransitionKind::fade), 1, size), 3, 3)));
        Pixel half = at(draw(make(TransitionKind::fade), 0.5, size), 3, 3);
        EXPECT_EQ(half[3], 255);
        // An even mix in the working space: both channels at the sRGB code of 0.5 linear.
        EXPECT_NEAR(half[0], 188, 2);
        EXPECT_NEAR(half[2], 188, 2);

        TransitionSpec slide = make(TransitionKind::slide);
        Bitmap s0 = draw(slide, 0, size), s5 = draw(slide, 0.5, size), s1 = draw(slide, 1, size);
        EXPECT_TRUE(red(at(s0, w - 1, 0)));
        EXPECT_TRUE(red(at(s5, w / 2 - 1, 0)));
        EXPECT_TRUE(blue(at(s5, w / 2 + 1, 0)));
        EXPECT_TRUE(blue(at(s1, 0, 0)));

        TransitionSpec swipe = make(TransitionKind::swipe);
        swipe.direction = TransitionDirection::up;
        Bitmap up = draw(swipe, 0.5, size);
        EXPECT_TRUE(red(at(up, 0, h / 2 - 1))) << "the outgoing picture stays";
        EXPECT_TRUE(blue(at(up, 0, h / 2 + 1))) << "the incoming one covers the lower half";
        EXPECT_TRUE(red(at(draw(swipe, 0, size), 0, h - 1)));
        EXPECT_TRUE(blue(at(draw(swipe, 1, size), 0, 0)));
    }
}

TEST_F(TransitionRendererTest, LumaWipeFollowsItsMatte) {
    for (Size size : {kLandscape, kVertical}) {
        SCOPED_TRACE(size.width);
        int w = int(size.width);
        TransitionSpec wipe = make(TransitionKind::lumaWipe);
        EXPECT_TRUE(red(at(draw(wipe, 0, size), w - 1, 0)));
        EXPECT_TRUE(red(at(draw(wipe, 0, size), 0, 0)));
        EXPECT_TRUE(blue(at(draw(wipe, 1, size), w - 1, 0)));
        // linearLeft at 0.5 with softness 0.1: incoming left of x = 0.45, outgoing right of 0.55.
        Bitmap half = draw(wipe, 0.5, size);
        EXPECT_TRUE(blue(at(half, int(0.40 * w), 1)));
        EXPECT_TRUE(red(at(half, int(0.60 * w) + 1, 1)));

        TransitionSpec hard = wipe;
        hard.lumaSoftness = -3; // behaves as 0.001
        Bitmap edge = draw(hard, 0.5, size);
        EXPECT_TRUE(blue(at(edge, w / 2 - 2, 1)));
        EXPECT_TRUE(red(at(edge, w / 2 + 2, 1)));
    }
}

TEST(LumaMasks, GridsPatternsAndKeys) {
    EXPECT_EQ(LumaMasks::grid(LumaPattern::linearLeft, 7, 5, false).width, 2);
    EXPECT_EQ(LumaMasks::grid(LumaPattern::linearLeft, 7, 5, false).height, 2);
    Bitmap hd = LumaMasks::grid(LumaPattern::radial, 1920, 1080, false);
    EXPECT_EQ(hd.width, 480);
    EXPECT_EQ(hd.height, 270);
    EXPECT_EQ(LumaMasks::key(LumaPattern::radial, 1920, 1080, false), "radial-1920x1080-false");

    Bitmap clock = LumaMasks::grid(LumaPattern::clock, 400, 400, false);
    EXPECT_LT(clock.pixel(50, 0)[0], 10) << "just right of twelve o'clock";
    EXPECT_GT(clock.pixel(49, 0)[0], 245) << "just left of it";

    // Inverted, the radial wipe reveals the corners first (low values) and the centre last.
    Bitmap radial = LumaMasks::grid(LumaPattern::radial, 400, 400, false);
    Bitmap inverted = LumaMasks::grid(LumaPattern::radial, 400, 400, true);
    EXPECT_GT(radial.pixel(0, 0)[0], 245);
    EXPECT_LT(inverted.pixel(0, 0)[0], 10);
    EXPECT_LT(radial.pixel(50, 50)[0], 5);
    EXPECT_GT(inverted.pixel(50, 50)[0], 250);

    Bitmap barn = LumaMasks::grid(LumaPattern::barnDoor, 400, 400, false);
    EXPECT_LT(barn.pixel(0, 10)[0], 5);
    EXPECT_GT(barn.pixel(50, 10)[0], 245);

    std::size_t before = LumaMasks::count();
    LumaMasks::mask(LumaPattern::diamond, 64, 36, false);
    LumaMasks::mask(LumaPattern::diamond, 36, 64, false);
    LumaMasks::mask(LumaPattern::diamond, 64, 36, false);
    EXPECT_EQ(LumaMasks::count(), before + 2);
}

// Where a wipe's matte is surely whole: the largest run of texels that holds such values with every texel
// around it, in whole canvas pixels; none where no texel does, or for a grid that is no picture of bytes.
TEST(LumaMasks, WhereTheMatteIsSurelyWhole) {
    const Size size{1080, 1920}; // 270 × 480 texels of 4 × 4 pixels
    const Image left = LumaMasks::mask(LumaPattern::linearLeft, size.width, size.height, false);
    struct Case {
        double low, high;
        double x0, x1; // the columns expected, a texel's reads and a code inside the values' ends
    };
    for (const Case& c : {Case{-1, 0.175, 0, 0.175 * 1080 - 8}, Case{0.45, 2, 0.45 * 1080 + 8, 1080},
                          Case{0.3, 0.6, 0.3 * 1080 + 8, 0.6 * 1080 - 8}}) {
        SCOPED_TRACE(::testing::Message() << c.low << "…" << c.high);
        Rect whole = LumaMasks::within(left, size, c.low, c.high);
        EXPECT_NEAR(whole.minX(), c.x0, 6);
        EXPECT_NEAR(whole.maxX(), c.x1, 6);
        EXPECT_EQ(whole.minY(), 0);
        EXPECT_EQ(whole.maxY(), 1920);
    }
    // From the top: rows of the grid run down, the picture's y up.
    Rect top = LumaMasks::within(LumaMasks::mask(LumaPattern::linearTop, size.width, size.height, false),
                                 size, -1, 0.25);
    EXPECT_EQ(top.maxY(), 1920);
    EXPECT_NEAR(top.minY(), 0.75 * 1920 + 8, 6);
    EXPECT_EQ(top.width(), 1080);
    // The radial wipe's centre: a square inside its circle, about the canvas's middle.
    Rect centre = LumaMasks::within(LumaMasks::mask(LumaPattern::radial, size.width, size.height, false),
                                    size, -1, 0.2);
    ASSERT_FALSE(centre.isNull());
    EXPECT_NEAR(centre.midX(), 540, 8);
    EXPECT_NEAR(centre.midY(), 960, 8);
    EXPECT_GT(centre.width() * centre.height(), 0.5 * 0.2 * 0.2 * 3.14 * (540 * 540 + 960 * 960));

    EXPECT_TRUE(LumaMasks::within(left, size, 2, 3).isNull()) << "no texel holds such values";
    EXPECT_TRUE(LumaMasks::within(left, size, 0.5, 0.5).isNull()) << "none surely";
    EXPECT_TRUE(
        LumaMasks::within(Image::constant(Color{0, 0, 0, 1}).croppedTo(Rect(0, 0, 270, 480)), size, -1, 2)
            .isNull());
}

TEST_F(TransitionRendererTest, StingerLaysItsFrameOverTheSwitchingScene) {
    TransitionSpec stinger = make(TransitionKind::stinger);
    for (Size size : {kLandscape, kVertical}) {
        EXPECT_TRUE(red(at(draw(stinger, 0.2, size, std::nullopt, false), 0, 0)));
        EXPECT_TRUE(blue(at(draw(stinger, 0.8, size, std::nullopt, true), 0, 0)));
    }
    // A 32 × 18 frame, green on its left half and clear on its right, on the vertical canvas: scaled
    // by 64 / 18 and centred, so the middle column is the frame's middle.
    auto frame = std::make_shared<Bitmap>(32, 18);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = frame->pixel(x, y);
            p[1] = 255;
            p[3] = 255;
        }
    Bitmap b = draw(stinger, 0.5, kVertical, Image::fromBitmap(frame), true);
    Pixel left = at(b, 10, 32), right = at(b, 26, 32);
    EXPECT_GT(left[1], 250);
    EXPECT_TRUE(blue(right)) << "the scene shows through the clear half";
}

/// Pixels worked out by each counted picture (the outgoing scene, the incoming one, the mask grid).
std::atomic<long> worked[3];

/// `picture` read through a colour kernel that adds every pixel asked of it to worked[slot].
Image counted(const Image& picture, int slot) {
    static const auto kernel = [] {
        CpuKernelForm form;
        form.color = [](const float* const* images, const std::array<float, 4>* values, int count,
                        float* out) {
            worked[int(values[0][0])].fetch_add(count, std::memory_order_relaxed);
            std::copy(images[0], images[0] + 4 * count, out);
        };
        return *ImageKernel::make(ImageKernel::Kind::color, "counted",
                                  "vec4 counted(vec4 a, float s) { return a; }", form);
    }();
    return kernel->apply(picture.extent(), {picture, double(slot)});
}

/// `check` for a wipe of each of `patterns`, either way round, on either side of halfway: the wipe's
/// spec (softness left at its default) and its mask grid for a canvas of `size`.
template <typename Check>
void forEachWipe(std::initializer_list<LumaPattern> patterns, Size size, const Check& check) {
    for (LumaPattern pattern : patterns)
        for (bool invert : {false, true})
            for (double progress : {0.05, 0.3, 0.6, 0.95}) {
                SCOPED_TRACE(::testing::Message()
                             << toString(pattern) << (invert ? " inverted at " : " at ") << progress);
                TransitionSpec wipe = make(TransitionKind::lumaWipe);
                wipe.lumaPattern = pattern;
                check(wipe, LumaMasks::mask(pattern, size.width, size.height, invert), progress);
            }
}

// A wipe frame asks each scene only for the pixels where it shows, and works its mask out at the grid's
// size, not again at every canvas pixel: drawn as one blend of both whole scenes, the outgoing scene and
// the mask cost a full canvas each, every frame.
TEST_F(TransitionRendererTest, ALumaWipeWorksOutOnlyWhatShows) {
    constexpr int w = 256, h = 144;
    constexpr double canvas = double(w) * h;
    const Size size{w, h};
    TransitionSpec wipe = make(TransitionKind::lumaWipe); // from the left, softness 0.1
    Image from = counted(plane(Color{1, 0, 0, 1}, size), 0), to = counted(plane(Color{0, 0, 1, 1}, size), 1);
    Image grid = counted(LumaMasks::mask(wipe.lumaPattern, w, h, false), 2);
    for (double progress : {0.2, 0.5, 0.8}) {
        SCOPED_TRACE(progress);
        for (auto& n : worked)
            n = 0;
        Image frame = TransitionRenderer::render(wipe, from, to, progress, size, std::nullopt, false, grid);
        Bitmap drawn = *cpu.createBitmap(frame, Rect(0, 0, w, h));
        EXPECT_TRUE(blue(at(drawn, 0, h / 2)));
        EXPECT_TRUE(red(at(drawn, w - 1, h / 2)));
        // The outgoing scene shows right of x = (1.1 × progress − 0.1) w, the incoming one left of
        // 1.1 × progress × w; the margin is a few pixels of the mask's texels and the spans' ends.
        const double outgoing = 1 - (1.1 * progress - 0.1), incoming = 1.1 * progress;
        EXPECT_LE(worked[0], (outgoing + 0.05) * canvas) << "the outgoing scene drawn where it is covered";
        EXPECT_LE(worked[1], (incoming + 0.05) * canvas) << "the incoming scene drawn where it is covered";
        EXPECT_GT(worked[2], 0);
        EXPECT_LE(worked[2], canvas / 8) << "the mask worked out per canvas pixel";
    }
}

// The scene on top of a wipe is drawn only within the mask texels where it may show; drawn over the
// whole canvas (a grid that is no picture of bytes) it gives the very same frame, for every pattern,
// either way round and on either side of halfway.
TEST_F(TransitionRendererTest, AWipeDrawnWhereItsTopMayShowIsTheWholeWipe) {
    const Size size{96, 54};
    const Image from = plane(Color{1, 0, 0, 1}, size), to = plane(Color{0, 0, 1, 1}, size);
    forEachWipe({LumaPattern::linearLeft, LumaPattern::radial, LumaPattern::clock, LumaPattern::barnDoor},
                size, [&](TransitionSpec& wipe, const Image& grid, double progress) {
                    wipe.lumaSoftness = 0.2;
                    auto [cut, whole] = cutAndWhole(wipe, from, to, progress, size, grid);
                    ASSERT_TRUE(cut && whole);
                    EXPECT_EQ(cut->pixels, whole->pixels);
                });
}

// Over opaque scenes a wipe leaves the scene beneath out where the one on top is whole, so that what the
// scene beneath works out before it is drawn (a keyed clip's picture) is worked out only where it shows:
// the very frames for every pattern, and a scene on top that is not opaque after all shows what was left
// out.
TEST_F(TransitionRendererTest, AWipeOverOpaqueScenesLeavesOutTheSceneBeneathWhereTheTopIsWhole) {
    const Size size{96, 54};
    const Image from = plane(Color{1, 0, 0, 1}, size), to = plane(Color{0, 0, 1, 1}, size);
    forEachWipe({LumaPattern::linearLeft, LumaPattern::linearRight, LumaPattern::linearTop,
                 LumaPattern::linearBottom, LumaPattern::radial, LumaPattern::barnDoor},
                size, [&](TransitionSpec& wipe, const Image& grid, double progress) {
                    auto frame = [&](bool opaque) {
                        return cpu.createBitmap(TransitionRenderer::render(wipe, from, to, progress, size,
                                                                           std::nullopt, false, grid, opaque),
                                                Rect(0, 0, size.width, size.height));
                    };
                    auto left = frame(true), drawn = frame(false);
                    ASSERT_TRUE(left && drawn);
                    EXPECT_EQ(left->pixels, drawn->pixels);
                });
    // From the left: the incoming scene is whole at the left edge early on, the outgoing one at the right
    // edge late; each drawn half clear, the scene beneath shows through only where it was kept.
    TransitionSpec wipe = make(TransitionKind::lumaWipe);
    const Image grid = LumaMasks::mask(wipe.lumaPattern, size.width, size.height, false);
    const Image halfRed = plane(Color{0.5, 0, 0, 0.5}, size), halfBlue = plane(Color{0, 0, 0.5, 0.5}, size);
    struct Case {
        double progress;
        int x; // a pixel under the scene on top, where it is whole
    };
    for (const Case c : {Case{0.2, 0}, Case{0.8, int(size.width) - 1}}) {
        SCOPED_TRACE(c.progress);
        for (bool opaque : {true, false}) {
            Bitmap drawn =
                *cpu.createBitmap(TransitionRenderer::render(wipe, halfRed, halfBlue, c.progress, size,
                                                             std::nullopt, false, grid, opaque),
                                  Rect(0, 0, size.width, size.height));
            const Pixel p = at(drawn, c.x, int(size.height) / 2);
            const int beneath = c.progress < 0.5 ? p[0] : p[2]; // red under blue early, blue under red late
            if (opaque)
                EXPECT_LT(beneath, 5) << "the scene beneath drawn under the whole top";
            else
                EXPECT_GT(beneath, 40) << "the scene beneath left out without opaque scenes";
        }
    }
}

/// A mask grid of 8 × 4 texels, all of one code.
Image uniformGrid(int code) {
    auto bytes = std::make_shared<Bitmap>(8, 4);
    for (std::size_t i = 0; i < bytes->pixels.size(); i += 4) {
        bytes->pixels[i] = bytes->pixels[i + 1] = bytes->pixels[i + 2] = std::uint8_t(code);
        bytes->pixels[i + 3] = 255;
    }
    return Image::fromBitmap(bytes);
}

// A wipe whose edge falls on the very code its grid's texels hold: what the frame reads between them comes
// back from the working space a little either side of that code, so the scene on top is drawn through its
// matte there, neither left out as showing nowhere nor drawn whole as surely covered. The steepest edge
// (softness 0.001) makes the smallest difference in the matte show in the frame. Every code, at the
// progress where the matte starts to show on it and where it becomes whole, either side of halfway.
TEST_F(TransitionRendererTest, AWipeWhoseEdgeFallsOnItsTexelsCodeIsTheWholeWipe) {
    const Size size{32, 16};
    const Image from = plane(Color{1, 0, 0, 1}, size), to = plane(Color{0, 0, 1, 1}, size);
    TransitionSpec wipe = make(TransitionKind::lumaWipe);
    wipe.lumaSoftness = 0.001;
    const double s = 0.001;
    int mismatched = 0;
    for (int code = 1; code < 255; ++code) {
        const Image grid = uniformGrid(code);
        const double v = code / 255.0;
        for (double progress : {v / (1 + s), (v + s) / (1 + s)}) {
            auto [cut, whole] = cutAndWhole(wipe, from, to, progress, size, grid);
            ASSERT_TRUE(cut && whole);
            if (cut->pixels != whole->pixels && ++mismatched <= 5)
                ADD_FAILURE() << "code " << code << " at " << progress << ": drawn "
                              << ::testing::PrintToString(at(*cut, 16, 8)) << ", whole "
                              << ::testing::PrintToString(at(*whole, 16, 8));
        }
    }
    EXPECT_EQ(mismatched, 0);
}

// The CPU renderer reads a code back at or just below it, the GL renderer (half floats) either side: a
// texel whose code lies on a bound may show on either side of it, so it counts where the matte may show
// and never where it is surely whole, from above as from below.
TEST(LumaMasks, ATexelOnABoundMayReadEitherSideOfIt) {
    const Size size{32, 16};
    for (int code = 1; code < 255; ++code) {
        SCOPED_TRACE(code);
        const Image grid = uniformGrid(code);
        const double v = code / 255.0;
        EXPECT_FALSE(LumaMasks::reach(grid, size, -1, v).isNull()) << "bound above";
        EXPECT_FALSE(LumaMasks::reach(grid, size, v, 2).isNull()) << "bound below";
        EXPECT_TRUE(LumaMasks::within(grid, size, -1, v).isNull()) << "bound above";
        EXPECT_TRUE(LumaMasks::within(grid, size, v, 2).isNull()) << "bound below";
        // A code further in is surely inside, and one further out surely outside.
        EXPECT_FALSE(LumaMasks::within(grid, size, (code - 2) / 255.0, (code + 2) / 255.0).isNull());
        EXPECT_TRUE(LumaMasks::reach(grid, size, (code + 2) / 255.0, 2).isNull());
    }
}

} // namespace
} // namespace divezuz
