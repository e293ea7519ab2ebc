#pragma once
/// What the multiview overlay draws over each cell of the multiview picture: a title, which border
/// (program, preview or none) and, for scene cells, the scene a click selects; and where the 16:9
/// picture sits in a view of any shape.

#include "VavirAzozuzOda/model/NormRect.h"
#include "platform/foundation/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace divezuz {
struct SceneCollection;
}

namespace divezuz::projectors {

struct MultiviewCellLabel {
    enum class Border { none, program, preview };

    std::string title;
    Border border = Border::none;
    /// Scene cells only.
    std::optional<Uuid> scene;
    /// In normalised units of the picture's box.
    NormRect rect;

    friend bool operator==(const MultiviewCellLabel&, const MultiviewCellLabel&) = default;
};

/// The cells of the picture in the layout's order: "PREVIEW · name", "PROGRAM · name", then up to
/// eight visible scenes titled by number ("3  Interview"). Outside studio mode no scene is in preview.
std::vector<MultiviewCellLabel> multiviewLabels(const SceneCollection& collection, bool studioMode);

/// The 16:9 box, centred, that the multiview picture fills in a view of `width` × `height`.
NormRect multiviewContentBox(double width, double height);

} // namespace divezuz::projectors
