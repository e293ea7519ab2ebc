#pragma once
/// A lazy picture: a recipe of steps with an extent (which may be infinite), computed only when an
/// ImageContext renders it. Values are immutable and cheap to copy; share them between threads freely.
/// Coordinates are pixels with the origin at the lower left and y upwards. Colours are held linear
/// and premultiplied (the working space).

#include "platform/geometry/AffineTransform.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Color.h"

#include <memory>
#include <optional>
#include <string_view>

namespace divezuz {

namespace image_detail {
struct Node;
}

class PixelBuffer;
class Texture;

/// The colour spaces pictures are matched to and from; the working space is linear extended sRGB.
enum class ColorSpace {
    sRGB,         ///< sRGB-encoded, clamped to 0…1
    extendedSRGB, ///< sRGB-encoded, values beyond 0…1 kept
    linearSRGB,   ///< the working space's own values
};
std::string_view toString(ColorSpace space);
std::optional<ColorSpace> colorSpaceFromString(std::string_view text);

class Image {
public:
    /// The empty picture: a null extent, nothing drawn.
    Image();
    static Image empty() { return Image(); }
    /// Infinite extent, one colour everywhere.
    static Image constant(const Color& color);
    /// The bitmap's pixels, extent (0, 0, width, height); uploaded on first GPU use.
    static Image fromBitmap(BitmapRef bitmap);
    /// A video frame, extent (0, 0, width, height); uploaded once, on first GPU use, and converted to
    /// the working space there ('420v' YCbCr → RGB in the shader). The buffer must not change while
    /// an image of it exists.
    static Image fromPixelBuffer(std::shared_ptr<const PixelBuffer> buffer);
    /// A texture's current contents, extent (0, 0, width, height), the right way up.
    static Image fromTexture(const std::shared_ptr<Texture>& texture);

    /// Null rectangle for the empty picture, Rect::infinite() when unbounded on every side.
    Rect extent() const;
    bool isEmpty() const;

    Image croppedTo(const Rect& rect) const;
    Image transformedBy(const AffineTransform& transform) const;
    /// This picture over `background` (source-over).
    Image compositedOver(const Image& background) const;
    /// Infinite picture in which the edge pixels repeat outward.
    Image clampedToExtent() const;
    /// Values encoded in `space` → working space.
    Image matchedToWorkingSpace(ColorSpace space) const;
    /// Working space → values encoded in `space`.
    Image matchedFromWorkingSpace(ColorSpace space) const;

    const std::shared_ptr<const image_detail::Node>& node() const { return node_; }
    explicit Image(std::shared_ptr<const image_detail::Node> node) : node_(std::move(node)) {}

private:
    std::shared_ptr<const image_detail::Node> node_;
};

} // namespace divezuz
