#include "ImageTestSupport.h"

#include "platform/image/GPUTextures.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageFilters.h"
#include "platform/image/ImageKernel.h"
#include "platform/image/ImageRenderer.h"
#include "platform/image/RasterOutput.h"
#include "platform/image/RendererChoice.h"
#include "platform/image/Texture.h"
#include "platform/image/ThreadRenderStorage.h"
#include "platform/log/LogSink.h"

#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <thread>

namespace divezuz::cpu_renderer_test {
namespace {

using testing::maxByteDifference;

// The CPU renderer works in single precision with tabled transfer curves and its own bilinear
// weights; GL (llvmpipe) and the double-precision reference each differ from it by at most this
// many codes out of 255.
constexpr int kTolerance = 3;

/// The CPU renderer held to the reference everywhere and to GL where a device opens.
class ImageCpuRenderer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::useTemporaryShaderCache(); }
    ImageContext raster{"test.cpu", ImageContext::Renderer::cpu};
    ImageContext reference{"test.reference", ImageContext::Renderer::reference};
    ImageContext gl{"test.gpu"};
    bool withGl() const { return gl.usesGpu(); }
};

Image ramp() {
    return Image::fromBitmap(testing::rampBitmap());
}
Image translucent() {
    return Image::fromBitmap(testing::translucentBitmap());
}

Image filtered(const char* name, FilterInputs inputs) {
    auto result = applyFilter(name, inputs);
    EXPECT_TRUE(result.has_value()) << name;
    return result.value_or(Image());
}

CubeData cube(int n) {
    auto data = std::make_shared<std::vector<float>>();
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                double fr = r / double(n - 1), fg = g / double(n - 1), fb = b / double(n - 1);
                data->insert(data->end(), {float(fb), float(fr * 0.7 + 0.2), float(fg * fg), 1.0f});
            }
    return data;
}

/// A layer as the compositor places one: cropped, scaled, masked by a rounded rectangle, faded, turned.
Image layer(const Image& picture, const Rect& box, double radius, double opacity, double angle) {
    const Rect source = picture.extent();
    Image placed = picture.transformedBy(
        AffineTransform::scale(box.width() / source.width(), box.height() / source.height())
            .concatenating(AffineTransform::translation(box.minX(), box.minY())));
    if (radius > 0) {
        Image mask =
            filtered("CIRoundedRectangleGenerator",
                     {{"inputExtent", box}, {"inputRadius", radius}, {"inputColor", Color::white()}});
        placed =
            filtered("CIBlendWithAlphaMask",
                     {{"inputImage", placed}, {"inputMaskImage", mask}, {"inputBackgroundImage", Image()}});
    }
    if (opacity < 1)
        placed =
            filtered("CIColorMatrix", {{"inputImage", placed}, {"inputAVector", Vector4{0, 0, 0, opacity}}});
    if (angle != 0) {
        const double cx = box.minX() + box.width() / 2, cy = box.minY() + box.height() / 2;
        placed = placed.transformedBy(AffineTransform::translation(-cx, -cy)
                                          .concatenating(AffineTransform::rotation(angle))
                                          .concatenating(AffineTransform::translation(cx, cy)));
    }
    return placed;
}

std::shared_ptr<PixelBuffer> frameOf(const Bitmap& picture, PixelFormat format) {
    auto buffer = std::make_shared<PixelBuffer>(picture.width, picture.height, format);
    ImageContext("test.frame", ImageContext::Renderer::reference)
        .render(Image::fromBitmap(std::make_shared<Bitmap>(picture)), *buffer,
                Rect(0, 0, picture.width, picture.height));
    return buffer;
}

struct Scene {
    const char* name;
    std::function<Image(double w, double h)> make;
};

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> list = {
        {"layers",
         [](double w, double h) {
             Rect canvas(0, 0, w, h);
             Image frame = Image::constant(Color{0.1, 0.2, 0.3, 1}).croppedTo(canvas);
             frame = ramp()
                         .transformedBy(AffineTransform::translation(3, 5))
                         .croppedTo(canvas)
                         .compositedOver(frame);
             frame = layer(translucent(), Rect(w * 0.1, h * 0.2, w * 0.5, h * 0.45), 9, 0.8, 0)
                         .croppedTo(canvas)
                         .compositedOver(frame);
             frame = layer(ramp(), Rect(w * 0.45, h * 0.35, w * 0.45, h * 0.5), 6, 0.6, 0.3)
                         .croppedTo(canvas)
                         .compositedOver(frame);
             return frame;
         }},
        {"clearButForLines",
         [](double w, double h) {
             // As a stinger's frame lies over a scene: clear but for a row, a column and a texel, drawn
             // larger, as a picture and as a frame.
             auto lines = std::make_shared<Bitmap>(64, 36);
             for (int y = 0; y < 36; ++y)
                 for (int x = 0; x < 64; ++x) {
                     std::uint8_t* p = lines->pixel(x, y);
                     const bool shown = y == 10 || x == 20 || (x == 40 && y == 25);
                     p[0] = p[1] = shown ? 230 : 0;
                     p[2] = p[3] = shown ? 255 : 0;
                 }
             const auto placed = [&](const Image& picture, double dx) {
                 return picture.transformedBy(
                     AffineTransform::scale(1.5, 1.5).concatenating(AffineTransform::translation(dx, 2.5)));
             };
             return placed(Image::fromPixelBuffer(frameOf(*lines, PixelFormat::bgra)), w * 0.45)
                 .compositedOver(placed(Image::fromBitmap(lines), 3.25))
                 .compositedOver(Image::constant(Color{0.1, 0.5, 0.2, 1}))
                 .croppedTo(Rect(0, 0, w, h));
         }},
        {"nestedCrops",
         [](double w, double h) {
             Image inner =
                 translucent()
                     .transformedBy(AffineTransform::scale(1.7, 1.2))
                     .compositedOver(ramp().transformedBy(AffineTransform::translation(20.5, 10.25)))
                     .croppedTo(Rect(8, 6, w * 0.7, h * 0.6));
             return inner.transformedBy(AffineTransform::translation(5, 4))
                 .compositedOver(Image::constant(Color{0.9, 0.9, 0.2, 0.5}))
                 .croppedTo(Rect(2, 2, w - 4, h - 4));
         }},
        {"colourCubes",
         [](double w, double h) {
             Image left =
                 filtered("CIColorCube",
                          {{"inputImage", ramp()}, {"inputCubeDimension", 5.0}, {"inputCubeData", cube(5)}});
             Image right = filtered("CIColorCubeWithColorSpace", {{"inputImage", translucent()},
                                                                  {"inputCubeDimension", 4.0},
                                                                  {"inputCubeData", cube(4)},
                                                                  {"inputColorSpace", ColorSpace::sRGB}});
             return right.transformedBy(AffineTransform::translation(w / 2, h / 3)).compositedOver(left);
         }},
        {"blurs",
         [](double w, double h) {
             Image box = filtered("CIBoxBlur", {{"inputImage", ramp()}, {"inputRadius", 3.0}});
             Image gaussian =
                 filtered("CIGaussianBlur", {{"inputImage", translucent()}, {"inputRadius", 2.5}});
             return gaussian
                 .transformedBy(AffineTransform::rotation(0.2).concatenating(
                     AffineTransform::translation(w * 0.4, h * 0.3)))
                 .compositedOver(box);
         }},
        {"tileAndClamp",
         [](double w, double h) {
             Image tile = filtered("CIAffineTile", {{"inputImage", ramp().croppedTo(Rect(8, 8, 20, 12))},
                                                    {"inputTransform", AffineTransform::scale(0.75, 0.75)}});
             Image clamped = translucent().croppedTo(Rect(16, 16, 24, 24)).clampedToExtent();
             return clamped.croppedTo(Rect(0, 0, w / 2, h)).compositedOver(tile);
         }},
        {"mixesAndMasks",
         [](double w, double h) {
             Image mixed = filtered(
                 "CIMix",
                 {{"inputImage", ramp()}, {"inputBackgroundImage", translucent()}, {"inputAmount", 0.35}});
             Image masked =
                 filtered("CIBlendWithMask",
                          {{"inputImage", ramp().transformedBy(AffineTransform::scale(-1, 1).concatenating(
                                              AffineTransform::translation(64, 0)))},
                           {"inputBackgroundImage", Image::constant({0, 0.3, 1, 1})},
                           {"inputMaskImage", translucent()}});
             return masked.croppedTo(Rect(0, 0, w, h / 2))
                 .compositedOver(mixed.transformedBy(AffineTransform::scale(w / 64, h / 64)));
         }},
        {"colourSteps",
         [](double w, double h) {
             Image clamped = filtered("CIColorClamp", {{"inputImage", ramp()},
                                                       {"inputMinComponents", Vector4{0.2, 0.1, 0, 0}},
                                                       {"inputMaxComponents", Vector4{0.6, 0.9, 0.5, 1}}});
             Image matrix = filtered("CIColorMatrix", {{"inputImage", translucent()},
                                                       {"inputRVector", Vector4{0.5, 0.3, 0.2, 0}},
                                                       {"inputAVector", Vector4{0, 0, 0, 0.5}},
                                                       {"inputBiasVector", Vector4{0.1, 0, 0.05, 0}}});
             Image curves = translucent()
                                .matchedFromWorkingSpace(ColorSpace::sRGB)
                                .matchedToWorkingSpace(ColorSpace::extendedSRGB)
                                .transformedBy(AffineTransform::translation(w / 2, 0));
             return curves.compositedOver(matrix.compositedOver(clamped.transformedBy(
                 AffineTransform::translation(0, h / 2).concatenating(AffineTransform::scale(1, 1)))));
         }},
        {"deepStack",
         [](double w, double h) {
             // More layers than the CPU renderer flattens at once, masked by alpha and by luminance.
             static const auto bgra = frameOf(*testing::translucentBitmap(48, 32), PixelFormat::bgra);
             Image frame = Image::constant(Color{0.2, 0.1, 0.3, 1}).croppedTo(Rect(0, 0, w, h));
             for (int i = 0; i < 40; ++i) {
                 const Rect box(w * (i % 8) / 9, h * (i / 8) / 6, w * 0.3, h * 0.35);
                 Image picture = i % 3 == 0   ? Image::fromPixelBuffer(bgra)
                                 : i % 3 == 1 ? translucent()
                                              : ramp();
                 if (i % 4 == 3) {
                     Image mask =
                         filtered("CIRoundedRectangleGenerator", {{"inputExtent", box},
                                                                  {"inputRadius", 7.0},
                                                                  {"inputColor", Color{0.9, 0.6, 0.3, 1}}});
                     const Rect source = picture.extent();
                     Image placed = picture.transformedBy(
                         AffineTransform::scale(box.width() / source.width(), box.height() / source.height())
                             .concatenating(AffineTransform::translation(box.minX(), box.minY())));
                     picture = filtered("CIBlendWithMask", {{"inputImage", placed},
                                                            {"inputMaskImage", mask},
                                                            {"inputBackgroundImage", Image()}});
                     frame = picture.compositedOver(frame);
                     continue;
                 }
                 frame = layer(picture, box, i % 2 ? 5 : 0, i % 5 ? 0.75 : 1, i % 3 ? 0.1 * i : 0)
                             .croppedTo(Rect(1, 1, w - 2, h - 2))
                             .compositedOver(frame);
             }
             return frame;
         }},
        {"placedGroups",
         [](double w, double h) {
             // A group is placed and cropped as a whole; one is faded as a whole.
             Image group = translucent()
                               .transformedBy(AffineTransform::rotation(0.3))
                               .compositedOver(ramp().transformedBy(AffineTransform::translation(12, 8)))
                               .croppedTo(Rect(4, 4, 70, 50));
             Image faded =
                 filtered("CIColorMatrix", {{"inputImage", group}, {"inputAVector", Vector4{0, 0, 0, 0.6}}});
             Image frame = Image::constant(Color{0.3, 0.3, 0.1, 1}).croppedTo(Rect(0, 0, w, h));
             frame = group.transformedBy(AffineTransform::scale(w / 90, h / 70)).compositedOver(frame);
             return faded
                 .transformedBy(AffineTransform::rotation(-0.2).concatenating(
                     AffineTransform::translation(w / 2, h / 3)))
                 .croppedTo(Rect(0, 0, w * 0.9, h))
                 .compositedOver(frame);
         }},
        {"filteredAndScaled",
         [](double w, double h) {
             // A filtered picture, worked out before it is drawn, shown smaller at a place between pixels;
             // above it a translucent box and an opaque one whose edges split pairs of pixels.
             Image blurred = keptPicture(
                 filtered("CIGaussianBlur", {{"inputImage", translucent()}, {"inputRadius", 2.0}}));
             Image frame = Image::constant(Color{0.2, 0.4, 0.1, 1}).croppedTo(Rect(0, 0, w, h));
             frame = blurred
                         .transformedBy(AffineTransform::scale(0.83, 0.79)
                                            .concatenating(AffineTransform::translation(w * 0.2 + 0.37,
                                                                                        h * 0.15 + 0.25)))
                         .compositedOver(frame);
             frame = Image::constant(Color{0.1, 0.1, 0.6, 0.7})
                         .croppedTo(Rect(w * 0.3, h * 0.1, w * 0.4, h * 0.5))
                         .compositedOver(frame);
             return Image::constant(Color{0.9, 0.8, 0.1, 1})
                 .croppedTo(Rect(std::floor(w * 0.25) + 1, std::floor(h * 0.4), 15, 9))
                 .compositedOver(frame);
         }},
        {"videoFrames",
         [](double w, double h) {
             static const auto nv12 = frameOf(*testing::rampBitmap(48, 32), PixelFormat::nv12VideoRange);
             static const auto bgra = frameOf(*testing::translucentBitmap(48, 32), PixelFormat::bgra);
             Image video = Image::fromPixelBuffer(nv12).transformedBy(AffineTransform::scale(w / 48, h / 48));
             Image overlay = Image::fromPixelBuffer(bgra).transformedBy(
                 AffineTransform::rotation(-0.25).concatenating(AffineTransform::translation(w / 3, h / 3)));
             return overlay.compositedOver(video);
         }},
        {"videoFramesMuchSmaller",
         [](double w, double h) {
             // A clip shown as picture-in-picture: a third of its size (its rows read as runs), a fifth
             // (each texel fetched on its own) and turned (no two pixels read the same rows).
             static const auto nv12 = frameOf(*testing::rampBitmap(480, 288), PixelFormat::nv12VideoRange);
             const Image frame = Image::fromPixelBuffer(nv12);
             const Image third = frame.transformedBy(AffineTransform::scale(1.0 / 3, 1.0 / 3));
             const Image fifth = frame.transformedBy(
                 AffineTransform::scale(0.2, 0.2).concatenating(AffineTransform::translation(w / 2, h / 2)));
             const Image turned = frame.transformedBy(AffineTransform::scale(0.3, 0.3).concatenating(
                 AffineTransform::rotation(0.4).concatenating(AffineTransform::translation(w * 0.6, 0))));
             return fifth.compositedOver(turned.compositedOver(third));
         }},
        {"videoFramesCroppedNearRunEnds",
         [](double w, double h) {
             // Clips over a colour neither has, cropped a fraction of a pixel inside the ends of the runs
             // of 64 pixels the renderer draws: the pixel just past each crop shows what is under it.
             static const auto nv12 = frameOf(*testing::rampBitmap(48, 32), PixelFormat::nv12VideoRange);
             const Image frame =
                 Image::fromPixelBuffer(nv12).transformedBy(AffineTransform::scale(w / 45, h / 30));
             const Image under = Image::constant(Color{0.9, 0.1, 0.8, 1}).croppedTo(Rect(0, 0, w, h));
             const Image left = frame.croppedTo(Rect(0.2, 0, 63.1, h));
             const Image right = frame.croppedTo(Rect(64.6, 0, std::min(w, 128.0) - 0.7 - 64.6, h));
             return right.compositedOver(left.compositedOver(under));
         }},
    };
    return list;
}

/// Allocations made on this thread, counted by the replaced operator new below, and the largest.
thread_local long allocationsHere = 0;
thread_local std::size_t largestAllocationHere = 0;

/// Largest difference over the bytes of each plane that hold pixels (rows may be padded).
int planeDifference(const PixelBuffer& a, const PixelBuffer& b) {
    int worst = 0;
    for (int plane = 0; plane < a.planeCount(); ++plane) {
        const std::size_t rowBytes =
            a.format() == PixelFormat::bgra ? std::size_t(a.width()) * 4 : std::size_t(a.width());
        for (int row = 0; row < a.planeHeight(plane); ++row)
            worst = std::max(worst,
                             maxByteDifference(a.baseAddress(plane) + std::size_t(row) * a.bytesPerRow(plane),
                                               b.baseAddress(plane) + std::size_t(row) * b.bytesPerRow(plane),
                                               rowBytes));
    }
    return worst;
}

TEST_F(ImageCpuRenderer, AgreesWithGlAndTheReferenceOnEveryStep) {
    for (const auto& scene : scenes())
        for (auto [w, h] : {std::pair{160, 90}, std::pair{90, 160}}) {
            const Image image = scene.make(w, h);
            const Rect bounds(0, 0, w, h);
            auto fromCpu = raster.createBitmap(image, bounds);
            auto fromReference = reference.createBitmap(image, bounds);
            ASSERT_TRUE(fromCpu && fromReference);
            EXPECT_LE(maxByteDifference(*fromCpu, *fromReference), kTolerance)
                << scene.name << " " << w << "x" << h;
            if (!withGl()) continue;
            auto fromGl = gl.createBitmap(image, bounds);
            ASSERT_TRUE(fromGl);
            EXPECT_LE(maxByteDifference(*fromCpu, *fromGl), kTolerance)
                << scene.name << " " << w << "x" << h << " GL";
        }
}

TEST_F(ImageCpuRenderer, EncodesNV12BGRAAndLinearOutputLikeTheOthers) {
    // The first scene, and the clips: an encoder's frame is drawn row pair by row pair, each band
    // reading again the clip's rows it decoded for the pair above.
    for (const auto& scene : scenes()) {
        if (&scene != &scenes().front() && std::string_view(scene.name).substr(0, 5) != "video") continue;
        for (auto [w, h] : {std::pair{160, 90}, std::pair{90, 160}}) {
            const Image image = scene.make(w, h);
            const Rect bounds(0, 0, w, h);
            for (PixelFormat format : {PixelFormat::nv12VideoRange, PixelFormat::bgra})
                for (ColorSpace space : {ColorSpace::sRGB, ColorSpace::linearSRGB}) {
                    PixelBuffer fromCpu(w, h, format), fromReference(w, h, format), fromGl(w, h, format);
                    raster.render(image, fromCpu, bounds, space);
                    reference.render(image, fromReference, bounds, space);
                    EXPECT_LE(planeDifference(fromCpu, fromReference), kTolerance)
                        << scene.name << " " << toString(format) << " " << toString(space) << " " << w << "x"
                        << h;
                    if (!withGl()) continue;
                    gl.render(image, fromGl, bounds, space);
                    EXPECT_LE(planeDifference(fromCpu, fromGl), kTolerance)
                        << scene.name << " " << toString(format) << " " << toString(space) << " " << w << "x"
                        << h << " GL";
                }
        }
    }
}

TEST_F(ImageCpuRenderer, AFrameDrawnAgainAllocatesNothing) {
    // Layers, a blur (an intermediate) and a general kernel: what a filtered scene asks of a frame.
    auto taps =
        ImageKernel::make(ImageKernel::Kind::general, "shift", "vec4 shift(vec2 d) { return src0(d); }",
                          {nullptr, [](const KernelSampler& source, const std::array<float, 4>*,
                                       const float* xs, const float* ys, int count, float* out) {
                               for (int i = 0; i < count; ++i) {
                                   auto c = source(0, xs[i] - 1, ys[i]);
                                   std::copy(c.begin(), c.end(), out + 4 * i);
                               }
                           }});
    ASSERT_TRUE(taps);
    const Image shifted = (*taps)->apply(
        Rect(0, 0, 160, 90),
        [](int, const Rect& r) { return Rect(r.minX() - 1, r.minY(), r.width() + 1, r.height()); }, {ramp()});
    auto named = [](std::string_view name) {
        return std::find_if(scenes().begin(), scenes().end(), [&](const Scene& s) { return s.name == name; })
            ->make(160, 90);
    };
    const Image image = named("layers").compositedOver(named("blurs").compositedOver(shifted));
    for (PixelFormat format : {PixelFormat::nv12VideoRange, PixelFormat::bgra}) {
        PixelBuffer buffer(160, 90, format);
        raster.render(image, buffer, Rect(0, 0, 160, 90));
        const long before = allocationsHere;
        raster.render(image, buffer, Rect(0, 0, 160, 90));
        EXPECT_EQ(allocationsHere - before, 0) << toString(format);
    }
}

TEST_F(ImageCpuRenderer, AnIntermediateTakesTheStorageThatFitsIt) {
    // A large and a small intermediate, asked for large first, then small first (a wipe's strip before
    // the keyed picture under it): the second frame finds storage for each among the first one's.
    auto blurred = [](const Image& picture, const Rect& box) {
        const Rect e = picture.extent();
        return filtered("CIGaussianBlur",
                        {{"inputImage",
                          picture.transformedBy(
                              AffineTransform::scale(box.width() / e.width(), box.height() / e.height())
                                  .concatenating(AffineTransform::translation(box.minX(), box.minY())))},
                         {"inputRadius", 2.0}})
            .croppedTo(box);
    };
    const Image large = blurred(ramp(), Rect(0, 0, 160, 90)),
                small = blurred(translucent(), Rect(4, 4, 12, 10));
    const Rect bounds(0, 0, 160, 90);
    PixelBuffer buffer(160, 90, PixelFormat::bgra);
    std::thread([&] {
        ImageContext context("test.storage", ImageContext::Renderer::cpu);
        context.render(large.compositedOver(small), buffer, bounds);
        largestAllocationHere = 0;
        context.render(small.compositedOver(large), buffer, bounds);
        // Nothing near the large intermediate's 160 × 90 floats (some 230 KB).
        EXPECT_LT(largestAllocationHere, std::size_t(64 * 1024));
    }).join();
}

TEST_F(ImageCpuRenderer, AKeptPictureShownAPartAtATimeMakesItsStorageOnce) {
    // Uncovered a strip more each frame, as a wipe shows it: the storage for all of it is made with the
    // first strip, not again as the part asked for grows.
    const Image kept = keptPicture(
        filtered("CIColorMatrix", {{"inputImage", ramp()}, {"inputRVector", Vector4{0.5, 0.3, 0.2, 0}}})
            .croppedTo(Rect(0, 0, 64, 64)));
    PixelBuffer buffer(64, 64, PixelFormat::bgra);
    std::thread([&] {
        ImageContext context("test.uncover", ImageContext::Renderer::cpu);
        context.render(kept.croppedTo(Rect(0, 0, 8, 64)), buffer, Rect(0, 0, 64, 64));
        largestAllocationHere = 0;
        for (int shown = 16; shown <= 64; shown += 8)
            context.render(kept.croppedTo(Rect(0, 0, shown, 64)), buffer, Rect(0, 0, 64, 64));
        // Nothing near the picture's 64 × 64 floats (64 KB).
        EXPECT_LT(largestAllocationHere, std::size_t(16 * 1024));
    }).join();
}

TEST_F(ImageCpuRenderer, StillLayersKeptFromFrameToFrameDrawAsAFreshRenderDoes) {
    // Stills placed other than texel for texel (a texture's where a device opens: decoded after
    // filtering), under an opaque block and a picture that move every frame.
    const Image texture = GPUTextures::image(testing::rampBitmap(96, 80));
    const Image turned = ramp();
    const Image moving = translucent();
    auto frameAt = [&](int frame) {
        const Rect canvas(0, 0, 160, 90);
        Image image = Image::constant(Color{0.1, 0.2, 0.3, 1}).croppedTo(canvas);
        image = layer(texture, Rect(8, 9, 96, 63), 6, 1, 0).croppedTo(canvas).compositedOver(image);
        image = layer(turned, Rect(64, 27, 80, 50), 8, 0.7, 0.25).croppedTo(canvas).compositedOver(image);
        image = Image::constant(Color{0.9, 0.8, 0.1, 1})
                    .croppedTo(Rect(frame * 9.0, 22, 32, 27))
                    .compositedOver(image);
        return moving.transformedBy(AffineTransform::translation(frame * 5.5, 3))
            .croppedTo(canvas)
            .compositedOver(image);
    };
    for (PixelFormat format : {PixelFormat::nv12VideoRange, PixelFormat::bgra})
        for (int frame = 0; frame < 4; ++frame) {
            const Image image = frameAt(frame);
            PixelBuffer kept(160, 90, format), fresh(160, 90, format);
            raster.render(image, kept, Rect(0, 0, 160, 90));
            // Another thread keeps samples of its own: it draws the frame from the pictures.
            std::thread([&] {
                ImageContext("test.fresh", ImageContext::Renderer::cpu)
                    .render(image, fresh, Rect(0, 0, 160, 90));
            }).join();
            EXPECT_EQ(planeDifference(kept, fresh), 0) << toString(format) << ", frame " << frame;
        }
}

TEST_F(ImageCpuRenderer, EveryStillOfAVerticalCanvasOrOfSixteenLayersIsKept) {
    // More than one landscape canvas's worth of scaled stills: a vertical canvas's stretched background
    // under three smaller pictures, and a cascade of sixteen pictures each a ninth of a 1080p canvas.
    struct Case {
        const char* name;
        int width, height;
        std::vector<Rect> boxes;
    };
    std::vector<Rect> cascade;
    for (int i = 0; i < 16; ++i)
        cascade.emplace_back(i * 80.0, i * 45.0, 640, 360);
    const Case cases[] = {
        {"vertical canvas",
         1080,
         1920,
         {Rect(0, 0, 1080, 1920), Rect(60, 100, 960, 540), Rect(60, 700, 960, 540),
          Rect(300, 1300, 480, 480)}},
        {"sixteen stills", 1920, 1080, cascade},
    };
    const Image picture = ramp();
    for (const Case& c : cases) {
        const Rect canvas(0, 0, c.width, c.height);
        Image image = Image::constant(Color{0.1, 0.2, 0.3, 1}).croppedTo(canvas);
        for (const Rect& box : c.boxes)
            image = layer(picture, box, 0, 1, 0).croppedTo(canvas).compositedOver(image);
        PixelBuffer buffer(c.width, c.height, PixelFormat::nv12VideoRange);
        // Kept from the second frame on.
        raster.render(image, buffer, canvas);
        raster.render(image, buffer, canvas);
        EXPECT_EQ(image_detail::cpuKeptSampleUse().layers, int(c.boxes.size())) << c.name;
    }
}

// A thread that stops drawing lets go of what it kept for its next frame, and draws the same when it
// starts again.
TEST_F(ImageCpuRenderer, AThreadLetsItsKeptStorageGo) {
    const Rect canvas(0, 0, 640, 360);
    const Image image = layer(ramp(), Rect(40, 20, 480, 270), 0, 1, 0)
                            .croppedTo(canvas)
                            .compositedOver(Image::constant(Color{0.1, 0.2, 0.3, 1}).croppedTo(canvas));
    PixelBuffer kept(640, 360, PixelFormat::nv12VideoRange), again(640, 360, PixelFormat::nv12VideoRange);
    raster.render(image, kept, canvas);
    raster.render(image, kept, canvas);
    ASSERT_GT(image_detail::cpuKeptSampleUse().bytes, 480u * 270u);
    releaseThreadRenderStorage();
    EXPECT_EQ(image_detail::cpuKeptSampleUse().bytes, 0u);
    raster.render(image, again, canvas);
    EXPECT_EQ(planeDifference(kept, again), 0);
}

// A colour kernel and a general kernel, each in GLSL and in C++.
void invertCpu(const float* const* images, const std::array<float, 4>*, int count, float* out) {
    for (int i = 0; i < count; ++i) {
        const float* c = images[0] + 4 * i;
        out[4 * i] = c[3] - c[0];
        out[4 * i + 1] = c[3] - c[1];
        out[4 * i + 2] = c[3] - c[2];
        out[4 * i + 3] = c[3];
    }
}

void threeTapsCpu(const KernelSampler& source, const std::array<float, 4>* values, const float* xs,
                  const float* ys, int count, float* out) {
    const float k = values[0][0];
    for (int i = 0; i < count; ++i) {
        auto l = source(0, xs[i] - 1, ys[i]), c = source(0, xs[i], ys[i]), r = source(0, xs[i] + 1, ys[i]);
        for (std::size_t j = 0; j < 4; ++j)
            out[4 * i + int(j)] = l[j] * k + c[j] * (1 - 2 * k) + r[j] * k;
    }
}

/// Pixels worked out by the counting kernel below, on any thread.
std::atomic<long> countedPixels{0};

/// A picture that counts every pixel worked out of it: each render that draws its intermediate reads
/// it, a kept intermediate does not.
Image counted(const Image& picture) {
    static auto kernel = *ImageKernel::make(
        ImageKernel::Kind::color, "counted", "vec4 counted(vec4 c) { return c; }",
        {[](const float* const* images, const std::array<float, 4>*, int count, float* out) {
             countedPixels.fetch_add(count, std::memory_order_relaxed);
             std::copy(images[0], images[0] + 4 * count, out);
         },
         nullptr});
    return kernel->apply(picture.extent(), {picture});
}

/// A general kernel reading its input a texel either side, as a sharpen does.
Image threeTaps(const Image& picture) {
    static auto kernel =
        *ImageKernel::make(ImageKernel::Kind::general, "taps",
                           "vec4 taps(vec2 d, float k) { return src0(d - vec2(1.0, 0.0)) * k + src0(d) * "
                           "(1.0 - 2.0 * k) + src0(d + vec2(1.0, 0.0)) * k; }",
                           {nullptr, threeTapsCpu});
    return kernel->apply(
        picture.extent(),
        [](int, const Rect& r) { return Rect(r.minX() - 1, r.minY(), r.width() + 2, r.height()); },
        {picture, 0.25});
}

/// One frame of a moving picture, as a test signal makes one: a block over a still ramp, and a label
/// whose picture is replaced now and then.
Image movingPicture(int frame) {
    static const Image ramped = ramp();
    static const Image labels[2] = {translucent(), Image::fromBitmap(testing::translucentBitmap(20, 12))};
    const Image block = Image::constant(Color{0.9, 0.9, 0.9, 1}).croppedTo(Rect(0, 0, 9, 9));
    Image picture =
        block.transformedBy(AffineTransform::translation(4 + frame * 6.0, 40)).compositedOver(ramped);
    picture = labels[frame >= 3 ? 1 : 0]
                  .croppedTo(Rect(0, 0, 20, 12))
                  .transformedBy(AffineTransform::translation(3, 3))
                  .compositedOver(picture);
    return picture.croppedTo(Rect(0, 0, 64, 64));
}

TEST_F(ImageCpuRenderer, FramesDrawnWhereTheyChangedEqualFramesDrawnWhole) {
    // Each scene's frames drawn in turn by this thread, which draws only where the layers changed since
    // its frame before, against the same frames drawn whole by threads that drew nothing before.
    const Image background = GPUTextures::image(testing::rampBitmap(96, 80));
    const Image picture = ramp();
    const Image moving = translucent();
    // One video buffer filled afresh every frame, as a camera's pool hands the same one back.
    auto video = std::make_shared<PixelBuffer>(48, 32, PixelFormat::nv12VideoRange);
    auto fillVideo = [&](int frame) {
        auto bitmap = std::make_shared<Bitmap>(48, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                std::uint8_t* p = bitmap->pixel(x, y);
                p[0] = std::uint8_t((x * 5 + frame * 40) % 256);
                p[1] = std::uint8_t((y * 7 + frame * 25) % 256);
                p[2] = std::uint8_t(frame * 60 % 256);
                p[3] = 255;
            }
        ImageContext("test.video", ImageContext::Renderer::reference)
            .render(Image::fromBitmap(bitmap), *video, Rect(0, 0, 48, 32));
    };
    auto stills = [&](double w, double h) {
        const Rect canvas(0, 0, w, h);
        Image image = Image::constant(Color{0.1, 0.2, 0.3, 1}).croppedTo(canvas);
        image = layer(background, Rect(0, 0, w, h), 0, 1, 0).croppedTo(canvas).compositedOver(image);
        return layer(picture, Rect(w * 0.5, h * 0.3, w * 0.4, h * 0.5), 6, 0.8, 0.2)
            .croppedTo(canvas)
            .compositedOver(image);
    };
    using Frame = std::function<Image(int frame, double w, double h)>;
    const std::vector<std::pair<const char*, Frame>> scenes = {
        {"moving layers over stills, a frame repeated",
         [&](int frame, double w, double h) {
             const int step = std::min(frame, 2) + std::max(frame - 3, 0); // 0 1 2 2 3
             // Far enough, a span and more, to leave the rows and spans they were drawn in.
             return moving.transformedBy(AffineTransform::translation(step * 5.5, step * 9.25))
                 .croppedTo(Rect(0, 0, w, h))
                 .compositedOver(Image::constant(Color{0.9, 0.8, 0.1, 1})
                                     .croppedTo(Rect(step * 40.0, 22, 32, 27))
                                     .compositedOver(stills(w, h)));
         }},
        {"a layer appearing and disappearing",
         [&](int frame, double w, double h) {
             Image image = stills(w, h);
             if (frame == 1 || frame == 2)
                 image = layer(picture, Rect(10, 12, 40, 30), 4, 0.9, 0).compositedOver(image);
             if (frame == 3)
                 image = Image::constant(Color{0, 0.5, 0, 0.5})
                             .croppedTo(Rect(30, 40, 20, 15))
                             .compositedOver(image);
             return image;
         }},
        {"a dissolve over stills, then its end",
         [&](int frame, double w, double h) {
             const Rect box(w * 0.1, h * 0.1, w * 0.5, h * 0.4);
             const Image from = layer(picture, box, 0, 1, 0), to = layer(moving, box, 0, 1, 0);
             if (frame >= 3) return to.croppedTo(box).compositedOver(stills(w, h));
             return filtered("CIDissolveTransition",
                             {{"inputImage", from}, {"inputTargetImage", to}, {"inputTime", frame * 0.3}})
                 .croppedTo(box)
                 .compositedOver(stills(w, h));
         }},
        {"a blur whose radius changes",
         [&](int frame, double w, double h) {
             return filtered("CIBoxBlur", {{"inputImage", moving}, {"inputRadius", 1.0 + (frame % 3)}})
                 .croppedTo(Rect(w * 0.3, h * 0.2, 30, 30))
                 .compositedOver(stills(w, h));
         }},
        {"a kept filtered picture of a moving source, placed and scaled",
         [&](int frame, double w, double h) {
             // Frame 2 repeats frame 1's picture; each other frame is the stream's next picture.
             static const std::uint64_t stream = newKeptStream();
             const Image kept =
                 keptPicture(threeTaps(movingPicture(std::min(frame, 1) + std::max(frame - 2, 0))), stream);
             return layer(kept, Rect(w * 0.1, h * 0.15, w * 0.7, h * 0.6), 5, 1, 0)
                 .croppedTo(Rect(0, 0, w, h))
                 .compositedOver(stills(w, h));
         }},
        {"a canvas scaled for its preview",
         [&](int frame, double w, double h) {
             const Image canvas =
                 layer(threeTaps(movingPicture(frame)), Rect(w * 0.2, h * 0.1, 64, 64), 0, 1, 0)
                     .compositedOver(stills(w, h))
                     .croppedTo(Rect(0, 0, w, h));
             return canvas.transformedBy(AffineTransform::scale(0.75, 0.75)).croppedTo(Rect(0, 0, w, h));
         }},
        {"a wipe's edge moving across and down, a video in the scene beneath, the edge held once",
         [&](int frame, double w, double h) {
             fillVideo(frame);
             const Rect canvas(0, 0, w, h);
             const double at = std::min(frame, 2) + std::max(frame - 3, 0); // 0 1 2 2 3
             const Rect shown(at * 13.5, at * 7.25, w, h);
             const Image beneath = Image::fromPixelBuffer(video)
                                       .transformedBy(AffineTransform::translation(w * 0.2, h * 0.25))
                                       .compositedOver(stills(w, h));
             const Image top = layer(picture, Rect(0, 0, w, h), 0, 1, 0);
             return beneath.croppedTo(shown).compositedOver(top.croppedTo(canvas)).croppedTo(canvas);
         }},
        {"blocks of colour moved by less than their width, shown smaller, as they are and three times larger",
         [&](int frame, double w, double h) {
             const double at = (std::min(frame, 2) + std::max(frame - 3, 0)) * 3.7; // 0 1 2 2 3 steps
             auto block = [&](double width, const AffineTransform& placed) {
                 return Image::constant(Color{0.95, 0.9, 0.85, 1})
                     .croppedTo(Rect(0, 0, width, 9))
                     .transformedBy(placed.concatenating(AffineTransform::translation(at, 0)));
             };
             // As a test pattern's block is moved over its bars, then the whole picture shown smaller.
             const Image shownSmaller = block(20, AffineTransform::translation(w * 0.1, h * 0.6))
                                            .compositedOver(stills(w, h))
                                            .transformedBy(AffineTransform::scale(0.667, 0.667));
             return block(14, AffineTransform::translation(w * 0.3, h * 0.1))
                 .compositedOver(block(5, AffineTransform{3, 0, 0, 3, w * 0.2, h * 0.3}))
                 .compositedOver(shownSmaller)
                 .croppedTo(Rect(0, 0, w, h));
         }},
        {"a video frame over stills",
         [&](int frame, double w, double h) {
             fillVideo(frame);
             return Image::fromPixelBuffer(video)
                 .transformedBy(AffineTransform::translation(w * 0.2, h * 0.25))
                 .compositedOver(stills(w, h));
         }},
    };
    // Each frame drawn into a fresh buffer, into the one buffer again and again, and into three in turn
    // as a pool hands them round, one of them written by someone else before it comes back.
    for (const auto& [name, frameAt] : scenes)
        for (auto [w, h] : {std::pair{160, 90}, std::pair{90, 160}})
            for (PixelFormat format : {PixelFormat::nv12VideoRange, PixelFormat::bgra})
                for (int buffers : {0, 1, 3}) {
                    const Rect canvas(0, 0, w, h);
                    std::vector<std::unique_ptr<PixelBuffer>> round;
                    for (int frame = 0; frame < 5; ++frame) {
                        const Image image = frameAt(frame, w, h);
                        if (buffers == 0 || int(round.size()) < buffers)
                            round.push_back(std::make_unique<PixelBuffer>(w, h, format));
                        PixelBuffer& changed =
                            buffers == 0 ? *round.back() : *round[std::size_t(frame % buffers)];
                        if (buffers == 3 && frame == 4)
                            std::fill_n(changed.baseAddress(0), changed.bytesPerRow(0) * std::size_t(h),
                                        0x5A);
                        PixelBuffer whole(w, h, format);
                        raster.render(image, changed, canvas);
                        std::thread([&] {
                            ImageContext("test.whole", ImageContext::Renderer::cpu)
                                .render(image, whole, canvas);
                        }).join();
                        EXPECT_EQ(planeDifference(changed, whole), 0)
                            << name << " " << w << "x" << h << " " << toString(format) << ", frame " << frame
                            << ", buffers in turn " << buffers;
                    }
                }
}

TEST_F(ImageCpuRenderer, OpaquePicturesShownTexelForTexelEncodeAsUnderAClearLayer) {
    // Every byte value in each channel, opaque but for a translucent block; shown texel for texel, a
    // span of it alone is written straight from its bytes, and under a clear layer it is composed and
    // encoded: the two agree to the byte. The canvas ends in a short span with a ragged tail.
    auto bitmap = std::make_shared<Bitmap>(150, 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 150; ++x) {
            std::uint8_t* p = bitmap->pixel(x, y);
            const bool translucent = x >= 100 && x < 110 && y >= 40 && y < 50;
            p[3] = translucent ? 200 : 255;
            p[0] = std::uint8_t(std::min<int>((x + y * 150) % 256, p[3]));
            p[1] = std::uint8_t(std::min<int>((x * 7 + y * 3) % 256, p[3]));
            p[2] = std::uint8_t(std::min<int>(255 - (x + y * 150) % 256, p[3]));
        }
    const Image picture = Image::fromBitmap(bitmap);
    const Image frame = Image::fromPixelBuffer(frameOf(*bitmap, PixelFormat::bgra));
    const Rect canvas(0, 0, 150, 90);
    for (const Image& source : {picture, frame})
        for (const AffineTransform& placement :
             {AffineTransform::translation(0, 0), AffineTransform::translation(-3, 2)}) {
            const Image image = source.transformedBy(placement).croppedTo(canvas).compositedOver(
                Image::constant(Color{0.2, 0.5, 0.1, 1}).croppedTo(canvas));
            const Image underClear =
                Image::constant(Color{0, 0, 0, 0}).croppedTo(canvas).compositedOver(image);
            for (PixelFormat format : {PixelFormat::nv12VideoRange, PixelFormat::bgra})
                for (ColorSpace space : {ColorSpace::sRGB, ColorSpace::linearSRGB}) {
                    PixelBuffer straight(150, 90, format), composed(150, 90, format);
                    raster.render(image, straight, canvas, space);
                    raster.render(underClear, composed, canvas, space);
                    EXPECT_EQ(planeDifference(straight, composed), 0)
                        << toString(format) << " " << toString(space) << " " << placement.tx;
                }
        }
}

TEST_F(ImageCpuRenderer, ACaptureAtItsOwnSizeConvertsAsItComposesWithTheLayersOverItDrawn) {
    // A captured window filling the canvas, new everywhere every frame, under what a show lays over a
    // game. Each frame, drawn by this thread (which keeps the samples of still pages from the second
    // frame on), equals the same frame under a clear layer drawn whole by a thread that drew nothing
    // before; and where a layer over the capture is opaque, it shows whatever the capture is.
    constexpr int kW = 200, kH = 120; // three spans and a short one a row
    const Rect canvas(0, 0, kW, kH);
    // A page: clear, but for a box of `box` (premultiplied BGRA) from (bx0, by0) to (bx1, by1) with
    // opaque white lines in it every `lineEvery` rows from the box's top (none for 0).
    auto page = [](int w, int h, int bx0, int by0, int bx1, int by1, std::array<std::uint8_t, 4> box,
                   int lineEvery) {
        auto bitmap = std::make_shared<Bitmap>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = bitmap->pixel(x, y);
                const bool inBox = x >= bx0 && x < bx1 && y >= by0 && y < by1;
                const bool line = inBox && lineEvery > 0 && (y - by0) % lineEvery < 3 && x > bx0 + 2;
                for (int k = 0; k < 4; ++k)
                    p[k] = line ? 255 : inBox ? box[k] : 0;
            }
        return Image::fromBitmap(bitmap);
    };
    auto placed = [&](const Image& picture, double scale, double x, double y) {
        return picture
            .transformedBy(
                AffineTransform::scale(scale, scale).concatenating(AffineTransform::translation(x, y)))
            .croppedTo(canvas);
    };
    struct Over {
        const char* name;
        Image layers;
        std::vector<std::pair<int, int>> opaqueAt; ///< pixels (rows from the top) an opaque layer covers
    };
    const std::vector<Over> overs{
        {"a translucent box, an opaque one and a page clear but for an opaque block",
         Image::constant(Color{0.1, 0.3, 0.9, 0.5})
             .croppedTo(Rect(20, 30, 50, 40))
             .compositedOver(Image::constant(Color{0.9, 0.9, 0.1, 1}).croppedTo(Rect(150, 90, 30, 20)))
             .compositedOver(placed(page(80, 60, 30, 20, 50, 35, {255, 0, 0, 255}, 0), 0.9, 96.5, 10)),
         {{165, 20}, {130, 80}}},
        // As a chat's translucent box with its lines of text, a caption over its corner, and an alert
        // box with one line, each a page drawn a little smaller.
        {"translucent pages with opaque lines, one over another's corner",
         placed(page(60, 20, 0, 0, 60, 20, {0, 0, 0, 160}, 8), 0.8, 70.25, 88)
             .compositedOver(placed(page(90, 110, 5, 40, 85, 110, {20, 10, 0, 128}, 7), 0.93, 40.5, 3))
             .compositedOver(placed(page(80, 30, 0, 0, 80, 30, {60, 0, 120, 200}, 12), 0.95, 120, 60)),
         {}},
    };
    // With the CPU's eight lanes where it has them, and with four.
    const bool wide = image_detail::wideOutput();
    for (const bool lanes : {wide, false})
        for (const Over& over : overs)
            for (int frame = 0; frame < 4; ++frame) {
                image_detail::chooseWideOutput(lanes);
                Bitmap window(kW, kH);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        std::uint8_t* p = window.pixel(x, y);
                        p[0] = std::uint8_t(x * 3 + y + frame * 50);
                        p[1] = std::uint8_t(x + y * 5 + frame * 31);
                        p[2] = std::uint8_t(255 - x - frame * 17);
                        p[3] = 255;
                    }
                const Image capture = Image::fromPixelBuffer(frameOf(window, PixelFormat::bgra));
                const Image image = over.layers
                                        .compositedOver(capture.compositedOver(
                                            Image::constant(Color{0, 0, 0, 1}).croppedTo(canvas)))
                                        .croppedTo(canvas);
                PixelBuffer straight(kW, kH, PixelFormat::nv12VideoRange),
                    composed(kW, kH, PixelFormat::nv12VideoRange),
                    overBlack(kW, kH, PixelFormat::nv12VideoRange);
                raster.render(image, straight, canvas);
                std::thread([&] {
                    ImageContext whole("test.whole", ImageContext::Renderer::cpu);
                    whole.render(Image::constant(Color{0, 0, 0, 0}).croppedTo(canvas).compositedOver(image),
                                 composed, canvas);
                    whole.render(
                        over.layers.compositedOver(Image::constant(Color{0, 0, 0, 1}).croppedTo(canvas)),
                        overBlack, canvas);
                }).join();
                EXPECT_EQ(planeDifference(straight, composed), 0)
                    << over.name << ", frame " << frame << (lanes ? ", eight lanes" : ", four lanes");
                auto luma = [](const PixelBuffer& b, int x, int y) {
                    return b.baseAddress(0)[y * b.bytesPerRow(0) + x];
                };
                for (auto [x, y] : over.opaqueAt)
                    EXPECT_EQ(luma(straight, x, y), luma(overBlack, x, y))
                        << over.name << ", " << x << "," << y << " frame " << frame;
            }
    image_detail::chooseWideOutput(wide);
}

TEST_F(ImageCpuRenderer, AClipDrawnScaledAsksNothingOfWhatItCovers) {
    // A video frame drawn smaller, about its own size and larger, each off the pixel grid, over a layer
    // that counts the pixels asked of it, well inside the clip: the frame's texels are opaque, and so is
    // every filtered sample of them, so no pixel under the clip is asked for.
    constexpr int kW = 200, kH = 120;
    const auto frame = frameOf(*testing::rampBitmap(160, 90), PixelFormat::nv12VideoRange);
    const Rect canvas(0, 0, kW, kH);
    for (const double scale : {0.17, 0.32, 0.9993, 1.37}) {
        const double w = 160 * scale, h = 90 * scale, x = 5.3, y = 7.6;
        const Image clip = Image::fromPixelBuffer(frame).transformedBy(
            AffineTransform::scale(scale, scale).concatenating(AffineTransform::translation(x, y)));
        const Image under = counted(Image::constant(Color{0.9, 0.1, 0.1, 1}))
                                .croppedTo(Rect(x + 2, y + 2, w - 4, h - 4))
                                .compositedOver(Image::constant(Color{0, 0, 0, 1}).croppedTo(canvas));
        PixelBuffer out(kW, kH, PixelFormat::nv12VideoRange);
        countedPixels = 0;
        raster.render(clip.croppedTo(canvas).compositedOver(under), out, canvas);
        EXPECT_EQ(countedPixels.load(), 0) << "drawn at " << scale;
    }
}

TEST_F(ImageCpuRenderer, AVideoFrameShownTexelForTexelKeepsItsOwnBytes) {
    // A frame made from a picture, with a block whose colours the BT.709 gamut cannot hold, laid over the
    // whole canvas, a translucent box over part of it. Where its chroma pairs fall on the canvas's, the
    // spans nothing covers keep the frame's bytes, and match it composed under a clear layer; placed a
    // pixel off that grid, or under the box, it is composed like any picture.
    constexpr int kW = 150, kH = 90, kFrameW = 160, kFrameH = 96;
    Bitmap picture(kFrameW, kFrameH);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            p[0] = std::uint8_t(x * 255 / kFrameW);
            p[1] = std::uint8_t(y * 255 / kFrameH);
            p[2] = std::uint8_t((x + y) * 255 / (kFrameW + kFrameH));
            p[3] = 255;
        }
    auto frame = frameOf(picture, PixelFormat::nv12VideoRange);
    auto lumaAt = [](PixelBuffer& b, int x, int y) {
        return b.baseAddress(0) + std::size_t(y) * b.bytesPerRow(0) + x;
    };
    auto chromaAt = [](PixelBuffer& b, int x, int y) {
        return b.baseAddress(1) + std::size_t(y / 2) * b.bytesPerRow(1) + std::size_t(x / 2) * 2;
    };
    auto inBlock = [](int x, int y) { return x >= 20 && x < 40 && y >= 20 && y < 40; };
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 40; ++x) {
            *lumaAt(*frame, x, y) = 30;
            chromaAt(*frame, x, y)[0] = 240; // far more blue than a dark grey can carry
            chromaAt(*frame, x, y)[1] = 16;
        }
    const Rect canvas(0, 0, kW, kH);
    const Image box = Image::constant(Color{0.8, 0.1, 0.1, 0.5}).croppedTo(Rect(100, 10, 30, 20));
    struct Case {
        int dx, dy; // where the frame's first texel lands on the canvas (rows from the top)
        bool keeps;
    };
    for (const Case c : {Case{0, 0, true}, Case{-4, -2, true}, Case{-3, -2, false}, Case{-4, -1, false}}) {
        // Image space counts rows from the bottom.
        const Image video = Image::fromPixelBuffer(frame).transformedBy(
            AffineTransform::translation(c.dx, kH - kFrameH - c.dy));
        const Image shown = box.compositedOver(video.croppedTo(canvas));
        const Image underClear = Image::constant(Color{0, 0, 0, 0}).croppedTo(canvas).compositedOver(shown);
        PixelBuffer straight(kW, kH, PixelFormat::nv12VideoRange),
            composed(kW, kH, PixelFormat::nv12VideoRange);
        raster.render(shown, straight, canvas);
        raster.render(underClear, composed, canvas);
        int kept = 0, differs = 0, worstInGamut = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int fx = x - c.dx, fy = y - c.dy;
                const bool underBox = x >= 100 - 2 && x < 130 + 2 && y >= kH - 30 - 2 && y < kH - 10 + 2;
                const bool same = *lumaAt(straight, x, y) == *lumaAt(*frame, fx, fy) &&
                                  chromaAt(straight, x, y)[0] == chromaAt(*frame, fx, fy)[0] &&
                                  chromaAt(straight, x, y)[1] == chromaAt(*frame, fx, fy)[1];
                if (inBlock(fx, fy) && !underBox) {
                    kept += same;
                    differs += !same;
                } else if (!underBox) {
                    worstInGamut =
                        std::max({worstInGamut, std::abs(*lumaAt(straight, x, y) - *lumaAt(composed, x, y)),
                                  std::abs(chromaAt(straight, x, y)[0] - chromaAt(composed, x, y)[0]),
                                  std::abs(chromaAt(straight, x, y)[1] - chromaAt(composed, x, y)[1])});
                }
            }
        EXPECT_LE(worstInGamut, 1) << c.dx << "," << c.dy;
        if (c.keeps) {
            EXPECT_EQ(differs, 0) << c.dx << "," << c.dy << ": the frame's own colours were not kept";
        } else {
            EXPECT_EQ(planeDifference(straight, composed), 0) << c.dx << "," << c.dy;
            EXPECT_EQ(kept, 0) << c.dx << "," << c.dy << ": a frame off the chroma grid was copied";
        }
        // Under the translucent box both are composed alike, and the box shows.
        int boxShows = 0;
        for (int y = kH - 30; y < kH - 10; ++y) {
            EXPECT_EQ(std::memcmp(lumaAt(straight, 100, y), lumaAt(composed, 100, y), 30), 0)
                << c.dx << "," << c.dy << " row " << y;
            for (int x = 100; x < 130; ++x)
                boxShows += std::abs(*lumaAt(straight, x, y) - *lumaAt(*frame, x - c.dx, y - c.dy)) > 8;
        }
        EXPECT_EQ(boxShows, 30 * 20) << c.dx << "," << c.dy << ": the box over the frame was not drawn";
    }
}

TEST_F(ImageCpuRenderer, EightLaneOutputWritesTheBytesOfTheFourLaneOne) {
    if (!image_detail::wideOutput()) GTEST_SKIP() << "the output runs four lanes on this CPU";
    // Canvases whose rows end in runs shorter than the eight-lane steps, every scene, every output.
    for (const auto& scene : scenes())
        for (auto [w, h] : {std::pair{150, 90}, std::pair{90, 160}}) {
            const Image image = scene.make(w, h);
            const Rect bounds(0, 0, w, h);
            for (PixelFormat format : {PixelFormat::nv12VideoRange, PixelFormat::bgra})
                for (ColorSpace space : {ColorSpace::sRGB, ColorSpace::linearSRGB}) {
                    PixelBuffer wide(w, h, format), narrow(w, h, format);
                    // Each on a thread of its own: a thread that drew the same picture before would
                    // copy what it drew then.
                    auto draw = [&](PixelBuffer& into) {
                        std::thread([&] {
                            ImageContext("test.lanes", ImageContext::Renderer::cpu)
                                .render(image, into, bounds, space);
                        }).join();
                    };
                    draw(wide);
                    image_detail::chooseWideOutput(false);
                    draw(narrow);
                    image_detail::chooseWideOutput(true);
                    EXPECT_EQ(planeDifference(wide, narrow), 0)
                        << scene.name << " " << toString(format) << " " << toString(space) << " " << w << "x"
                        << h;
                }
        }
}

TEST_F(ImageCpuRenderer, KeptSamplesLetTheirPictureGoOnceNoFrameReadsIt) {
    auto picture = std::make_shared<const Bitmap>(*testing::rampBitmap(96, 80));
    const std::weak_ptr<const Bitmap> watched = picture;
    PixelBuffer buffer(64, 48, PixelFormat::bgra);
    {
        const Image still = Image::fromBitmap(picture).transformedBy(AffineTransform::scale(0.6, 0.55));
        picture.reset();
        for (int frame = 0; frame < 3; ++frame)
            raster.render(still, buffer, Rect(0, 0, 64, 48));
    }
    // Frames without the picture, one of them not a stack of layers at all.
    for (int frame = 0; frame < 12; ++frame)
        raster.render(frame % 2 ? Image::constant(Color::white()).croppedTo(Rect(0, 0, 64, 48))
                                : filtered("CIBoxBlur", {{"inputImage", ramp()}, {"inputRadius", 2.0}}),
                      buffer, Rect(0, 0, 64, 48));
    EXPECT_TRUE(watched.expired());
}

// A 64 × 64 picture drawn twice its size: kept, it is worked out once at its own size, and again only
// for more than was kept or for another picture, never from another picture's intermediate.
TEST_F(ImageCpuRenderer, AKeptPictureIsWorkedOutOnceAtItsOwnSizeWhileItLives) {
    const Rect canvas(0, 0, 128, 128);
    const auto twice = AffineTransform::scale(2, 2);
    auto draw = [&](const Image& image, const Rect& bounds) {
        countedPixels = 0;
        auto bitmap = raster.createBitmap(image.transformedBy(twice), bounds);
        EXPECT_TRUE(bitmap);
        return std::pair{countedPixels.load(), bitmap.value_or(Bitmap())};
    };
    const Image ramped = counted(ramp());
    const auto [direct, directBytes] = draw(ramped, canvas);
    EXPECT_GT(direct, 64 * 64) << "drawn per canvas pixel";

    const Image kept = keptPicture(ramped);
    const auto [first, firstBytes] = draw(kept, canvas);
    EXPECT_EQ(first, 64 * 64);
    // The same texels under the same filter; the weights, taken from rows counted from the bottom in
    // an intermediate and from the top in a bitmap, may round a code apart.
    EXPECT_LE(maxByteDifference(firstBytes, directBytes), 1);
    const auto [again, againBytes] = draw(kept, canvas);
    EXPECT_EQ(again, 0) << "worked out once more";
    EXPECT_EQ(againBytes, firstBytes);

    // Kept over a corner first: the whole picture is more than was kept.
    const Image cornered = keptPicture(ramped);
    EXPECT_GT(draw(cornered, Rect(0, 0, 32, 32)).first, 0);
    EXPECT_GT(draw(cornered, canvas).first, 0);
    EXPECT_EQ(draw(cornered, Rect(16, 16, 64, 64)).first, 0);

    // A clip's next frame: another picture, of the same size, in the storage of the last.
    const Image next = keptPicture(counted(translucent()));
    const auto [nextCount, nextBytes] = draw(next, canvas);
    EXPECT_EQ(nextCount, 64 * 64);
    EXPECT_LE(maxByteDifference(nextBytes, draw(counted(translucent()), canvas).second), 1);
    // A general kernel's intermediate under a kept picture is worked out where the kept one reads it:
    // shown texel for texel, the same bytes as the kernel's own intermediate gives.
    auto shift = ImageKernel::make(ImageKernel::Kind::general, "shiftLeft",
                                   "vec4 shiftLeft(vec2 d) { return src0(d); }",
                                   {nullptr, [](const KernelSampler& source, const std::array<float, 4>*,
                                                const float* xs, const float* ys, int count, float* out) {
                                        for (int i = 0; i < count; ++i) {
                                            auto c = source(0, xs[i] + 1, ys[i]);
                                            std::copy(c.begin(), c.end(), out + 4 * i);
                                        }
                                    }});
    ASSERT_TRUE(shift);
    const Image shifted =
        filtered("CIColorMatrix", {{"inputImage", (*shift)->apply(Rect(0, 0, 64, 64),
                                                                  [](int, const Rect& r) {
                                                                      return Rect(r.minX(), r.minY(),
                                                                                  r.width() + 1, r.height());
                                                                  },
                                                                  {translucent()})},
                                   {"inputRVector", Vector4{0, 1, 0, 0}},
                                   {"inputAVector", Vector4{0, 0, 0, 0.8}}});
    const Rect own(0, 0, 64, 64);
    // Rounded corners too: a mask and a background read at the same pixels.
    const Image rounded =
        filtered("CIBlendWithAlphaMask",
                 {{"inputImage", shifted},
                  {"inputMaskImage",
                   filtered("CIRoundedRectangleGenerator",
                            {{"inputExtent", own}, {"inputRadius", 9.0}, {"inputColor", Color::white()}})},
                  {"inputBackgroundImage", Image::empty()}});
    for (const Image& image : {shifted, rounded})
        EXPECT_EQ(*raster.createBitmap(keptPicture(image), own), *raster.createBitmap(image, own));

    // On a thread of its own, which keeps nothing yet: a clip's next frames, drawn before a still in
    // each render, never take the still's storage.
    std::thread([&] {
        const Image still = keptPicture(counted(ramp()));
        for (int frame = 0; frame < 4; ++frame) {
            const Image clip = keptPicture(counted(Image::fromBitmap(testing::rampBitmap(16, 16))));
            countedPixels = 0;
            EXPECT_TRUE(raster.createBitmap(clip.compositedOver(still), own));
            EXPECT_EQ(countedPixels.load(), frame == 0 ? 16 * 16 + 64 * 64 : 16 * 16) << "frame " << frame;
        }
    }).join();

    PixelBuffer buffer(128, 128, PixelFormat::bgra);
    raster.render(next.transformedBy(twice), buffer, canvas);
    const Image after = keptPicture(counted(ramp())).transformedBy(twice);
    const long before = allocationsHere;
    raster.render(after, buffer, canvas);
    EXPECT_EQ(allocationsHere - before, 0) << "a new frame's intermediate took new storage";
}

// A source's next frame, kept as the next picture of its stream, is worked out again only where it
// differs from the frame before; a frame not drawn from layers is drawn again only where it differs.
TEST_F(ImageCpuRenderer, AMovingSourceIsWorkedOutAgainOnlyWhereItChanged) {
    const Rect canvas(0, 0, 128, 128);
    const auto twice = AffineTransform::scale(2, 2);
    auto draw = [&](const Image& image) {
        countedPixels = 0;
        EXPECT_TRUE(raster.createBitmap(image.transformedBy(twice), canvas));
        return countedPixels.load();
    };
    const std::uint64_t stream = newKeptStream();
    auto kept = [&](int frame) { return keptPicture(counted(movingPicture(frame)), stream); };
    EXPECT_EQ(draw(kept(0)), 64 * 64);
    // Where the block's edges moved, a texel around each: two strips of 8 × 11, not the middle that it
    // covers before and after.
    EXPECT_EQ(draw(kept(1)), 2 * 8 * 11);
    EXPECT_EQ(draw(kept(1)), 0) << "the same frame, made again";
    const long relabelled = draw(kept(3));
    EXPECT_GT(relabelled, 17 * 11);
    EXPECT_LT(relabelled, 64 * 64 / 4) << "the label's place and the block's";
    // Another stream's picture, or one of no stream, is worked out whole.
    EXPECT_EQ(draw(keptPicture(counted(movingPicture(4)), newKeptStream())), 64 * 64);
    EXPECT_EQ(draw(keptPicture(counted(movingPicture(5)))), 64 * 64);

    // Drawn per canvas pixel, not kept: each frame draws the spans where the block was or is.
    EXPECT_EQ(draw(counted(movingPicture(0))), 128 * 128);
    const long spans = draw(counted(movingPicture(1)));
    EXPECT_GT(spans, 2 * 17 * 2 * 11);
    EXPECT_LT(spans, 128 * 128 / 4);
    // Another output drawn in between, as a still baked on a canvas's thread is, leaves the canvas's
    // frame to compare with.
    ASSERT_TRUE(raster.createBitmap(ramp(), Rect(0, 0, 64, 64)));
    EXPECT_EQ(draw(counted(movingPicture(1))), 0);
}

TEST_F(ImageCpuRenderer, ACanvasRedrawsOnlyWhereASourceHandedOutANewPicture) {
    // A show's canvas: a window capture filling it, a page, a picture-in-picture clip and a text, each
    // source handing out the picture of its newest frame until the next one comes.
    const Rect canvas(0, 0, 640, 360);
    auto video = [](int w, int h, int seed) {
        auto bitmap = std::make_shared<Bitmap>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = bitmap->pixel(x, y);
                p[0] = std::uint8_t(x * 3 + seed * 40);
                p[1] = std::uint8_t(y * 5 + seed * 20);
                p[2] = std::uint8_t(seed * 70);
                p[3] = 255;
            }
        return Image::fromPixelBuffer(frameOf(*bitmap, PixelFormat::bgra));
    };
    Image window = video(320, 180, 0), clip = video(64, 36, 1);
    const Image page = translucent(), text = ramp();
    const Rect clipBox(480, 20, 128, 72);
    auto compose = [&] {
        return layer(text, Rect(20, 300, 200, 40), 0, 1, 0)
            .compositedOver(layer(clip, clipBox, 6, 1, 0))
            .compositedOver(layer(page, Rect(40, 40, 300, 200), 0, 0.9, 0))
            .compositedOver(layer(window, canvas, 0, 1, 0))
            .croppedTo(canvas);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"nothing changed", [] {}},
        {"the clip's next frame", [&] { clip = video(64, 36, 2); }},
        {"nothing changed again", [] {}},
        {"the window's next frame", [&] { window = video(320, 180, 3); }},
    };
    for (PixelFormat format : {PixelFormat::nv12VideoRange, PixelFormat::bgra}) {
        PixelBuffer buffer(640, 360, format);
        raster.render(compose(), buffer, canvas);
        ASSERT_EQ(image_detail::cpuLastDrawnSpans().drawn, image_detail::cpuLastDrawnSpans().total);
        for (const auto& [name, change] : steps) {
            change();
            const Image frame = compose();
            raster.render(frame, buffer, canvas);
            const image_detail::DrawnSpans drawn = image_detail::cpuLastDrawnSpans();
            PixelBuffer whole(640, 360, format);
            std::thread([&] {
                ImageContext("test.whole", ImageContext::Renderer::cpu).render(frame, whole, canvas);
            }).join();
            EXPECT_EQ(planeDifference(buffer, whole), 0) << name;
            if (std::string_view(name).starts_with("nothing")) {
                EXPECT_EQ(drawn.drawn, 0u) << name << " " << toString(format);
            } else if (std::string_view(name).find("clip") != std::string_view::npos) {
                // Its rows, and the few round it that its edge pixels may colour, in the spans it reaches.
                const std::size_t rows = std::size_t(clipBox.height()) + 8, spansPerRow = 3;
                EXPECT_GT(drawn.drawn, 0u) << name;
                EXPECT_LE(drawn.drawn, rows * spansPerRow) << name << " " << toString(format);
            } else {
                EXPECT_EQ(drawn.drawn, drawn.total) << name;
            }
        }
    }
}

TEST_F(ImageCpuRenderer, KernelsRunTheirCpuForms) {
    auto invert =
        ImageKernel::make(ImageKernel::Kind::color, "invert",
                          "vec4 invert(vec4 c) { return vec4(c.a - c.rgb, c.a); }", {invertCpu, nullptr});
    auto taps =
        ImageKernel::make(ImageKernel::Kind::general, "taps",
                          "vec4 taps(vec2 d, float k) { return src0(d - vec2(1.0, 0.0)) * k + src0(d) * "
                          "(1.0 - 2.0 * k) + src0(d + vec2(1.0, 0.0)) * k; }",
                          {nullptr, threeTapsCpu});
    auto plain =
        ImageKernel::make(ImageKernel::Kind::color, "plain", "vec4 plain(vec4 c) { return c.gbra; }");
    ASSERT_TRUE(invert && taps && plain);
    const Rect bounds(0, 0, 64, 64);
    const Image inverted = (*invert)->apply(bounds, {translucent()});
    const Image blurred = (*taps)->apply(
        bounds, [](int, const Rect& r) { return Rect(r.minX() - 1, r.minY(), r.width() + 2, r.height()); },
        {ramp().transformedBy(AffineTransform::rotation(0.1)), 0.25});
    for (const Image& image : {inverted, blurred, inverted.compositedOver(blurred)}) {
        auto fromCpu = raster.createBitmap(image, bounds);
        ASSERT_TRUE(fromCpu);
        if (withGl()) {
            auto fromGl = gl.createBitmap(image, bounds);
            EXPECT_LE(maxByteDifference(*fromCpu, *fromGl), kTolerance);
        }
    }
    // Without a CPU form a kernel leaves its first image as it is.
    auto unchanged = raster.createBitmap((*plain)->apply(bounds, {ramp()}), bounds);
    auto original = raster.createBitmap(ramp(), bounds);
    ASSERT_TRUE(unchanged && original);
    EXPECT_EQ(maxByteDifference(*unchanged, *original), 0);
    // Inverting twice gives the picture back.
    auto twice = raster.createBitmap((*invert)->apply(bounds, {inverted}), bounds);
    auto once = raster.createBitmap(translucent(), bounds);
    ASSERT_TRUE(twice && once);
    EXPECT_LE(maxByteDifference(*twice, *once), 1);
}

TEST_F(ImageCpuRenderer, TexturesAreReadFromTheirBytes) {
    auto texture = Texture::fromBitmap(testing::translucentBitmap());
    if (!texture) GTEST_SKIP() << "no EGL device";
    // Filtered, and taken texel for texel.
    for (const AffineTransform& placement :
         {AffineTransform::scale(1.3, 0.8).concatenating(AffineTransform::rotation(0.2)),
          AffineTransform::translation(7, 3)}) {
        const Image image = Image::fromTexture(texture).transformedBy(placement).compositedOver(
            Image::constant(Color::black()));
        const Rect bounds(0, 0, 80, 60);
        auto fromCpu = raster.createBitmap(image, bounds);
        auto fromGl = gl.createBitmap(image, bounds);
        ASSERT_TRUE(fromCpu && fromGl);
        EXPECT_LE(maxByteDifference(*fromCpu, *fromGl), kTolerance);
    }
}

/// Runs this test again in a child with `environment`, where it checks `expectGpu`.
void expectChoiceInChild(const char* test, std::map<std::string, std::string> environment) {
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    environment["DIVEZUZ_TEST_CHOICE_CHILD"] = "1";
    auto result = testing::run({self, std::string("--gtest_filter=ImageRendererChoice.") + test},
                               std::chrono::seconds(120), environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

bool inChild() {
    return std::getenv("DIVEZUZ_TEST_CHOICE_CHILD") != nullptr;
}

/// The choice, made and logged once, with what `usesGpu` and the image log say about it.
void checkChoice(bool expectGpu, const std::string& reasonPart) {
    std::vector<std::string> logged;
    setLogCaptureForTesting([&](const LogRecord& record) {
        if (record.category == "image") logged.emplace_back(record.message);
    });
    const RendererChoice& choice = rendererChoice();
    EXPECT_EQ(choice.gpu, expectGpu) << choice.reason;
    EXPECT_NE(choice.reason.find(reasonPart), std::string::npos) << choice.reason;
    ImageContext context("choice");
    EXPECT_EQ(context.usesGpu(), expectGpu);
    // Either way the picture is drawn.
    auto still = context.createBitmap(ramp(), Rect(0, 0, 64, 64));
    ASSERT_TRUE(still);
    EXPECT_LE(maxByteDifference(*still, *testing::rampBitmap()), 1);
    setLogCaptureForTesting({});
    EXPECT_EQ(std::count(logged.begin(), logged.end(), choice.reason), 1);
}

/// Whether a library whose file name holds `part` is mapped into this process.
bool libraryMapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(ImageRendererChoice, SoftwareGlLeavesTheDrawingToTheCpuWithoutOpeningIt) {
    if (!inChild())
        return expectChoiceInChild("SoftwareGlLeavesTheDrawingToTheCpuWithoutOpeningIt",
                                   {{"DIVEZUZ_TEST_RENDERER_PREFERENCE", "automatic"}});
    if (!gpuOnlySoftware()) GTEST_SKIP() << "EGL lists a graphics card, or no device at all";
    checkChoice(false, "software rasteriser");
    EXPECT_TRUE(rendererChoice().glRenderer.empty());
    // Opening the software device maps its LLVM: tens of MB resident for a driver that never draws.
    EXPECT_FALSE(libraryMapped("libLLVM"));
    EXPECT_FALSE(libraryMapped("swrast_dri"));
    // The device still opens when asked for (a GL preview, a forced choice).
    ASSERT_TRUE(gpuAvailable());
    EXPECT_NE(gpuRendererName().find("llvmpipe"), std::string::npos) << gpuRendererName();
}

TEST(ImageRendererChoice, WithoutEglTheCpuDraws) {
    if (!inChild())
        return expectChoiceInChild(
            "WithoutEglTheCpuDraws",
            {{"DIVEZUZ_TEST_RENDERER_PREFERENCE", "automatic"}, {"DIVEZUZ_DISABLE_GPU", "1"}});
    checkChoice(false, "No OpenGL ES device");
    EXPECT_TRUE(rendererChoice().glRenderer.empty());
}

TEST(ImageRendererChoice, ForcingGlUsesItEvenInSoftware) {
    if (!inChild())
        return expectChoiceInChild("ForcingGlUsesItEvenInSoftware",
                                   {{"DIVEZUZ_TEST_RENDERER_PREFERENCE", "gpu"}});
    if (!gpuAvailable()) GTEST_SKIP() << "no EGL device";
    checkChoice(true, "as chosen in the settings");
}

TEST(ImageRendererChoice, ForcingTheCpuOpensNoDevice) {
    if (!inChild())
        return expectChoiceInChild("ForcingTheCpuOpensNoDevice",
                                   {{"DIVEZUZ_TEST_RENDERER_PREFERENCE", "cpu"}});
    checkChoice(false, "chosen in the settings");
    EXPECT_TRUE(rendererChoice().glRenderer.empty());
    // Kernels are not compiled for a back end that never runs them.
    EXPECT_TRUE(
        ImageKernel::make(ImageKernel::Kind::color, "broken", "vec4 broken(vec4 a) { return a * ; }"));
}

} // namespace
} // namespace divezuz::cpu_renderer_test

// Counts each thread's allocations for the tests that watch them; otherwise the usual heap. Not
// inlined, so that the compiler sees new matched with delete rather than malloc with free. The nothrow
// form is replaced too: the library's own calls the plain one, but the address sanitizer supplies every
// form itself, and a block from its nothrow new (LLVM in the GL driver takes some) would reach the
// delete here.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++divezuz::cpu_renderer_test::allocationsHere;
    divezuz::cpu_renderer_test::largestAllocationHere =
        std::max(divezuz::cpu_renderer_test::largestAllocationHere, size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++divezuz::cpu_renderer_test::allocationsHere;
    divezuz::cpu_renderer_test::largestAllocationHere =
        std::max(divezuz::cpu_renderer_test::largestAllocationHere, size);
    return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
