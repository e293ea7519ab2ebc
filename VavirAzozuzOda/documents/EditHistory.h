#pragma once
/// The editor's undo and redo memory: labelled steps, coalescing runs, groups and a bounded depth.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace divezuz {

/// Knows nothing about documents: the caller records the snapshot taken before each change, and
/// undo and redo exchange the caller's current snapshot for a stored one. A plain value, owned and
/// used by one thread.
template <typename State> struct EditHistory {
    struct Entry {
        /// The state before the step (undo side) or before it was undone (redo side).
        State state;
        std::string label;
        /// Changes with the same key close together in time become one step.
        std::optional<std::string> key;
        /// The caller's clock in seconds when the step was recorded or last merged.
        double time = 0;
    };

    /// Oldest first; the last element is undone next.
    std::vector<Entry> undoStack;
    /// Oldest first; the last element is redone next.
    std::vector<Entry> redoStack;
    std::size_t capacity;
    double coalesceWindow;
    std::optional<std::string> groupLabel;
    bool groupRecorded = false;

    EditHistory(std::size_t capacity, double coalesceWindow)
        : capacity(capacity), coalesceWindow(coalesceWindow) {}

    bool canUndo() const { return !undoStack.empty(); }
    bool canRedo() const { return !redoStack.empty(); }
    std::optional<std::string> undoLabel() const {
        return undoStack.empty() ? std::nullopt : std::optional<std::string>(undoStack.back().label);
    }
    std::optional<std::string> redoLabel() const {
        return redoStack.empty() ? std::nullopt : std::optional<std::string>(redoStack.back().label);
    }
    bool isGrouping() const { return groupLabel.has_value(); }

    /// Records `state` as the state before a change. True when a new step was added; false when the
    /// change merged into the previous step or an open group already holds its step.
    bool record(State state, std::string label, std::optional<std::string> key, double now) {
        if (groupLabel) {
            if (groupRecorded) return false;
            groupRecorded = true;
            add(Entry{std::move(state), *groupLabel, std::nullopt, now});
            return true;
        }
        // While redo steps exist nothing merges: the next step must clear them.
        if (key && !undoStack.empty() && redoStack.empty()) {
            Entry& last = undoStack.back();
            if (last.key == key && now - last.time <= coalesceWindow) {
                // The run keeps the state before its first change; the time moves so that a run
                // continues as long as no pause within it exceeds the window.
                last.time = now;
                return false;
            }
        }
        add(Entry{std::move(state), std::move(label), std::move(key), now});
        return true;
    }

    void beginGroup(std::string label) {
        groupLabel = std::move(label);
        groupRecorded = false;
    }
    void endGroup() {
        groupLabel.reset();
        groupRecorded = false;
    }

    /// The state to restore, or none when there is nothing to undo.
    std::optional<State> undo(State current) { return exchange(undoStack, redoStack, std::move(current)); }
    /// The state to restore, or none when there is nothing to redo.
    std::optional<State> redo(State current) { return exchange(redoStack, undoStack, std::move(current)); }

    void clear() {
        undoStack.clear();
        redoStack.clear();
        endGroup();
    }

private:
    void add(Entry entry) {
        undoStack.push_back(std::move(entry));
        if (undoStack.size() > capacity)
            undoStack.erase(undoStack.begin(),
                            undoStack.begin() + static_cast<std::ptrdiff_t>(undoStack.size() - capacity));
        redoStack.clear();
    }

    /// Moves the last step of `from` to `to`, carrying `current` in its place. The moved step loses its
    /// key, so nothing merges into a step that came back from the other stack.
    std::optional<State> exchange(std::vector<Entry>& from, std::vector<Entry>& to, State current) {
        endGroup();
        if (from.empty()) return std::nullopt;
        Entry taken = std::move(from.back());
        from.pop_back();
        to.push_back(Entry{std::move(current), taken.label, std::nullopt, taken.time});
        return std::optional<State>(std::move(taken.state));
    }
};

} // namespace divezuz
