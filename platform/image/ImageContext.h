#pragma once
/// Renders lazy images: into pixel buffers, textures and stills. A context is cheap and may be used
/// from several threads at once; each rendering thread draws with its own GPU context (all sharing
/// textures), or on the CPU when there is no device or the context was made for the CPU.

#include "platform/geometry/Geometry.h"
#include "platform/image/Image.h"
#include "platform/image/PixelBuffer.h"
#include "platform/image/Texture.h"

#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class ImageContext {
public:
    enum class Renderer {
        automatic, ///< the GPU when there is one, else the CPU
        cpu,       ///< always the CPU reference renderer
    };

    explicit ImageContext(std::string name, Renderer renderer = Renderer::automatic);

    const std::string& name() const { return name_; }
    /// True when this context draws on the GPU.
    bool usesGpu() const;

    /// Draws `bounds` of the image (whole pixels; the buffer's size) into the buffer, encoded in
    /// `space`: 'BGRA' premultiplied, or '420v' with BT.709 video-range Y'CbCr. Pixels outside the
    /// image are transparent black.
    void render(const Image& image, PixelBuffer& buffer, const Rect& bounds,
                ColorSpace space = ColorSpace::sRGB);
    /// Draws `bounds` into an RGBA texture of the same size and waits until it is done.
    void render(const Image& image, Texture& texture, const Rect& bounds);
    /// An RGBA8 sRGB still of `bounds`; nothing for an empty or infinite rectangle.
    std::optional<Bitmap> createBitmap(const Image& image, const Rect& bounds);

private:
    std::string name_;
    Renderer renderer_;
};

} // namespace divezuz
