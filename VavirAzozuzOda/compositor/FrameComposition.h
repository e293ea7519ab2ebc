#pragma once
/// Turns a state snapshot into lazy pictures: the program scene with its transition, the items of a
/// scene bottom to top, and the picture behind one item (a live source, or a nested scene or group).
/// Nothing here fails: whatever is missing is left out.

#include "VavirAzozuzOda/compositor/CompositorState.h"
#include "platform/image/Image.h"

#include <optional>

namespace divezuz {

/// An item's picture with its extent starting at (0, 0).
struct ItemPicture {
    Image image;
    double width = 0;
    double height = 0;
};

/// The program scene (or the background colour), with a running transition that leads to it.
Image renderFrame(const RenderContext& context, const std::optional<ActiveTransition>& transition,
                  const std::optional<Uuid>& programID, const Color& background);
/// The items of `scene` over the background (transparent without one), cut to the canvas.
Image renderScene(const StudioScene& scene, const RenderContext& context,
                  const std::optional<Color>& background);
/// The picture behind one source id, filtered, at its own size; none when there is nothing to draw. A live
/// source's filters that `shownBy` draws well below that size run on the picture made the size it is
/// shown at, and their result is scaled back up for the placement, which then draws it texel for texel.
std::optional<ItemPicture> renderItem(const Uuid& sourceID, const RenderContext& context,
                                      const ItemLayout* shownBy = nullptr);

/// The background colour over the whole canvas.
Image backgroundPicture(const Color& color, Size canvas);

} // namespace divezuz
