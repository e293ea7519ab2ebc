#pragma once
/// Size and rate of one output canvas, and the one way output pixel-buffer pools are made.

#include "platform/geometry/Geometry.h"
#include "platform/image/PixelBufferPool.h"

#include <memory>

namespace divezuz {

struct CanvasConfig {
    int width = 0;
    int height = 0;
    int fps = 0;

    Size size() const { return {double(width), double(height)}; }
    friend bool operator==(const CanvasConfig&, const CanvasConfig&) = default;
};

/// A pool of buffers of one size and format; null when the pool cannot be made (a canvas with a
/// null pool renders nothing).
std::shared_ptr<PixelBufferPool> makePixelBufferPool(int width, int height, PixelFormat format);

} // namespace divezuz
