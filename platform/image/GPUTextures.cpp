#include "platform/image/GPUTextures.h"

#include "platform/image/RendererChoice.h"
#include "platform/image/Texture.h"

namespace divezuz {

Image GPUTextures::image(const BitmapRef& bitmap) {
    constexpr int maxSide = 16384;
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->width > maxSide ||
        bitmap->height > maxSide)
        return Image::fromBitmap(bitmap);
    // The CPU renderer reads the bytes themselves: a GL copy beside them would only hold memory.
    if (!rendererChoice().gpu) return Image::fromBitmap(bitmap);
    auto texture = Texture::fromBitmap(bitmap);
    if (!texture) return Image::fromBitmap(bitmap);
    return Image::fromTexture(texture);
}

} // namespace divezuz
