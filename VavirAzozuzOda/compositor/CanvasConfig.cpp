#include "VavirAzozuzOda/compositor/CanvasConfig.h"

namespace divezuz {

Json toJson(const CanvasConfig& config) {
    return Json{{"width", config.width}, {"height", config.height}, {"fps", config.fps}};
}

std::expected<CanvasConfig, JsonError> canvasConfigFromJson(const Json& object) {
    auto width = json::requireInt(object, "width");
    if (!width) return std::unexpected(width.error());
    auto height = json::requireInt(object, "height");
    if (!height) return std::unexpected(height.error());
    auto fps = json::requireInt(object, "fps");
    if (!fps) return std::unexpected(fps.error());
    return CanvasConfig{int(*width), int(*height), int(*fps)};
}

std::shared_ptr<PixelBufferPool> makePixelBufferPool(int width, int height, PixelFormat format) {
    auto pool = PixelBufferPool::make(width, height, format);
    return pool ? *pool : nullptr;
}

} // namespace divezuz
