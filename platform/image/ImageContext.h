#pragma once
/// Renders lazy images: into pixel buffers, textures and stills. A context is cheap and may be used
/// from several threads at once; each rendering thread draws with its own GPU context (all sharing
/// textures), or on the CPU where the process chose the CPU renderer or the context was made for it.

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
        automatic, ///< the back end the process chose (rendererChoice())
        cpu,       ///< always the CPU renderer
        reference, ///< the slow double-precision renderer other renderers are tested against
    };

    explicit ImageContext(std::string name, Renderer renderer = Renderer::automatic);

    const std::string& name() const { return name_; }
    /// True when this context draws with OpenGL ES.
    bool usesGpu() const;

    /// Draws `bounds` of the image (whole pixels; the buffer's size) into the buffer, encoded in
    /// `space`: 'BGRA' premultiplied, or '420v' with BT.709 video-range Y'CbCr. Pixels outside the
    /// image are transparent black.
    void render(const Image& image, PixelBuffer& buffer, const Rect& bounds,
                ColorSpace space = ColorSpace::sRGB);
    /// Draws `bounds` into an RGBA texture of the same size and waits until it is done; only when
    /// this context draws with OpenGL ES.
    void render(const Image& image, Texture& texture, const Rect& bounds);
    /// An RGBA8 sRGB still of `bounds`; nothing for an empty or infinite rectangle.
    std::optional<Bitmap> createBitmap(const Image& image, const Rect& bounds);

private:
    std::string name_;
    Renderer renderer_;
};

} // namespace divezuz
