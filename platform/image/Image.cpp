/*
 * Builds images as a graph of nodes: an operation doesn't touch pixels here but wraps the current
 * node in a new one that records the step, its parameters and the resulting extent. Sources such
 * as bitmaps, pixel buffers and textures form the leaves. Operations that would change nothing
 * return an existing image, which keeps the graph short, and unusable input becomes an empty image
 * instead of an error. Colours are worked on in linear sRGB, so the two matching methods convert
 * on the way in and out.
 */
#include "platform/image/Image.h"

#include "platform/image/ImageRecipe.h"
#include "platform/image/ImageRectConversion.h"
#include "platform/image/Texture.h"

#include <mutex>
#include <unordered_map>

namespace divezuz {

using namespace image_detail;

std::string_view toString(ColorSpace space) {
    switch (space) {
    case ColorSpace::sRGB:
        return "sRGB";
    case ColorSpace::extendedSRGB:
        return "extendedSRGB";
    case ColorSpace::linearSRGB:
        return "linearSRGB";
    }
    // Reached only when the value is none of the enumerators above.
    return "sRGB";
}

// Compares against toString, so the spellings live in one place. The match is exact: "srgb" gives
// nullopt. A new colour space must also join this list to be parsed.
std::optional<ColorSpace> colorSpaceFromString(std::string_view text) {
    for (auto space : {ColorSpace::sRGB, ColorSpace::extendedSRGB, ColorSpace::linearSRGB})
        if (toString(space) == text) return space;
    return std::nullopt;
}

Image::Image() : node_(makeNode(Step::empty, Box{})) {}

Image Image::constant(const Color& color) {
    auto node = makeNode(Step::constant, Box::infinite());
    float a = float(color.alpha);
    // Stored linear and premultiplied: red 1 at alpha 0.5 becomes 0.5.
    node->values = {float(srgbToLinear(color.red)) * a, float(srgbToLinear(color.green)) * a,
                    float(srgbToLinear(color.blue)) * a, a};
    return Image(node);
}

Image Image::fromBitmap(BitmapRef bitmap) {
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return Image();
    auto node = makeNode(Step::bitmap, Box{0, 0, double(bitmap->width), double(bitmap->height)});
    // A source that wraps the same bitmap every frame must not upload it every frame.
    static std::mutex mutex;
    // Weak pointers let a source die with its last image; the mutex guards the map because it is
    // shared by all callers.
    static std::unordered_map<const Bitmap*, std::weak_ptr<BitmapSource>> cache;
    std::lock_guard lock(mutex);
    // Sweeps dead entries on every call, so the map can't grow with bitmaps no longer in use.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.expired() ? cache.erase(it) : std::next(it);
    // The key must be read before bitmap is moved from below.
    auto& slot = cache[bitmap.get()];
    node->bitmap = slot.lock();
    if (!node->bitmap || node->bitmap->bitmap != bitmap) {
        node->bitmap = std::make_shared<BitmapSource>();
        node->bitmap->bitmap = std::move(bitmap);
        slot = node->bitmap;
    }
    return Image(node);
}

Image Image::fromPixelBuffer(std::shared_ptr<const PixelBuffer> buffer) {
    if (!buffer || buffer->width() <= 0 || buffer->height() <= 0) return Image();
    auto node = makeNode(Step::pixelBuffer, Box{0, 0, double(buffer->width()), double(buffer->height())});
    node->pixelBuffer = std::make_shared<PixelBufferSource>();
    node->pixelBuffer->buffer = std::move(buffer);
    return Image(node);
}

Image Image::fromTexture(const std::shared_ptr<Texture>& texture) {
    if (!texture) return Image();
    auto node = makeNode(Step::texture, Box{0, 0, double(texture->width()), double(texture->height())});
    node->texture = texture->source();
    return Image(node);
}

Rect Image::extent() const {
    return toRect(node_->extent);
}

bool Image::isEmpty() const {
    return node_->extent.isEmpty();
}

Image Image::croppedTo(const Rect& rect) const {
    Box box = toBox(rect);
    Box extent = node_->extent.intersect(box);
    if (extent.isEmpty()) return Image();
    if (extent == node_->extent) return *this;
    auto node = makeNode(Step::crop, extent, {node_});
    // Keeps the requested rectangle, while the extent holds only its overlap with the input.
    node->box = box;
    return Image(node);
}

Image Image::transformedBy(const AffineTransform& t) const {
    if (isEmpty()) return *this;
    if (t.isIdentity()) return *this;
    Affine affine{t.a, t.b, t.c, t.d, t.tx, t.ty};
    auto node = makeNode(Step::transform, affine.map(node_->extent), {node_});
    node->affine = affine;
    node->inverse = affine.inverted();
    return Image(node);
}

Image Image::compositedOver(const Image& background) const {
    // An empty image is neutral here, so the other operand is returned without a new node.
    if (background.isEmpty()) return *this;
    if (isEmpty()) return background;
    return Image(
        makeNode(Step::sourceOver, node_->extent.unite(background.node_->extent), {node_, background.node_}));
}

Image Image::clampedToExtent() const {
    if (isEmpty() || !node_->extent.isFinite()) return *this;
    // The extent becomes infinite, so crop afterwards to get a finite image; box remembers the
    // original edges.
    auto node = makeNode(Step::clamp, Box::infinite(), {node_});
    node->box = node_->extent;
    return Image(node);
}

Image Image::matchedToWorkingSpace(ColorSpace space) const {
    if (space == ColorSpace::linearSRGB || isEmpty()) return *this;
    auto node = makeNode(Step::fromSRGB, node_->extent, {node_});
    // Mode 0 is plain sRGB and 1 the extended variant; matchedFromWorkingSpace uses the same
    // coding.
    node->mode = space == ColorSpace::sRGB ? 0 : 1;
    return Image(node);
}

Image Image::matchedFromWorkingSpace(ColorSpace space) const {
    if (space == ColorSpace::linearSRGB || isEmpty()) return *this;
    auto node = makeNode(Step::toSRGB, node_->extent, {node_});
    node->mode = space == ColorSpace::sRGB ? 0 : 1;
    return Image(node);
}

} // namespace divezuz
