/*
 * Computes geometry alone: the crop in picture pixels, the item's box on the canvas, the scale and
 * shift that centre the crop in that box, then the clip and the rotation. The layout's y is a
 * canvas fraction measured from the top, so it is flipped here.
 */
#include "VavirAzozuzOda/compositor/ItemPlacement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace divezuz {

LayoutMath::Placement LayoutMath::placement(Size source, const ItemLayout& layout, Size canvas) {
    const double sw = source.width, sh = source.height, W = canvas.width, H = canvas.height;
    const EdgeCrop& c = layout.crop;

    // Crops that meet or overlap leave a one-pixel strip rather than nothing.
    Rect crop(sw * c.left, sh * c.bottom, std::max(sw * (1 - c.left - c.right), 1.0),
              std::max(sh * (1 - c.top - c.bottom), 1.0));

    Rect box;
    if (layout.fit == BoundsType::none) {
        double width = crop.size.width * layout.scale, height = crop.size.height * layout.scale;
        box = Rect(W * layout.x, H - H * layout.y - height, width, height);
    } else {
        box = Rect(W * layout.x, H - H * (layout.y + layout.height), W * layout.width, H * layout.height);
    }

    // A 1920x1080 crop in a 960x960 box has ratios 0.5 and 0.889: fit draws 960x540, 210 above the
    // box's bottom; fill draws about 1707x960 and the clip trims the sides.
    const double sx = box.size.width / crop.size.width, sy = box.size.height / crop.size.height;
    double fx = sx, fy = sy;
    if (layout.fit == BoundsType::fit) fx = fy = std::min(sx, sy);
    if (layout.fit == BoundsType::fill) fx = fy = std::max(sx, sy);

    const double scaledWidth = fx * crop.size.width, scaledHeight = fy * crop.size.height;
    const double left = box.origin.x + (box.size.width - scaledWidth) / 2;
    const double bottom = box.origin.y + (box.size.height - scaledHeight) / 2;
    AffineTransform transform{fx, 0, 0, fy, left - fx * crop.origin.x, bottom - fy * crop.origin.y};

    Rect clip =
        layout.fit == BoundsType::fit ? box.intersection(Rect(left, bottom, scaledWidth, scaledHeight)) : box;

    // The remainder keeps its sign, so -90 becomes 270; a tiny negative angle ends up beside 360,
    // hence that test below.
    double r = std::fmod(layout.rotation, 360.0);
    if (r < 0) r += 360;
    AffineTransform rotation = AffineTransform::identity();
    if (r == 0 || std::fabs(r - 360) < 1e-9 || std::isnan(r)) {
        // Cut to the canvas only when unrotated: turning could bring parts from outside it into
        // view.
        clip = clip.intersection(Rect(0, 0, W, H));
    } else {
        // Clockwise on screen for positive degrees: negative in the y-up space.
        rotation = AffineTransform::translation(-box.midX(), -box.midY())
                       .concatenating(AffineTransform::rotation(-r * std::numbers::pi / 180))
                       .concatenating(AffineTransform::translation(box.midX(), box.midY()));
    }
    return {crop, transform, clip, rotation, box};
}

} // namespace divezuz
