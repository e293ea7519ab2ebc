#pragma once
/// The compositing benchmarks' scene: four 1920 × 1080 layers over black — the first fills the canvas,
/// the others are boxes with rounded corners and translucency, one of them turned — and the process
/// CPU clock they are measured with.

#include "VavirAzozuzOda/compositor/ItemCompositing.h"
#include "platform/image/Image.h"
#include "platform/image/RasterDamage.h"

#include <ctime>
#include <memory>
#include <vector>

namespace divezuz::bench {

struct SceneLayer {
    double x, y, w, h;
    double corner;
    double opacity;
    double rotation;
};
inline constexpr SceneLayer kSceneLayers[] = {
    {0, 0, 1, 1, 0, 1, 0},
    {0.05, 0.05, 0.4, 0.4, 0.1, 0.9, 0},
    {0.5, 0.3, 0.45, 0.45, 0.2, 0.7, 8},
    {0.3, 0.55, 0.35, 0.35, 0.5, 0.5, 0},
};

inline std::shared_ptr<const Bitmap> sceneBitmap(int seed) {
    auto b = std::make_shared<Bitmap>(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            auto* p = b->pixel(x, y);
            p[0] = std::uint8_t((x + seed * 50) & 255);
            p[1] = std::uint8_t((y * 2 + seed * 30) & 255);
            p[2] = std::uint8_t(((x / 64 + y / 64 + seed) % 2) ? 220 : 30);
            p[3] = 255;
        }
    return b;
}

/// The layers' bitmaps, made once: sources keep their picture between frames.
inline const std::vector<std::shared_ptr<const Bitmap>>& sceneBitmaps() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Bitmap>> v;
        for (int i = 0; i < 4; ++i)
            v.push_back(sceneBitmap(i));
        return v;
    }();
    return list;
}

/// The scene on a canvas of this size, as the compositor builds it each frame; the layers moved right by
/// `shift` canvas pixels.
inline Image composeScene(int width, int height, double shift = 0) {
    static const std::vector<Image> pictures = [] {
        std::vector<Image> v;
        for (const auto& b : sceneBitmaps())
            v.push_back(Image::fromBitmap(b));
        return v;
    }();
    Image frame = Image::constant(Color::black()).croppedTo(Rect(0, 0, width, height));
    for (std::size_t i = 0; i < 4; ++i) {
        const SceneLayer& l = kSceneLayers[i];
        ItemLayout layout;
        layout.x = l.x + shift / width;
        layout.y = l.y;
        layout.width = l.w;
        layout.height = l.h;
        layout.fit = BoundsType::stretch;
        layout.cornerRadius = l.corner;
        layout.opacity = l.opacity;
        layout.rotation = l.rotation;
        auto layer = placeItem(pictures[i], layout, {1920, 1080}, {double(width), double(height)});
        if (layer) frame = layer->compositedOver(frame);
    }
    return frame;
}

/// Frames drawn whole while it stands (`reuse` false), or with the spans no changed layer touches
/// copied from the frame before (the renderer's default).
struct ReuseScope {
    explicit ReuseScope(bool reuse) { image_detail::reuseDrawnFrames(reuse); }
    ~ReuseScope() { image_detail::reuseDrawnFrames(true); }
    ReuseScope(const ReuseScope&) = delete;
    ReuseScope& operator=(const ReuseScope&) = delete;
};

/// CPU time of the whole process (the renderers' and ffmpeg's worker threads included): on a busy
/// machine it tells the work apart from the waiting.
inline double processCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace divezuz::bench
