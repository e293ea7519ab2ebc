#include "VavirAzozuzOda/model/TrackMask.h"

namespace divezuz {

std::vector<int> TrackMask::tracks() const {
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n)
        if (contains(n)) numbers.push_back(n);
    return numbers;
}

} // namespace divezuz
