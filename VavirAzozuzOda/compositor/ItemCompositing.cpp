#include "VavirAzozuzOda/compositor/ItemCompositing.h"

#include "VavirAzozuzOda/compositor/ItemPlacement.h"
#include "platform/image/ImageFilters.h"

#include <algorithm>

namespace divezuz {

// Runs on the canvas render threads for every item of every frame. It only builds a recipe: the
// whole chain below is drawn later as one fused shader pass.
std::optional<Image> placeItem(const Image& picture, const ItemLayout& layout, Size pictureSize,
                               Size canvas) {
    const LayoutMath::Placement p = LayoutMath::placement(pictureSize, layout, canvas);
    if (p.clip.isEmpty()) return std::nullopt;

    Image layer = picture.croppedTo(p.crop).transformedBy(p.transform).croppedTo(p.clip);

    if (layout.cornerRadius > 0) {
        // A fraction of the clip's shorter side, deliberately not clamped.
        double radius = layout.cornerRadius * std::min(p.clip.width(), p.clip.height());
        auto mask =
            applyFilter("CIRoundedRectangleGenerator",
                        {{"inputExtent", p.clip}, {"inputRadius", radius}, {"inputColor", Color::white()}});
        if (mask) {
            auto rounded = applyFilter(
                "CIBlendWithAlphaMask",
                {{"inputImage", layer}, {"inputMaskImage", *mask}, {"inputBackgroundImage", Image::empty()}});
            if (rounded) layer = *rounded;
        }
    }

    if (layout.opacity < 0.999) {
        auto faded = applyFilter("CIColorMatrix",
                                 {{"inputImage", layer}, {"inputAVector", Vector4{0, 0, 0, layout.opacity}}});
        if (faded) layer = *faded;
    }

    if (!p.rotation.isIdentity()) layer = layer.transformedBy(p.rotation);

    return layer.croppedTo(Rect(0, 0, canvas.width, canvas.height));
}

} // namespace divezuz
