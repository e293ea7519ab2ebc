/*
 * Makes a pixel-buffer pool and turns a failure to make one into null.
 */
#include "VavirAzozuzOda/compositor/CanvasConfig.h"

namespace divezuz {

std::shared_ptr<PixelBufferPool> makePixelBufferPool(int width, int height, PixelFormat format) {
    auto pool = PixelBufferPool::make(width, height, format);
    return pool ? *pool : nullptr;
}

} // namespace divezuz
