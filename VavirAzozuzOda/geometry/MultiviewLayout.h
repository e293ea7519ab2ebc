#pragma once
/// Where the multiview picture shows the preview scene, the program scene and a grid of further
/// scenes, in normalised units of that picture.

#include "VavirAzozuzOda/model/NormRect.h"

#include <vector>

namespace divezuz::MultiviewLayout {

struct Cell {
    /// What a cell shows: a scene of the caller's list (by index from 0), the preview or the program.
    struct Role {
        enum class Kind { scene, preview, program };

        Kind kind = Kind::preview;
        /// Meaningful only for `scene`.
        int index = 0;

        static constexpr Role scene(int index) { return {Kind::scene, index}; }
        static constexpr Role preview() { return {Kind::preview, 0}; }
        static constexpr Role program() { return {Kind::program, 0}; }

        friend constexpr bool operator==(const Role& lhs, const Role& rhs) {
            return lhs.kind == rhs.kind && (lhs.kind != Kind::scene || lhs.index == rhs.index);
        }
    };

    Role role;
    /// Fractions of the picture's width and height, y downward. Equal normalised width and height
    /// give the picture's own aspect ratio.
    NormRect rect;

    friend bool operator==(const Cell&, const Cell&) = default;
};

/// What the compositor and the multiview projector both use.
inline constexpr int defaultColumns = 4;
inline constexpr int defaultMaxScenes = 8;
inline constexpr double defaultGap = 0.006;

/// Preview and program side by side in the top half, then up to `maxScenes` scene cells in rows of
/// `columns` in the bottom half. Needs `columns` ≥ 1 and counts that are not negative.
std::vector<Cell> cells(int sceneCount, int columns = defaultColumns, int maxScenes = defaultMaxScenes,
                        double gap = defaultGap);

} // namespace divezuz::MultiviewLayout
