/*
 * Splits the picture into two equal cells above a grid of scenes, with the same gap between
 * neighbouring cells and along the left and right edges.
 */
#include "VavirAzozuzOda/geometry/MultiviewLayout.h"

#include <algorithm>
#include <cmath>

namespace divezuz::MultiviewLayout {

std::vector<Cell> cells(int sceneCount, int columns, int maxScenes, double gap) {
    const int n = std::min(sceneCount, maxScenes);
    const double c = columns;
    const double rows = std::ceil(n / c);
    // Two cells and three gaps fill the width: with a gap of 0.006, 2 * 0.491 + 3 * 0.006 = 1.
    const double half = 0.5 - 1.5 * gap;

    std::vector<Cell> result;
    result.reserve(2 + std::max(n, 0));
    result.push_back({Cell::Role::preview(), {gap, gap, half, half}});
    result.push_back({Cell::Role::program(), {0.5 + 0.5 * gap, gap, half, half}});
    if (n <= 0) return result;

    // The scene cells keep the picture's shape unless their rows would not fit the bottom half.
    const double w = (1 - gap * (c + 1)) / c;
    const double r = std::max(rows, 1.0);
    // With the defaults and eight scenes w is 0.2425, but two rows and three gaps leave 0.241 per
    // row, so the height shrinks while the width stays.
    const double h = std::min(w, (0.5 - gap * (r + 1)) / r);
    for (int i = 0; i < n; ++i) {
        const int column = i % columns;
        const int row = i / columns;
        result.push_back(
            {Cell::Role::scene(i), {gap + (gap + w) * column, 0.5 + gap + (gap + h) * row, w, h}});
    }
    return result;
}

} // namespace divezuz::MultiviewLayout
