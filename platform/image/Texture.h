#pragma once
/// A 2-D RGBA 8-bit GPU texture (sRGB-encoded, premultiplied) shared by every rendering thread:
/// filled from a bitmap's bytes or rendered into by an ImageContext.

#include "platform/image/Bitmap.h"

#include <memory>

namespace divezuz {

namespace image_detail {
struct TextureSource;
}

class Texture {
public:
    /// A texture holding the bitmap's pixels; null without a device, for an empty bitmap or one wider
    /// or taller than 16384 pixels.
    static std::shared_ptr<Texture> fromBitmap(const BitmapRef& bitmap);
    /// An uninitialised texture to render into; null without a device or for a bad size.
    static std::shared_ptr<Texture> make(int width, int height);

    int width() const;
    int height() const;
    /// The GL texture name in the shared group.
    unsigned name() const;

    const std::shared_ptr<image_detail::TextureSource>& source() const { return source_; }
    explicit Texture(std::shared_ptr<image_detail::TextureSource> source) : source_(std::move(source)) {}

private:
    std::shared_ptr<image_detail::TextureSource> source_;
};

} // namespace divezuz
