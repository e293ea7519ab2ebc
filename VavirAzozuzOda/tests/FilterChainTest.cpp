#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/filters/CubeLUT.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/ImageContext.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace divezuz {
namespace {

constexpr int kSize = 16;

// 4 × 4 blocks of one colour each, so that kernels reaching one pixel away see a flat
// neighbourhood at every block's centre.
const std::array<std::array<int, 3>, 16> kPalette = {{{0, 255, 0},
                                                      {20, 230, 30},
                                                      {255, 0, 0},
                                                      {0, 0, 255},
                                                      {255, 255, 255},
                                                      {0, 0, 0},
                                                      {128, 128, 128},
                                                      {200, 80, 40},
                                                      {40, 200, 80},
                                                      {80, 40, 200},
                                                      {255, 0, 255},
                                                      {0, 180, 0},
                                                      {250, 240, 10},
                                                      {10, 120, 250},
                                                      {60, 60, 60},
                                                      {190, 210, 230}}};

BitmapRef fixture() {
    auto b = std::make_shared<Bitmap>(kSize, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const auto& c = kPalette[std::size_t((y / 4) * 4 + x / 4)];
            std::uint8_t* p = b->pixel(x, y);
            p[0] = std::uint8_t(c[0]);
            p[1] = std::uint8_t(c[1]);
            p[2] = std::uint8_t(c[2]);
            p[3] = 255;
        }
    return b;
}

struct LinearRGBA {
    double r, g, b, a;
};

LinearRGBA input(int x, int y) {
    x = std::clamp(x, 0, kSize - 1);
    y = std::clamp(y, 0, kSize - 1);
    const auto& c = kPalette[std::size_t((y / 4) * 4 + x / 4)];
    return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0};
}

double sat(double v) {
    return std::clamp(v, 0.0, 1.0);
}

std::array<double, 2> chroma(const LinearRGBA& c) {
    return chromaOf(c.r, c.g, c.b);
}

class FilterChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testing::TempDir cache("divezuz-shader-cache");
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    }

    Image run(const FilterSpec& spec, const FilterAssets* assets = nullptr,
              MediaTime pts = MediaTime::zero()) {
        FilterChain::buildOps({spec}, nullptr, ops);
        return FilterChain::apply({spec}, Image::fromBitmap(fixture()), pts, MediaTime::zero(),
                                  FilterResources{&ops, assets ? assets : &none});
    }
    Bitmap gpuDraw(const Image& image, Rect bounds = Rect(0, 0, kSize, kSize)) {
        return *gpu.createBitmap(image, bounds);
    }
    Bitmap cpuDraw(const Image& image, Rect bounds = Rect(0, 0, kSize, kSize)) {
        return *cpu.createBitmap(image, bounds);
    }
    /// Largest byte difference over every pixel, or over the block centres only.
    static int worst(const Bitmap& a, const std::function<LinearRGBA(int, int)>& expected,
                     bool centresOnly = false) {
        int w = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                if (centresOnly && (x % 4 == 0 || x % 4 == 3 || y % 4 == 0 || y % 4 == 3)) continue;
                LinearRGBA e = expected(x, y);
                const std::uint8_t* p = a.pixel(x, y);
                double want[4] = {e.r * e.a, e.g * e.a, e.b * e.a, e.a};
                for (int c = 0; c < 4; ++c)
                    w = std::max(w, std::abs(int(p[c]) - int(std::lround(sat(want[c]) * 255))));
            }
        return w;
    }
    static int worst(const Bitmap& a, const Bitmap& b) {
        int w = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            w = std::max(w, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
        return w;
    }

    FilterOpTable ops;
    FilterAssets none;
    ImageContext gpu{"test.gpu"};
    ImageContext cpu{"test.reference", ImageContext::Renderer::cpu};
};

FilterSpec spec(FilterKind kind, std::map<std::string, double, std::less<>> params = {}) {
    FilterSpec s(kind);
    s.params = std::move(params);
    return s;
}

TEST_F(FilterChainTest, KernelFiltersMatchTheirMaths) {
    if (!gpuAvailable()) GTEST_SKIP() << "no GPU device";
    ASSERT_TRUE(FilterKernels::waitForLibrary()) << "the kernels did not compile";

    FilterSpec chroma =
        spec(FilterKind::chromaKey, {{"similarity", 100}, {"smoothness", 200}, {"spill", 300}});
    auto keyed = gpuDraw(run(chroma));
    auto key = chromaOf(0, 1, 0);
    EXPECT_LE(worst(
                  keyed,
                  [&](int x, int y) {
                      LinearRGBA c = input(x, y);
                      auto ch = ::divezuz::chroma(c);
                      double d = std::hypot(ch[0] - key[0], ch[1] - key[1]);
                      double u = sat((d - 0.1) / 0.2);
                      double alpha = u * u * (3 - 2 * u);
                      double spill = std::pow(sat((d - 0.1) / 0.3), 1.5);
                      double grey = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
                      return LinearRGBA{grey + (c.r - grey) * spill, grey + (c.g - grey) * spill,
                                        grey + (c.b - grey) * spill, alpha};
                  },
                  true),
              2);
    EXPECT_EQ(keyed.pixel(1, 1)[3], 0) << "pure green keyed out";

    FilterSpec colorKey =
        spec(FilterKind::colorKey, {{"similarity", 80}, {"smoothness", 300}, {"opacity", 90}});
    EXPECT_LE(worst(gpuDraw(run(colorKey)),
                    [](int x, int y) {
                        LinearRGBA c = input(x, y);
                        double d = std::sqrt(c.r * c.r + (c.g - 1) * (c.g - 1) + c.b * c.b);
                        return LinearRGBA{c.r, c.g, c.b, sat((d - 0.08) / 0.3) * 0.9};
                    }),
              2);

    FilterSpec correction =
        spec(FilterKind::colorCorrection,
             {{"gamma", 0.5}, {"contrast", 0.3}, {"brightness", 0.1}, {"saturation", 0.4}, {"hue", 30}});
    auto op = std::get<filterop::ColorCorrection>(makeFilterOp(correction));
    EXPECT_LE(
        worst(gpuDraw(run(correction)),
              [&](int x, int y) {
                  LinearRGBA c = input(x, y);
                  double v[3] = {std::pow(c.r, op.gamma), std::pow(c.g, op.gamma), std::pow(c.b, op.gamma)};
                  double o[3];
                  for (int i = 0; i < 3; ++i) {
                      const auto& row = op.rows[std::size_t(i)];
                      o[i] = sat(row[0] * v[0] + row[1] * v[1] + row[2] * v[2] + row[3]);
                  }
                  return LinearRGBA{o[0], o[1], o[2], 1};
              }),
        2);

    FilterSpec sharpen = spec(FilterKind::sharpen, {{"sharpness", 0.5}});
    EXPECT_LE(
        worst(gpuDraw(run(sharpen)),
              [](int x, int y) {
                  LinearRGBA c = input(x, y);
                  LinearRGBA n[4] = {input(x + 1, y), input(x - 1, y), input(x, y + 1), input(x, y - 1)};
                  auto one = [&](double LinearRGBA::*m) {
                      double sum = 0;
                      for (const auto& q : n)
                          sum += q.*m;
                      return sat(c.*m * 3 - sum * 0.5);
                  };
                  return LinearRGBA{one(&LinearRGBA::r), one(&LinearRGBA::g), one(&LinearRGBA::b), 1};
              }),
        2);
}

TEST_F(FilterChainTest, ImageMaskModes) {
    if (!gpuAvailable()) GTEST_SKIP() << "no GPU device";
    ASSERT_TRUE(FilterKernels::waitForLibrary());
    // A 2 × 2 mask stretched over the picture: its left column half-transparent grey, its right column
    // opaque orange.
    auto mask = std::make_shared<Bitmap>(2, 1);
    const std::uint8_t left[4] = {64, 64, 64, 128}, right[4] = {255, 128, 0, 255};
    std::copy(left, left + 4, mask->pixel(0, 0));
    std::copy(right, right + 4, mask->pixel(1, 0));
    FilterAssets assets;
    assets.masks["mask.png"] = std::make_shared<FilterAsset>(FilterAsset{Image::fromBitmap(mask)});

    struct Case {
        const char* mode;
        std::function<LinearRGBA(const LinearRGBA&, const LinearRGBA&)> expected;
    };
    const std::vector<Case> cases = {
        {"alphaMaskAlpha",
         [](const LinearRGBA& u, const LinearRGBA& m) {
             return LinearRGBA{u.r, u.g, u.b, m.a};
         }},
        {"alphaMaskColor",
         [](const LinearRGBA& u, const LinearRGBA& m) {
             return LinearRGBA{u.r, u.g, u.b,
                               sat(0.2126 * m.r * m.a + 0.7152 * m.g * m.a + 0.0722 * m.b * m.a)};
         }},
        {"blendMultiply",
         [](const LinearRGBA& u, const LinearRGBA& m) {
             return LinearRGBA{u.r + (u.r * m.r - u.r) * m.a, u.g + (u.g * m.g - u.g) * m.a,
                               u.b + (u.b * m.b - u.b) * m.a, 1};
         }},
        {"blendAdd",
         [](const LinearRGBA& u, const LinearRGBA& m) {
             return LinearRGBA{u.r + (sat(u.r + m.r) - u.r) * m.a, u.g + (sat(u.g + m.g) - u.g) * m.a,
                               u.b + (sat(u.b + m.b) - u.b) * m.a, 1};
         }},
        {"blendSubtract",
         [](const LinearRGBA& u, const LinearRGBA& m) {
             return LinearRGBA{u.r + (sat(u.r - m.r) - u.r) * m.a, u.g + (sat(u.g - m.g) - u.g) * m.a,
                               u.b + (sat(u.b - m.b) - u.b) * m.a, 1};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FilterSpec s = spec(FilterKind::imageMask);
        s.options["mode"] = c.mode;
        s.file = FileRef("mask.png");
        Bitmap out = gpuDraw(run(s, &assets));
        // Away from the middle the stretched mask is flat: 8 pixels per mask pixel.
        for (int y : {1, 6, 13})
            for (int x : {1, 2, 13, 14}) {
                LinearRGBA m = x < 4 ? LinearRGBA{64 / 128.0, 64 / 128.0, 64 / 128.0, 128 / 255.0}
                                     : LinearRGBA{1, 128 / 255.0, 0, 1};
                LinearRGBA e = c.expected(input(x, y), m);
                const std::uint8_t* p = out.pixel(x, y);
                double want[4] = {e.r * e.a, e.g * e.a, e.b * e.a, e.a};
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(p[k], sat(want[k]) * 255, 3) << x << "," << y << " channel " << k;
            }
    }
}

TEST_F(FilterChainTest, BuiltInFiltersAgreeWithTheReferenceRenderer) {
    if (!gpuAvailable()) GTEST_SKIP() << "no GPU device";
    CubeLUT grade = CubeLUT::identity(5);
    for (auto& v : grade.values)
        v = {v[0] * 0.8f + 0.1f, v[1] * v[1], 1.0f - v[2]};
    LUTTable table{5, std::make_shared<const std::vector<float>>(grade.colorCubeData()), std::nullopt,
                   std::nullopt};
    FilterAssets assets;
    assets.luts["grade.cube"] = std::make_shared<FilterAsset>(FilterAsset{table});

    FilterSpec lut = spec(FilterKind::lut);
    lut.file = FileRef("grade.cube");
    FilterSpec halfLut = spec(FilterKind::lut, {{"intensity", 50}});
    halfLut.file = FileRef("grade.cube");
    FilterSpec box = spec(FilterKind::blur, {{"radius", 2}});
    box.options["type"] = "box";
    const std::vector<std::pair<const char*, FilterSpec>> cases = {
        {"lut", lut},
        {"lut at half", halfLut},
        {"crop", spec(FilterKind::cropPad, {{"left", 2}, {"top", 3}, {"right", 1}, {"bottom", 4}})},
        {"pad", spec(FilterKind::cropPad, {{"left", -2}, {"top", -2}, {"right", -2}, {"bottom", -2}})},
        {"scroll looped", spec(FilterKind::scroll, {{"speedX", 3}, {"speedY", 5}})},
        {"scroll once", spec(FilterKind::scroll, {{"speedX", 3}, {"speedY", -2}, {"loop", 0}})},
        {"gaussian", spec(FilterKind::blur, {{"radius", 1.5}})},
        {"box", box},
        {"rounded", spec(FilterKind::roundedCorners, {{"radius", 6}})},
    };
    for (const auto& [name, s] : cases) {
        SCOPED_TRACE(name);
        Image out = run(s, &assets, MediaTime::make(1, 1));
        Rect bounds(-4, -4, kSize + 8, kSize + 8);
        EXPECT_LE(worst(gpuDraw(out, bounds), cpuDraw(out, bounds)), 2);
    }

    // The LUT really grades: red of mid-grey 128 becomes 0.8·x + 0.1 in sRGB.
    Bitmap graded = cpuDraw(run(lut, &assets));
    EXPECT_NEAR(graded.pixel(9, 5)[0], (0.8 * 128 / 255 + 0.1) * 255, 1.5);
    EXPECT_NEAR(graded.pixel(9, 5)[2], 255 - 128, 1.5);
}

TEST_F(FilterChainTest, CropPadAndScrollGeometry) {
    Image padded =
        run(spec(FilterKind::cropPad, {{"left", -10}, {"top", -10}, {"right", -10}, {"bottom", -10}}));
    EXPECT_EQ(padded.extent(), Rect(-10, -10, 36, 36));
    EXPECT_EQ(cpuDraw(padded, Rect(-10, -10, 36, 36)).pixel(0, 0)[3], 0);
    EXPECT_EQ(run(spec(FilterKind::cropPad, {{"top", 5}})).extent(), Rect(0, 0, 16, 11));
    EXPECT_TRUE(run(spec(FilterKind::cropPad, {{"left", 8}, {"right", 8}})).isEmpty());

    // The run ends at an empty picture: the blur after it is never applied.
    FilterSpec crop = spec(FilterKind::cropPad, {{"left", 10}, {"right", 10}});
    FilterSpec blur = spec(FilterKind::blur);
    FilterChain::buildOps({crop, blur}, nullptr, ops);
    EXPECT_TRUE(FilterChain::apply({crop, blur}, Image::fromBitmap(fixture()), MediaTime::zero(),
                                   MediaTime::zero(), {&ops, &none})
                    .isEmpty());

    // 1 px/s for 4 s without loop: the picture moves 4 px left, a transparent strip on the right.
    Bitmap moved =
        cpuDraw(run(spec(FilterKind::scroll, {{"speedX", 1}, {"loop", 0}}), nullptr, MediaTime::make(4, 1)));
    EXPECT_EQ(moved.pixel(0, 0)[0], kPalette[1][0]);
    EXPECT_EQ(moved.pixel(15, 0)[3], 0);
    // Looped, 20 s at 1 px/s on a 16-wide picture: a shift of −4.
    Bitmap looped = cpuDraw(run(spec(FilterKind::scroll, {{"speedX", 1}}), nullptr, MediaTime::make(20, 1)));
    EXPECT_EQ(looped.pixel(15, 0)[0], kPalette[0][0]);
    EXPECT_EQ(looped.pixel(15, 0)[3], 255);
}

TEST_F(FilterChainTest, PassesPicturesThroughUntilFilesAndKernelsAreThere) {
    Image in = Image::fromBitmap(fixture());
    FilterSpec lut = spec(FilterKind::lut);
    lut.file = FileRef("not-loaded.cube");
    FilterSpec disabled = spec(FilterKind::blur);
    disabled.enabled = false;
    FilterChain::buildOps({lut, disabled}, nullptr, ops);
    EXPECT_EQ(FilterChain::apply({lut}, in, MediaTime::zero(), MediaTime::zero(), {&ops, &none}).node(),
              in.node());
    EXPECT_EQ(FilterChain::apply({disabled}, in, MediaTime::zero(), MediaTime::zero(), {&ops, &none}).node(),
              in.node());
    EXPECT_EQ(FilterChain::apply({}, in, MediaTime::zero(), MediaTime::zero(), {&ops, &none}).node(),
              in.node());

    // A filter edited after the operations were built passes through until the next collection.
    FilterSpec edited = disabled;
    edited.enabled = true;
    edited.params["radius"] = 3;
    EXPECT_EQ(FilterChain::apply({edited}, in, MediaTime::zero(), MediaTime::zero(), {&ops, &none}).node(),
              in.node());

    FilterSpec key = spec(FilterKind::colorKey);
    FilterChain::buildOps({key}, nullptr, ops);
    bool compiled = FilterKernels::library() != nullptr;
    Image keyed = FilterChain::apply({key}, in, MediaTime::zero(), MediaTime::zero(), {&ops, &none});
    if (!compiled) {
        EXPECT_EQ(keyed.node(), in.node());
    }
    // With a GL device or without one: every kernel has a CPU form.
    ASSERT_TRUE(FilterKernels::waitForLibrary());
    EXPECT_NE(FilterChain::apply({key}, in, MediaTime::zero(), MediaTime::zero(), {&ops, &none}).node(),
              in.node());
    EXPECT_TRUE(FilterChain::isReady());
}

TEST(FilterKernelSources, EveryUnitRenamesTheSharedHelpers) {
    auto unit = FilterKernels::compileUnit("rurezovColorKey", "colorKey.glsl");
    ASSERT_TRUE(unit) << "resources/filters not found beside the test binary";
    EXPECT_EQ(unit->find("KERNEL_"), std::string::npos);
    EXPECT_NE(unit->find("vec4 rurezovColorKey_unpremultiply"), std::string::npos);
    EXPECT_FALSE(FilterKernels::compileUnit("x", "missing.glsl"));
}

TEST_F(FilterChainTest, LutFilterAgreesWithFfmpegWithinOneCodeValue) {
    if (!gpuAvailable()) GTEST_SKIP() << "no GPU device";
    if (!testing::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    testing::TempDir dir("lut-ffmpeg");
    std::ostringstream text;
    text << "LUT_3D_SIZE 7\n";
    for (int b = 0; b < 7; ++b)
        for (int g = 0; g < 7; ++g)
            for (int r = 0; r < 7; ++r)
                text << std::pow(r / 6.0, 1.3) << ' ' << (g / 6.0) * 0.7 + 0.2 * (b / 6.0) << ' '
                     << std::sqrt(b / 6.0) << '\n';
    std::ofstream(dir.path() / "look.cube") << text.str();
    auto parsed = CubeLUT::parse(text.str());
    ASSERT_TRUE(parsed);
    FilterAssets assets;
    assets.luts["look.cube"] = std::make_shared<FilterAsset>(FilterAsset{
        LUTTable{7, std::make_shared<const std::vector<float>>(parsed->colorCubeData()), {}, {}}});

    // Every 8-bit level of each channel somewhere in a 64 × 64 picture.
    auto picture = std::make_shared<Bitmap>(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = picture->pixel(x, y);
            p[0] = std::uint8_t((x * 4 + y) & 255);
            p[1] = std::uint8_t((y * 4 + x * 3) & 255);
            p[2] = std::uint8_t((x * 7 + y * 5) & 255);
            p[3] = 255;
        }
    {
        std::ofstream raw(dir.path() / "in.rgba", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(picture->pixels.data()),
                  std::streamsize(picture->pixels.size()));
    }
    auto result = testing::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                "64x64", "-i", (dir.path() / "in.rgba").string(), "-vf",
                                "lut3d=file=" + (dir.path() / "look.cube").string() + ":interp=trilinear",
                                "-f", "rawvideo", "-pix_fmt", "rgba", (dir.path() / "out.rgba").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    Bitmap expected(64, 64);
    std::ifstream(dir.path() / "out.rgba", std::ios::binary)
        .read(reinterpret_cast<char*>(expected.pixels.data()), std::streamsize(expected.pixels.size()));

    FilterSpec lut = spec(FilterKind::lut);
    lut.file = FileRef("look.cube");
    FilterChain::buildOps({lut}, nullptr, ops);
    Image graded = FilterChain::apply({lut}, Image::fromBitmap(picture), MediaTime::zero(), MediaTime::zero(),
                                      {&ops, &assets});
    EXPECT_LE(worst(gpuDraw(graded, Rect(0, 0, 64, 64)), expected), 1);
}

} // namespace
} // namespace divezuz
