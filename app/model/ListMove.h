#pragma once
/// The list-view move rule: the elements at some positions go, in their order, in front of the
/// element that stood at the destination (or to the end when the destination is the count).

#include <cstddef>
#include <set>
#include <vector>

namespace divezuz {

/// Positions past the end are ignored.
template <class T>
void moveElements(std::vector<T>& list, const std::set<std::size_t>& offsets, std::size_t destination) {
    std::vector<T> moved;
    std::vector<T> kept;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (offsets.contains(i)) {
            moved.push_back(std::move(list[i]));
        } else {
            if (i < destination) ++insertAt;
            kept.push_back(std::move(list[i]));
        }
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(moved.begin()),
                std::make_move_iterator(moved.end()));
    list = std::move(kept);
}

} // namespace divezuz
