/*
 * Turns negative extents into positive ones over the same area: x 0.5, width -0.2 becomes x 0.3,
 * width 0.2.
 */
#include "VavirAzozuzOda/model/NormRect.h"

#include <cmath>

namespace divezuz {

NormRect NormRect::standardised(double x, double y, double width, double height) {
    if (width < 0) x += width;
    if (height < 0) y += height;
    return {x, y, std::fabs(width), std::fabs(height)};
}

} // namespace divezuz
