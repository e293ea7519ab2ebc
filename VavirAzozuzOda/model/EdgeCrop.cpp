/*
 * Subtracts opposite trims from 1 per axis; trims of 0.6 and 0.5 give 0.001, not -0.1.
 */
#include "VavirAzozuzOda/model/EdgeCrop.h"

#include <algorithm>

namespace divezuz {

double EdgeCrop::visibleWidth() const {
    return std::max(1 - left - right, 0.001);
}
double EdgeCrop::visibleHeight() const {
    return std::max(1 - top - bottom, 0.001);
}

} // namespace divezuz
