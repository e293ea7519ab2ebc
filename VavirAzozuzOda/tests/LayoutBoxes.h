#pragma once
/// Layouts for geometry tests, written as the box they place.

#include "VavirAzozuzOda/model/ItemLayout.h"

namespace divezuz::testing {

inline ItemLayout box(double x, double y, double w, double h, BoundsType fit = BoundsType::stretch) {
    ItemLayout l;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    l.fit = fit;
    return l;
}

} // namespace divezuz::testing
