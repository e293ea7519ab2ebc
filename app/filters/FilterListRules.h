#pragma once
/// The list mechanics both filter sheets share, over audio and video filter records alike: numbered
/// names for new filters, copies, removal, reordering and renaming. Each returns the whole new list.

#include "app/model/ListMove.h"
#include "platform/foundation/Uuid.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::filters {

/// The name a new filter takes: its own when no filter of its kind is there yet, else the name, a
/// blank and one more than how many there are (names may repeat after removals).
template <class Spec> std::string numberedName(const std::vector<Spec>& filters, const Spec& added) {
    const auto n = std::ranges::count(filters, added.kind, &Spec::kind);
    return n == 0 ? added.name : added.name + " " + std::to_string(n + 1);
}

/// The copy, " copy" after its name and a fresh id, goes right after the first filter with the
/// original's id, or to the end when that one has gone.
template <class Spec>
std::vector<Spec> withCopy(std::vector<Spec> filters, const Spec& original, const Uuid& copyID) {
    Spec copy = original;
    copy.id = copyID;
    copy.name += " copy";
    auto at = std::ranges::find(filters, original.id, &Spec::id);
    filters.insert(at == filters.end() ? at : at + 1, std::move(copy));
    return filters;
}

template <class Spec> std::vector<Spec> without(std::vector<Spec> filters, const Uuid& id) {
    std::erase_if(filters, [&](const Spec& f) { return f.id == id; });
    return filters;
}

template <class Spec>
std::vector<Spec> moved(std::vector<Spec> filters, const std::set<std::size_t>& offsets, std::size_t to) {
    moveElements(filters, offsets, to);
    return filters;
}

/// Blanks and tabs trimmed from both ends; none when nothing is left (the rename is cancelled).
std::optional<std::string> renamed(std::string_view text);

/// What the selection becomes after a removal: the first remaining filter when the removed one was
/// selected, else the selection unchanged.
template <class Spec>
std::optional<Uuid> selectionAfterRemoval(const std::vector<Spec>& remaining, const Uuid& removed,
                                          const std::optional<Uuid>& selected) {
    if (selected != removed) return selected;
    return remaining.empty() ? std::nullopt : std::optional(remaining.front().id);
}

/// The coalescing key of a setting of one filter: "<prefix><ID>-<key>".
std::string settingKey(std::string_view prefix, const Uuid& filter, std::string_view key);

} // namespace divezuz::filters
