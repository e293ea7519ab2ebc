#pragma once
/// The removals, moves and insertions that turn one list of row ids into another, so a list view
/// keeps its rows (selection, scroll, an open editor) across the many changes a drag on the canvas
/// makes, instead of being rebuilt for each.

#include "platform/foundation/Uuid.h"

#include <cstddef>
#include <vector>

namespace divezuz::sidebar {

struct RowStep {
    enum class Kind { remove, move, insert };
    Kind kind;
    /// remove: the row; move: where the row is now; insert: where the new row goes.
    std::size_t from = 0;
    /// move: where the row goes (always before `from`); insert: same as `from`.
    std::size_t to = 0;
    friend bool operator==(const RowStep&, const RowStep&) = default;
};

/// Applied in order to `from`, the steps give `to`. Ids are unique within each list.
std::vector<RowStep> rowSteps(const std::vector<Uuid>& from, const std::vector<Uuid>& to);

} // namespace divezuz::sidebar
