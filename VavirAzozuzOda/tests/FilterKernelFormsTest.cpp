/*
 * Checks the CPU forms of the filter kernels against their GLSL and against themselves under other
 * paddings, lane widths and span lengths. The helpers build a small fixed picture, turn it into
 * kernel-space floats and run one case through either half. Colour forms take plain pixel arrays,
 * while general forms read a padded grid through a sampler at given positions. Grids run from the
 * bottom row up, but runForm and runGlsl both return bytes from the top, so their results compare
 * index by index. The tests after the GL comparison need no GL device.
 */
#include "VavirAzozuzOda/filters/FilterKernelForms.h"
#include "VavirAzozuzOda/filters/FilterKernels.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RasterOutput.h"
#include "platform/image/RendererChoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace divezuz {
namespace {

// Every kernel's CPU form against its GLSL on GL. Inputs are opaque or half-opaque sRGB bytes, so
// both halves see the same kernel-space values (bytes / 255); GL carries intermediates in half
// floats and filters with 8-bit weights, hence a tolerance of 3 codes out of 255.
constexpr int kTolerance = 3;
// In blocks of 2 by 2 pixels this is 6 by 4 blocks, one for each of the 24 colours below. Changing
// the size breaks that match.
constexpr int kW = 12, kH = 8;

// A mixed picture: keyed greens and blues beside skin, greys and saturated colours, a few pixels
// half transparent, and hard edges for the kernels that look at neighbours.
const std::array<std::array<int, 4>, 24> kColours = {
    {{0, 255, 0, 255},     {20, 230, 30, 255},  {0, 0, 255, 255},     {255, 0, 0, 255},
     {255, 255, 255, 255}, {0, 0, 0, 255},      {128, 128, 128, 255}, {224, 172, 140, 255},
     {40, 200, 80, 255},   {80, 40, 200, 255},  {255, 0, 255, 255},   {0, 180, 0, 255},
     {250, 240, 10, 255},  {10, 120, 250, 255}, {60, 160, 60, 255},   {190, 210, 230, 255},
     {0, 128, 0, 128},     {100, 50, 25, 200},  {30, 220, 40, 255},   {70, 255, 70, 255},
     {255, 128, 0, 255},   {0, 60, 0, 255},     {16, 16, 16, 255},    {120, 240, 110, 255}}};

// The salt rotates the colour table, so a second image differs from the first in its layout but
// not in its colours.
BitmapRef picture(int salt) {
    auto b = std::make_shared<Bitmap>(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Pixel (5, 3) with salt 0 lies in block column 2 of block row 1, so it takes entry 2
            // + 6 = 8.
            const auto& c = kColours[std::size_t((x / 2 + (y / 2) * 6 + salt) % 24)];
            std::uint8_t* p = b->pixel(x, y);
            for (std::size_t k = 0; k < 4; ++k)
                p[k] = std::uint8_t(c[k]);
        }
    return b;
}

/// The kernel-space floats of a bitmap, rows from the bottom, with `pad` edge pixels repeated on each
/// side as the chain's clamped input shows them.
std::vector<float> kernelSpace(const Bitmap& b, int pad) {
    int w = b.width + 2 * pad, h = b.height + 2 * pad;
    std::vector<float> out(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Subtracting the padding gives picture coordinates, and the clamp repeats the border.
            // With pad 3 on 12 columns, x = 0 becomes -3 and reads column 0; x = 17 becomes 14 and
            // reads column 11.
            int sx = std::clamp(x - pad, 0, b.width - 1), sy = std::clamp(y - pad, 0, b.height - 1);
            // The bitmap stores its top row first, so the row is mirrored to put the bottom one
            // first in the grid.
            const std::uint8_t* p = b.pixel(sx, b.height - 1 - sy);
            for (std::size_t k = 0; k < 4; ++k)
                out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + k] = float(p[k]) / 255.0f;
        }
    return out;
}

// One kernel with one set of arguments, runnable through either half. The values must stand in the
// order the GLSL takes them after its images, since both halves receive the same list.
struct Case {
    std::string name;
    // Takes the library as a parameter so that the list can be built without one; the tests that
    // run the CPU forms alone use the same cases.
    std::function<std::shared_ptr<ImageKernel>(const FilterKernels::Library&)> kernel;
    // runForm calls `color` when it is set and `general` otherwise.
    CpuKernelForm form;
    std::vector<KernelArgument> values; ///< the non-image arguments
    // Read by runGlsl alone; runForm hands two pictures to a colour form whatever this says.
    int images = 1;
};

// Widens a number or a short vector to the four floats the forms take, with zeros behind:
// {0.163389, 0.103019} becomes {0.163389, 0.103019, 0, 0}. An argument of another type gives four
// zeros.
std::array<float, 4> padded(const KernelArgument& a) {
    std::array<float, 4> v{};
    if (auto d = std::get_if<double>(&a)) v[0] = float(*d);
    if (auto d = std::get_if<std::array<double, 2>>(&a)) v = {float((*d)[0]), float((*d)[1]), 0, 0};
    if (auto d = std::get_if<std::array<double, 3>>(&a))
        v = {float((*d)[0]), float((*d)[1]), float((*d)[2]), 0};
    if (auto d = std::get_if<std::array<double, 4>>(&a))
        v = {float((*d)[0]), float((*d)[1]), float((*d)[2]), float((*d)[3])};
    return v;
}

/// The form's output for every pixel, as premultiplied RGBA8 rows from the top.
std::vector<int> runForm(const Case& c) {
    std::vector<std::array<float, 4>> values;
    for (const auto& v : c.values)
        values.push_back(padded(v));
    std::vector<float> out(std::size_t(kW) * kH * 4);
    if (c.form.color) {
        // No padding here: a colour form gets pixels, not positions, and cannot look at
        // neighbours. Salts 0 and 7 must match the pictures in runGlsl.
        std::vector<float> inputs[2] = {kernelSpace(*picture(0), 0), kernelSpace(*picture(7), 0)};
        const float* images[2] = {inputs[0].data(), inputs[1].data()};
        c.form.color(images, values.data(), kW * kH, out.data());
    } else {
        constexpr int pad = 3;
        std::vector<float> grid = kernelSpace(*picture(0), pad);
        // The grid starts at -3, -3, so picture pixel (0, 0) keeps its coordinates and the padding
        // takes the negative ones. Three pixels exceed the two by which runGlsl grows its input
        // region.
        KernelSampler::Grid g{-pad, -pad, kW + 2 * pad, kH + 2 * pad, grid.data()};
        KernelSampler sampler(&g, 1);
        std::vector<float> xs, ys;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Pixel centres lie at half coordinates. With x running fastest, output i belongs
                // to pixel (i % 12, i / 12) counted from the bottom.
                xs.push_back(float(x) + 0.5f);
                ys.push_back(float(y) + 0.5f);
            }
        c.form.general(sampler, values.data(), xs.data(), ys.data(), kW * kH, out.data());
    }
    std::vector<int> bytes(out.size());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 4; ++k) {
                // Undoes the flip made in kernelSpace: the top row, y = 0, reads output row 7. The
                // clamp comes before the rounding because a byte cannot hold an overshoot: 1.2
                // would otherwise give 306, which no GL byte could match.
                float v = out[(std::size_t(kH - 1 - y) * kW + std::size_t(x)) * 4 + std::size_t(k)];
                bytes[(std::size_t(y) * kW + std::size_t(x)) * 4 + std::size_t(k)] =
                    int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            }
    return bytes;
}

// Renders the same case through the image chain. If no bitmap can be made the result is empty,
// which the caller's size check catches.
std::vector<int> runGlsl(const Case& c, const FilterKernels::Library& library) {
    auto kernel = c.kernel(library);
    Rect extent(0, 0, kW, kH);
    // Brings the picture out of the working space so that the kernel sees the bytes / 255 that the
    // CPU form gets. The opposite conversion before createBitmap returns the result to the same
    // scale.
    Image src = Image::fromBitmap(picture(0)).matchedFromWorkingSpace(ColorSpace::extendedSRGB);
    std::vector<KernelArgument> arguments;
    Image out;
    if (kernel->kind() == ImageKernel::Kind::color) {
        arguments.push_back(src);
        if (c.images == 2)
            arguments.push_back(
                Image::fromBitmap(picture(7)).matchedFromWorkingSpace(ColorSpace::extendedSRGB));
        arguments.insert(arguments.end(), c.values.begin(), c.values.end());
        out = kernel->apply(extent, arguments);
    } else {
        // Repeats the border pixels outwards, the counterpart of the padding that runForm puts
        // around its grid.
        arguments.push_back(src.clampedToExtent());
        arguments.insert(arguments.end(), c.values.begin(), c.values.end());
        out = kernel->apply(
            extent,
            [](int, const Rect& r) {
                // The input region for a given output region: two more pixels on each side for the
                // neighbours a general kernel reads. The full extent, 12 by 8 at (0, 0), asks for
                // 16 by 12 at (-2, -2).
                return Rect(r.minX() - 2, r.minY() - 2, r.width() + 4, r.height() + 4);
            },
            arguments);
    }
    ImageContext context("kernel forms");
    auto bitmap = context.createBitmap(out.matchedToWorkingSpace(ColorSpace::extendedSRGB), extent);
    std::vector<int> bytes;
    if (bitmap)
        for (auto b : bitmap->pixels)
            bytes.push_back(b);
    return bytes;
}

// The case names carry meaning: the eight-lane test picks its cases by the prefix "chroma key", so
// a renamed case would silently drop out of it. For the image mask, the leading number selects the
// mode, 0 to 4, and the cases cover all five.
std::vector<Case> cases() {
    using L = FilterKernels::Library;
    auto chroma = [](const L& l) { return l.chromaKey; };
    auto colorKey = [](const L& l) { return l.colorKey; };
    auto correction = [](const L& l) { return l.colorCorrection; };
    auto sharpen = [](const L& l) { return l.sharpen; };
    auto mask = [](const L& l) { return l.imageMask; };
    // Together with {0.4, 0.08, 0.1, 1} this is what FilterModelTest expects makeFilterOp to give
    // for a chroma key left at its defaults.
    std::array<double, 2> green{0.163389, 0.103019}; // the chroma of pure green
    std::array<double, 2> blue{0.941177, 0.461687};
    return {
        {"chroma key, green, defaults",
         chroma,
         filter_forms::chromaKey(),
         {green, std::array<double, 4>{0.4, 0.08, 0.1, 1}}},
        {"chroma key, blue, wide",
         chroma,
         filter_forms::chromaKey(),
         {blue, std::array<double, 4>{0.3, 0.3, 0.5, 0.8}}},
        {"chroma key, narrow",
         chroma,
         filter_forms::chromaKey(),
         {green, std::array<double, 4>{0.05, 0.2, 0.001, 1}}},
        {"colour key",
         colorKey,
         filter_forms::colorKey(),
         {std::array<double, 3>{0, 1, 0}, std::array<double, 4>{0.4, 0.2, 1, 0}}},
        {"colour key, translucent",
         colorKey,
         filter_forms::colorKey(),
         {std::array<double, 3>{1, 0, 0}, std::array<double, 4>{0.1, 0.5, 0.6, 0}}},
        {"colour correction, identity",
         correction,
         filter_forms::colorCorrection(),
         {1.0, std::array<double, 4>{1, 0, 0, 0}, std::array<double, 4>{0, 1, 0, 0},
          std::array<double, 4>{0, 0, 1, 0}, 1.0}},
        {"colour correction, gamma below one, hue and contrast",
         correction,
         filter_forms::colorCorrection(),
         {0.4, std::array<double, 4>{1.2, -0.2, 0.1, -0.05}, std::array<double, 4>{0.1, 0.9, 0.2, 0.02},
          std::array<double, 4>{-0.1, 0.3, 1.1, 0}, 0.7}},
        {"colour correction, gamma four",
         correction,
         filter_forms::colorCorrection(),
         {4.0, std::array<double, 4>{0.8, 0.1, 0.1, 0.1}, std::array<double, 4>{0.1, 0.8, 0.1, 0.1},
          std::array<double, 4>{0.1, 0.1, 0.8, 0.1}, 1.0}},
        {"sharpen, slight", sharpen, filter_forms::sharpen(), {0.2}},
        {"sharpen, strong", sharpen, filter_forms::sharpen(), {1.0}},
        {"image mask, alpha",
         mask,
         filter_forms::imageMask(),
         {0.0, std::array<double, 4>{1, 1, 1, 1}, 1.0},
         2},
        {"image mask, brightness",
         mask,
         filter_forms::imageMask(),
         {1.0, std::array<double, 4>{1, 1, 1, 1}, 0.8},
         2},
        {"image mask, multiply",
         mask,
         filter_forms::imageMask(),
         {2.0, std::array<double, 4>{1, 0.5, 0.2, 1}, 1.0},
         2},
        {"image mask, add",
         mask,
         filter_forms::imageMask(),
         {3.0, std::array<double, 4>{0.3, 0.6, 1, 1}, 1.0},
         2},
        {"image mask, subtract",
         mask,
         filter_forms::imageMask(),
         {4.0, std::array<double, 4>{1, 1, 1, 1}, 0.5},
         2},
    };
}

TEST(FilterKernelForms, MatchTheirGlslOnGl) {
    if (!gpuAvailable()) GTEST_SKIP() << "no GL device for the GLSL half";
    // Software GL would otherwise hand the automatic choice to the CPU renderer.
    setRendererPreference(RendererPreference::gpu);
    // Without this check the GLSL half could run on the CPU renderer, and agreement would say
    // nothing about GL.
    ASSERT_TRUE(ImageContext("kernel forms").usesGpu());
    const FilterKernels::Library* library = FilterKernels::waitForLibrary();
    ASSERT_TRUE(library);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<int> cpu = runForm(c), gl = runGlsl(c, *library);
        // Must be fatal: the loop below indexes both vectors by the CPU size, and runGlsl may
        // return none.
        ASSERT_EQ(gl.size(), cpu.size());
        int worst = 0;
        std::size_t at = 0;
        // Keeps just the largest difference, so a broken kernel gives one message per case instead
        // of up to 384.
        for (std::size_t i = 0; i < cpu.size(); ++i)
            if (std::abs(cpu[i] - gl[i]) > worst) {
                worst = std::abs(cpu[i] - gl[i]);
                at = i;
            }
        // Splits the flat index back up. Index 203 is pixel 50, channel 3, and pixel 50 is column
        // 50 % 12 = 2, row 50 / 12 = 4 from the top.
        EXPECT_LE(worst, kTolerance) << "pixel " << at / 4 % kW << "," << at / 4 / kW << " channel " << at % 4
                                     << ": CPU " << cpu[at] << ", GL " << gl[at];
    }
}

// The general forms read taps near the edges of the drawn region through the clamped path and the
// rest unchecked; with an edge pixel of padding instead of four, every output must be the same bit
// for bit, at pixel centres and between them (offsets exact in binary, so no rounding moves a tap).
TEST(FilterKernelForms, GeneralFormsReadTheEdgesAsTheInterior) {
    std::vector<float> xs, ys;
    for (auto [ox, oy] : {std::pair{0.5f, 0.5f}, {0.0f, 0.25f}, {0.25f, 0.875f}, {0.875f, 0.0f}})
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                xs.push_back(float(x) + ox);
                ys.push_back(float(y) + oy);
            }
    // Four offsets over 96 pixels give 384 positions.
    const int n = int(xs.size());
    auto run = [&](const Case& c, int pad) {
        std::vector<std::array<float, 4>> values;
        for (const auto& v : c.values)
            values.push_back(padded(v));
        std::vector<float> grid = kernelSpace(*picture(0), pad), out(std::size_t(n) * 4);
        // The origin moves with the padding, so a position names the same picture point in both
        // runs; what changes is how far it lies from the end of the stored data.
        KernelSampler::Grid g{-double(pad), -double(pad), kW + 2 * pad, kH + 2 * pad, grid.data()};
        c.form.general(KernelSampler(&g, 1), values.data(), xs.data(), ys.data(), n, out.data());
        return out;
    };
    // Colour forms have no sampler and no edges, so they are passed over.
    for (const Case& c : cases())
        if (c.form.general) {
            SCOPED_TRACE(c.name);
            // Padding repeats the border pixels, which is also what a clamped read returns. A tap
            // that leaves the narrow grid and one that lands in the wide padding must therefore
            // give the same value.
            std::vector<float> edge = run(c, 1), inside = run(c, 4);
            for (int k = 0; k < n * 4; ++k)
                ASSERT_EQ(edge[std::size_t(k)], inside[std::size_t(k)])
                    << "at " << xs[std::size_t(k / 4)] << "," << ys[std::size_t(k / 4)] << " channel "
                    << k % 4;
        }
}

// Where the CPU has AVX2 the chroma key runs eight pixels at a time; its bytes must be the four-lane
// form's over keyed greens, translucent pixels, the edges' clamped reads, positions between texels,
// and spans whose last block is partly empty (the memory past a span's end left alone).
TEST(FilterKernelForms, ChromaKeyEightLanesWriteTheBytesOfTheFourLanes) {
    if (!image_detail::wideOutput()) GTEST_SKIP() << "the kernels run four lanes on this CPU";
    std::vector<float> xs, ys;
    for (auto [ox, oy] : {std::pair{0.5f, 0.5f}, {1.5f, 0.5f}, {0.25f, 0.5f}, {0.5f, 0.875f}})
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The offset 1.5 takes the last column to 12.5, past the picture's right edge at
                // 12, so its reads depend on padding and clamping.
                xs.push_back(float(x) + ox);
                ys.push_back(float(y) + oy);
            }
    const int n = int(xs.size());
    // A marker for memory that was not written.
    constexpr float kUntouched = 7.0f;
    // The span lengths stand for a block nearly empty (1), partly filled (5), exactly full (8),
    // and full with three pixels over (11), as well as the whole run of 384 at once.
    for (const Case& c : cases())
        if (c.name.starts_with("chroma key"))
            for (int salt : {0, 5, 16})
                for (int span : {1, 5, 8, 11, n}) {
                    std::vector<std::array<float, 4>> values;
                    for (const auto& v : c.values)
                        values.push_back(padded(v));
                    constexpr int pad = 1;
                    std::vector<float> grid = kernelSpace(*picture(salt), pad);
                    KernelSampler::Grid g{-pad, -pad, kW + 2 * pad, kH + 2 * pad, grid.data()};
                    auto run = [&] {
                        // Eight spare pixels follow the results. A full block stored from the last
                        // position, 383, would reach 390, so the overrun stays inside the buffer
                        // and shows up in the comparison instead of corrupting memory.
                        std::vector<float> out(std::size_t(n + 8) * 4, kUntouched);
                        // Spans follow one another without gaps and the last is cut short: with
                        // spans of 11, 34 of them cover 374 pixels and 10 remain.
                        for (int first = 0; first < n; first += span)
                            c.form.general(KernelSampler(&g, 1), values.data(), xs.data() + first,
                                           ys.data() + first, std::min(span, n - first),
                                           out.data() + std::size_t(first) * 4);
                        return out;
                    };
                    const std::vector<float> wide = run();
                    // The width is a setting outside this test. It has to go back to true after
                    // the narrow run, or the next round would compare four lanes with four lanes.
                    image_detail::chooseWideOutput(false);
                    const std::vector<float> narrow = run();
                    image_detail::chooseWideOutput(true);
                    // Comparing bytes is stricter than comparing floats, since 0 and -0 differ. It
                    // also covers the spare pixels at the end.
                    EXPECT_EQ(std::memcmp(wide.data(), narrow.data(), wide.size() * sizeof(float)), 0)
                        << c.name << ", picture " << salt << ", spans of " << span;
                }
}

// Without a device, the forms still key what they should.
TEST(FilterKernelForms, KeyOutTheKeyAndLeaveTheRest) {
    std::array<float, 4> green{0, 1, 0, 1}, skin{0.878f, 0.675f, 0.549f, 1};
    // The arguments as `padded` would lay them out: first the key's chroma, then the four
    // parameters.
    std::array<float, 4> key[2] = {{0.163389f, 0.103019f, 0, 0}, {0.4f, 0.08f, 0.1f, 1}};
    std::vector<float> grid;
    for (int i = 0; i < 16; ++i)
        grid.insert(grid.end(), green.begin(), green.end());
    for (int i = 0; i < 16; ++i)
        grid.insert(grid.end(), skin.begin(), skin.end());
    // Both grids live in one vector: 16 pixels of 4 floats make 64, where skin begins. The
    // pointers are taken after the last insert, since growth could move the data.
    KernelSampler::Grid greenGrid{0, 0, 4, 4, grid.data()}, skinGrid{0, 0, 4, 4, grid.data() + 64};
    // The middle of a 4 by 4 grid of one colour. Neighbouring reads return that same colour, so
    // the result rests on the key alone.
    float x = 2, y = 2, out[4];
    filter_forms::chromaKey().general(KernelSampler(&greenGrid, 1), key, &x, &y, 1, out);
    EXPECT_FLOAT_EQ(out[3], 0);
    filter_forms::chromaKey().general(KernelSampler(&skinGrid, 1), key, &x, &y, 1, out);
    EXPECT_FLOAT_EQ(out[3], 1);
    // A pixel that stays opaque must also keep its colour, so red is compared with the input.
    EXPECT_NEAR(out[0], skin[0], 1e-5);

    const float* images[1] = {green.data()};
    std::array<float, 4> colourKey[2] = {{0, 1, 0, 0}, {0.4f, 0.2f, 1, 0}};
    filter_forms::colorKey().color(images, colourKey, 1, out);
    EXPECT_FLOAT_EQ(out[3], 0);
}

TEST(FilterKernelForms, FastPowFollowsPow) {
    for (float y : {0.25f, 0.4f, 1.0f / 1.7f, 1.0f, 1.5f, 2.2f, 4.0f})
        for (float x : {1e-6f, 0.001f, 0.018f, 0.2f, 0.5f, 0.73f, 0.999f, 1.0f, 1.3f, 4.0f}) {
            float want = std::pow(x, y);
            // The relative part covers ordinary results. The absolute part takes over for tiny
            // ones such as 1e-6 to the fourth, 1e-24, where a relative bound would ask for
            // needless precision.
            EXPECT_NEAR(filter_forms::fastPow(x, y), want, want * 2e-5f + 1e-7f) << x << "^" << y;
        }
    EXPECT_EQ(filter_forms::fastPow(0, 0.5f), 0);
    // Differs from std::pow on purpose of the check: a negative base gives 0 here, where pow(-0.2,
    // 2) would give 0.04.
    EXPECT_EQ(filter_forms::fastPow(-0.2f, 2), 0);
}

} // namespace
} // namespace divezuz
