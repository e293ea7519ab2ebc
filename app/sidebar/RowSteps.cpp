/*
 * Works out row steps by replaying them on a scratch copy of the old ids. Removals come first,
 * then one pass from the front settles each position in turn.
 */
#include "app/sidebar/RowSteps.h"

#include <algorithm>
#include <unordered_set>

namespace divezuz::sidebar {

std::vector<RowStep> rowSteps(const std::vector<Uuid>& from, const std::vector<Uuid>& to) {
    std::vector<RowStep> steps;
    std::vector<Uuid> rows = from;
    std::unordered_set<Uuid> wanted(to.begin(), to.end());
    // Running backwards keeps the positions still to be visited unaffected by an erase.
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (!wanted.contains(rows[i])) {
            steps.push_back({RowStep::Kind::remove, i, i});
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (std::size_t j = 0; j < to.size(); ++j) {
        if (j < rows.size() && rows[j] == to[j]) continue;
        // Rows before j already match `to`, so the search starts at j; since rows[j] differs, a
        // hit lies after it.
        auto found = std::find(rows.begin() + static_cast<std::ptrdiff_t>(j), rows.end(), to[j]);
        if (found != rows.end()) {
            auto k = static_cast<std::size_t>(found - rows.begin());
            steps.push_back({RowStep::Kind::move, k, j});
            Uuid id = *found;
            rows.erase(found);
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(j), id);
        } else {
            steps.push_back({RowStep::Kind::insert, j, j});
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(j), to[j]);
        }
    }
    return steps;
}

} // namespace divezuz::sidebar
