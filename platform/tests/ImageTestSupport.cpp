/*
 * Computes the test pictures from pixel coordinates alone, so repeated calls give equal bytes, and
 * measures how far two results lie apart. It also prepares the process for drawing: the renderer
 * preference is set during static initialization, and the shader cache folder when a suite asks
 * for it.
 */
#include "ImageTestSupport.h"

#include "platform/image/RendererChoice.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace divezuz::testing {

namespace {

// The image tests hold OpenGL ES (llvmpipe here) to the reference, so this process draws with GL
// wherever a device opens. A child that tests the automatic choice names its own preference.
const bool kPreferenceSet = [] {
    const char* asked = std::getenv("DIVEZUZ_TEST_RENDERER_PREFERENCE");
    // An unset variable and a text that names no preference both end at `gpu`.
    auto preference = asked ? rendererPreferenceFromString(asked) : std::nullopt;
    setRendererPreference(preference.value_or(RendererPreference::gpu));
    return true;
}();

} // namespace

void useTemporaryShaderCache() {
    // Being static, the folder is made once and lasts until exit, however many suites call this.
    static TempDir cache("divezuz-shader-cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
}

std::shared_ptr<const Bitmap> rampBitmap(int width, int height) {
    auto bitmap = std::make_shared<Bitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap->pixel(x, y);
            // Integer division rounds down: at width 64, x = 32 gives 129 and x = 63 gives 255.
            // Both sides must be at least 2, or the divisor is zero.
            p[0] = std::uint8_t(x * 255 / (width - 1));
            p[1] = std::uint8_t(y * 255 / (height - 1));
            // Squares of eight pixels alternate: (8, 0) gives 200, (8, 8) gives 40.
            p[2] = std::uint8_t((x / 8 + y / 8) % 2 ? 200 : 40);
            p[3] = 255;
        }
    return bitmap;
}

std::shared_ptr<const Bitmap> translucentBitmap(int width, int height) {
    auto bitmap = std::make_shared<Bitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap->pixel(x, y);
            double alpha = (x + y) / double(width + height - 2);
            // Alpha is stored first because the colours are scaled by the rounded byte, which
            // keeps them from exceeding it. An alpha of 128 gives red 230 * 128 / 255, rounded to
            // 115.
            p[3] = std::uint8_t(std::lround(alpha * 255));
            p[0] = std::uint8_t(std::lround(230 * p[3] / 255.0));
            p[1] = std::uint8_t(std::lround(60 * p[3] / 255.0));
            p[2] = std::uint8_t(std::lround((x % 16 < 8 ? 250 : 10) * p[3] / 255.0));
        }
    return bitmap;
}

int maxByteDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
    int worst = 0;
    for (std::size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

int maxByteDifference(const Bitmap& a, const Bitmap& b) {
    // No two bytes differ by more than 255, so 256 fails any tolerance used on bytes.
    if (a.width != b.width || a.height != b.height) return 256;
    return maxByteDifference(a.pixels.data(), b.pixels.data(), a.pixels.size());
}

} // namespace divezuz::testing
