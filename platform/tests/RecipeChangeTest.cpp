#include "ImageTestSupport.h"

#include "platform/image/Image.h"
#include "platform/image/ImageFilters.h"
#include "platform/image/ImageKernel.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/RecipeChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace divezuz::recipe_change_test {
namespace {

using image_detail::Box;
using image_detail::ChangedArea;
using image_detail::recipeChange;

bool covers(const ChangedArea& area, double x, double y) {
    for (int i = 0; i < area.count(); ++i)
        if (x >= area[i].x0 && x < area[i].x1 && y >= area[i].y0 && y < area[i].y1) return true;
    return false;
}

const Image ramp = Image::fromBitmap(testing::rampBitmap());

/// A block of 8 × 8 at (x, y) over the ramp.
/// A square 8 wide turned by 45° about its centre, at (x, 30).
Image turnedBlockAt(double x) {
    return Image::constant(Color{1, 1, 1, 1})
        .croppedTo(Rect(-4, -4, 8, 8))
        .transformedBy(AffineTransform::rotation(std::numbers::pi / 4)
                           .concatenating(AffineTransform::translation(x, 30)));
}

Image blockAt(double x, double y) {
    return Image::constant(Color{1, 1, 1, 1})
        .croppedTo(Rect(0, 0, 8, 8))
        .transformedBy(AffineTransform::translation(x, y))
        .compositedOver(ramp);
}

Image blurred(const Image& image, double radius) {
    return applyFilter("CIBoxBlur", {{"inputImage", image}, {"inputRadius", radius}}).value_or(Image());
}

/// Each channel multiplied by `gain`, through a colour kernel.
Image gained(const Image& image, double gain) {
    static auto kernel = *ImageKernel::make(
        ImageKernel::Kind::color, "gained", "vec4 gained(vec4 c, float k) { return c * k; }",
        {[](const float* const* images, const std::array<float, 4>* values, int count, float* out) {
             for (int i = 0; i < 4 * count; ++i)
                 out[i] = images[0][i] * values[0][0];
         },
         nullptr});
    return kernel->apply(image.extent(), {image, gain});
}

/// A ramp of `size` × `size` pixels over a constant grey.
Image rampOfSize(int size) {
    return Image::fromBitmap(testing::rampBitmap(size, size))
        .compositedOver(Image::constant(Color{0.2, 0.2, 0.2, 1}).croppedTo(Rect(0, 0, 100, 100)));
}

/// Through a general kernel that declares no region of interest.
Image unbounded(const Image& image) {
    static auto kernel = *ImageKernel::make(
        ImageKernel::Kind::general, "shifted", "vec4 shifted(vec2 d) { return src0(d + vec2(9.0, 0.0)); }",
        {nullptr, [](const KernelSampler& source, const std::array<float, 4>*, const float* xs,
                     const float* ys, int count, float* out) {
             for (int i = 0; i < count; ++i) {
                 const auto c = source(0, xs[i] + 9, ys[i]);
                 std::copy(c.begin(), c.end(), out + 4 * i);
             }
         }});
    return kernel->apply(image.extent(), nullptr, {image});
}

struct Case {
    std::string name;
    std::function<Image()> before, now;
    std::vector<std::pair<double, double>> changed, same; ///< positions the change must and must not hold
};

TEST(RecipeChange, BoundsWhereTwoRecipesMayDrawDifferently) {
    const Image still = blockAt(10, 10);
    const auto frame = std::make_shared<PixelBuffer>(16, 16, PixelFormat::bgra);
    const Image framePicture = Image::fromPixelBuffer(frame);
    const std::vector<Case> cases = {
        {"the same recipe", [&] { return still; }, [&] { return still; }, {}, {{12, 12}, {40, 40}}},
        {"the same steps made again",
         [] { return blockAt(10, 10); },
         [] { return blockAt(10, 10); },
         {},
         {{12, 12}, {40, 40}}},
        {"a block moved: where it was and where it is",
         [] { return blockAt(10, 10); },
         [] { return blockAt(30, 12); },
         {{10.5, 10.5}, {17.5, 17.5}, {30.5, 12.5}, {37.5, 19.5}},
         {{12, 40}, {60, 60}, {3, 3}}},
        {"blurred after the move: as far again as the blur reaches",
         [] { return blurred(blockAt(10, 10), 3); },
         [] { return blurred(blockAt(30, 12), 3); },
         {{7.5, 12}, {40.5, 14}},
         {{12, 40}, {60, 60}}},
        {"a block moved by less than its width: only along the edges that moved",
         [] { return blockAt(10, 10); },
         [] { return blockAt(12.5, 10); },
         {{10.5, 12}, {12, 17.5}, {19.5, 12}, {20, 17.5}},
         {{15, 12}, {16, 17.5}, {60, 60}}},
        {"a turned block moved: wherever it was and is, its corners not being its box's",
         [] { return turnedBlockAt(30); },
         [] { return turnedBlockAt(32); },
         {{28.5, 34}, {33.5, 34}},
         {{60, 60}}},
        {"repeated beyond its edges: the change at an edge reaches on without end",
         [] { return blockAt(0, 20).clampedToExtent(); },
         [] { return blockAt(1, 20).clampedToExtent(); },
         {{-500, 24}, {0.5, 24}},
         {{-500, 60}, {40, 24}}},
        {"another picture under the block",
         [] { return blockAt(10, 10); },
         [] {
             return Image::constant(Color{1, 1, 1, 1})
                 .croppedTo(Rect(0, 0, 8, 8))
                 .transformedBy(AffineTransform::translation(10, 10))
                 .compositedOver(Image::fromBitmap(testing::rampBitmap()));
         },
         {{1, 1}, {60, 60}},
         {}},
        {"a kernel that says nothing of what it reads: changed wherever it draws",
         [] { return unbounded(blockAt(10, 10)); },
         [] { return unbounded(blockAt(30, 12)); },
         {{60, 60}, {1, 1}},
         {}},
        {"a source picture that grows: wherever either size reaches, and the pixel past its edge",
         [] { return rampOfSize(24); },
         [] { return rampOfSize(40); },
         {{10, 10}, {30, 30}, {40.5, 12}, {12, 40.5}},
         {{42.5, 12}, {60, 60}, {90, 10}}},
        {"a source picture that shrinks: where it no longer reaches too",
         [] { return rampOfSize(40); },
         [] { return rampOfSize(24); },
         {{10, 10}, {30, 30}, {40.5, 12}, {12, 40.5}},
         {{42.5, 12}, {60, 60}, {90, 10}}},
        {"a source picture that changes size under a blur: as far again as the blur reaches",
         [] { return blurred(rampOfSize(40), 3); },
         [] { return blurred(rampOfSize(24), 3); },
         {{30, 30}, {43.5, 12}},
         {{60, 60}, {90, 10}}},
        {"a crop whose edge moved, as a wipe's: only between the two edges",
         [] { return blockAt(10, 10).croppedTo(Rect(0, 0, 36, 64)); },
         [] { return blockAt(10, 10).croppedTo(Rect(0, 0, 50, 64)); },
         {{36.5, 30}, {49.5, 2}, {45, 62}},
         {{12, 12}, {30, 30}, {53, 30}, {60, 30}}},
        {"a crop moved over a block that moved: both",
         [] { return blockAt(10, 10).croppedTo(Rect(0, 20, 64, 44)); },
         [] { return blockAt(10, 30).croppedTo(Rect(0, 8, 64, 56)); },
         {{12, 30.5}, {12, 37.5}, {40, 9}, {40, 18}},
         {{40, 30}, {12, 50}, {40, 3}}},
        {"crops that do not meet: wherever either draws",
         [] { return blockAt(10, 10).croppedTo(Rect(0, 0, 20, 64)); },
         [] { return blockAt(10, 10).croppedTo(Rect(40, 0, 24, 64)); },
         {{5, 5}, {45, 60}},
         {{30, 30}}},
        {"a kernel argument that changes: wherever the kernel draws",
         [] { return gained(blockAt(10, 10), 0.5); },
         [] { return gained(blockAt(10, 10), 0.75); },
         {{1, 1}, {12, 12}, {60, 60}},
         {}},
        {"the same kernel argument again",
         [] { return gained(blockAt(10, 10), 0.5); },
         [] { return gained(blockAt(10, 10), 0.5); },
         {},
         {{1, 1}, {12, 12}, {60, 60}}},
        {"a video frame, even the same one: its bytes may have been drawn again",
         [&] { return Image::fromPixelBuffer(frame); },
         [&] { return Image::fromPixelBuffer(frame); },
         {{1, 1}, {15, 15}},
         {{40, 40}}},
        {"the same picture of a video frame, placed again: its source handed out nothing new",
         [&] { return framePicture.transformedBy(AffineTransform::translation(4, 4)).compositedOver(ramp); },
         [&] { return framePicture.transformedBy(AffineTransform::translation(4, 4)).compositedOver(ramp); },
         {},
         {{5, 5}, {19, 19}, {40, 40}}},
    };
    for (const Case& c : cases) {
        const Image before = c.before(), now = c.now();
        const ChangedArea area = recipeChange(*before.node(), *now.node());
        for (auto [x, y] : c.changed)
            EXPECT_TRUE(covers(area, x, y)) << c.name << " (" << x << ", " << y << ")";
        for (auto [x, y] : c.same)
            EXPECT_FALSE(covers(area, x, y)) << c.name << " (" << x << ", " << y << ")";
    }
}

TEST(RecipeChange, KeepsFarChangesApartUntilItRunsOutOfBoxes) {
    ChangedArea area;
    area.add(Box{0, 0, 10, 10});
    area.add(Box{1000, 1000, 1010, 1010});
    EXPECT_EQ(area.count(), 2);
    EXPECT_FALSE(covers(area, 500, 500));
    area.add(Box{2, 2, 5, 5});
    EXPECT_EQ(area.count(), 2) << "a box inside another adds nothing";
    for (int i = 0; i < ChangedArea::kMaxBoxes; ++i)
        area.add(Box{20.0 * i + 100, 0, 20.0 * i + 110, 10});
    EXPECT_EQ(area.count(), ChangedArea::kMaxBoxes);
    // Every box added is still covered, joined to the one it grew least.
    for (int i = 0; i < ChangedArea::kMaxBoxes; ++i)
        EXPECT_TRUE(covers(area, 20.0 * i + 105, 5));
    EXPECT_TRUE(covers(area, 1005, 1005));
    EXPECT_FALSE(covers(area, 500, 500));
}

} // namespace
} // namespace divezuz::recipe_change_test
