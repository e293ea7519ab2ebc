#pragma once
/// Small picture fixtures and comparisons shared by the image tests.

#include "platform/image/Bitmap.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace divezuz::testing {

/// Points Mesa's shader cache at a temporary folder before any context exists.
void useTemporaryShaderCache();

/// 64 × 64 opaque picture with smooth colour ramps and a few hard edges.
std::shared_ptr<const Bitmap> rampBitmap(int width = 64, int height = 64);
/// 64 × 64 picture whose alpha varies, premultiplied.
std::shared_ptr<const Bitmap> translucentBitmap(int width = 64, int height = 64);

/// Largest difference of any byte; the bitmaps must have the same size.
int maxByteDifference(const Bitmap& a, const Bitmap& b);
int maxByteDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

/// Tests that hold the GPU renderer to the CPU reference; skipped without a device. The test
/// process draws with OpenGL ES wherever a device opens (llvmpipe included), so `gpu` is GL.
class GpuAgainstReference : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useTemporaryShaderCache(); }
    void SetUp() override {
        if (!gpuAvailable()) GTEST_SKIP() << "no EGL device";
    }
    ImageContext gpu{"test.gpu"};
    ImageContext cpu{"test.reference", ImageContext::Renderer::reference};
    ImageContext raster{"test.cpu", ImageContext::Renderer::cpu};
};

} // namespace divezuz::testing
