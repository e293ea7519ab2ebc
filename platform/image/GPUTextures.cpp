#include "platform/image/GPUTextures.h"

#include "platform/image/GpuDevice.h"
#include "platform/image/Texture.h"

namespace divezuz {

Image GPUTextures::image(const BitmapRef& bitmap) {
    constexpr int maxSide = 16384;
    if (!bitmap || !gpuAvailable() || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > maxSide ||
        bitmap->height > maxSide)
        return Image::fromBitmap(bitmap);
    auto texture = Texture::fromBitmap(bitmap);
    if (!texture) return Image::fromBitmap(bitmap);
    return Image::fromTexture(texture);
}

} // namespace divezuz
