#include "VavirAzozuzOda/compositor/LumaMasks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace divezuz {
namespace {

std::mutex g_mutex;
std::map<std::string, Image>& cache() {
    static std::map<std::string, Image> masks;
    return masks;
}

double value(LumaPattern pattern, double x, double y) {
    switch (pattern) {
    case LumaPattern::linearLeft:
        return x;
    case LumaPattern::linearRight:
        return 1 - x;
    case LumaPattern::linearTop:
        return y;
    case LumaPattern::linearBottom:
        return 1 - y;
    case LumaPattern::diagonal:
        return (x + y) / 2;
    case LumaPattern::radial:
        return std::min(1.0, std::hypot(x - 0.5, y - 0.5) / std::hypot(0.5, 0.5));
    case LumaPattern::diamond:
        return std::min(1.0, std::abs(x - 0.5) + std::abs(y - 0.5));
    case LumaPattern::barnDoor:
        return 1 - 2 * std::abs(x - 0.5);
    case LumaPattern::clock: {
        double a = std::atan2(x - 0.5, 0.5 - y) / (2 * std::numbers::pi);
        return a < 0 ? a + 1 : a;
    }
    }
    return 0;
}

} // namespace

std::string LumaMasks::key(LumaPattern pattern, double width, double height, bool invert) {
    return fmt::format("{}-{}x{}-{}", toString(pattern), std::int64_t(width), std::int64_t(height),
                       invert ? "true" : "false");
}

Bitmap LumaMasks::grid(LumaPattern pattern, double width, double height, bool invert) {
    int cols = std::max(2, int(std::clamp(width, 0.0, 1e6) / 4));
    int rows = std::max(2, int(std::clamp(height, 0.0, 1e6) / 4));
    Bitmap grid(cols, rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            double v = value(pattern, (j + 0.5) / cols, (i + 0.5) / rows);
            if (invert) v = 1 - v;
            auto byte =
                std::isnan(v) ? std::uint8_t(0) : std::uint8_t(std::clamp(std::round(v * 255), 0.0, 255.0));
            std::uint8_t* p = grid.pixel(j, i);
            p[0] = p[1] = p[2] = byte;
            p[3] = 255;
        }
    return grid;
}

Image LumaMasks::mask(LumaPattern pattern, double width, double height, bool invert) {
    std::string k = key(pattern, width, height, invert);
    {
        std::lock_guard lock(g_mutex);
        if (auto found = cache().find(k); found != cache().end()) return found->second;
    }
    Image made = Image::fromBitmap(std::make_shared<const Bitmap>(grid(pattern, width, height, invert)));
    std::lock_guard lock(g_mutex);
    cache()[k] = made;
    return made;
}

std::size_t LumaMasks::count() {
    std::lock_guard lock(g_mutex);
    return cache().size();
}

} // namespace divezuz
