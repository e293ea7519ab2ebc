#pragma once
/// The list edits both filter sheets make, over their own filter record: each reads the list afresh,
/// changes it and hands the whole list back with its undo label. A filter that has gone changes nothing.

#include "app/filters/FilterListRules.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::filters {

template <class Spec> struct FilterEdits {
    std::function<std::vector<Spec>()> read;
    std::function<void(std::vector<Spec>, std::string label, std::optional<std::string> key)> write;

    void update(const Uuid& id, std::string label, std::optional<std::string> key,
                const std::function<void(Spec&)>& change) const {
        auto list = read();
        auto it = std::ranges::find(list, id, &Spec::id);
        if (it == list.end()) return;
        change(*it);
        write(std::move(list), std::move(label), std::move(key));
    }
    /// The copy's id, or none when the original has gone.
    std::optional<Uuid> duplicate(const Uuid& id) const {
        auto list = read();
        auto it = std::ranges::find(list, id, &Spec::id);
        if (it == list.end()) return std::nullopt;
        const Uuid copy = Uuid::random();
        write(withCopy(list, *it, copy), "Duplicate Filter", std::nullopt);
        return copy;
    }
    /// The selection afterwards.
    std::optional<Uuid> remove(const Uuid& id, const std::optional<Uuid>& selected) const {
        auto remaining = without(read(), id);
        auto next = selectionAfterRemoval(remaining, id, selected);
        write(std::move(remaining), "Remove Filter", std::nullopt);
        return next;
    }
    void rename(const Uuid& id, std::string_view text) const {
        if (auto name = renamed(text))
            update(id, "Rename Filter", std::nullopt, [&](Spec& f) { f.name = *name; });
    }
    void setEnabled(const Uuid& id, bool on) const {
        update(id, on ? "Enable Filter" : "Disable Filter", std::nullopt, [on](Spec& f) { f.enabled = on; });
    }
    void move(const std::set<std::size_t>& offsets, std::size_t to, std::string label) const {
        write(moved(read(), offsets, to), std::move(label), std::nullopt);
    }
    /// Appends `filter`, numbered after the ones of its kind; `label` is "Add " and the kind's name.
    void add(Spec filter, std::string label) const {
        auto list = read();
        filter.name = numberedName(list, filter);
        list.push_back(std::move(filter));
        write(std::move(list), std::move(label), std::nullopt);
    }
};

} // namespace divezuz::filters
