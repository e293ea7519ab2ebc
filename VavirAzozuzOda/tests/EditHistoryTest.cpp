/*
 * Plays scripted calls against an undo history and compares stack depths and labels along the way.
 * A recorded snapshot is the state before an edit: undo hands it back and puts the caller's
 * current state on the redo stack, and redo does the reverse. Records with the same key close
 * together in time, and records inside an open group, fold into one step that keeps the first
 * snapshot. The steps of a script share one history, so their order matters, while each script
 * starts with a new one.
 */
#include "VavirAzozuzOda/documents/EditHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace divezuz {
namespace {

enum class Op { record, undo, redo, begin, end, clear };

/// One call and what the history must look like afterwards. For `record`, `value` is the snapshot and
/// `result` 1 (added) or 0 (merged or absorbed); for undo and redo `value` is the caller's current
/// state and `result` the restored state, or -1 for none.
struct Step {
    Op op;
    int value = 0;
    const char* label = "";
    // Null stands for no key, and a step without a key never merges, not even with another one
    // that has none.
    const char* key = nullptr;
    double time = 0;
    int result = 0;
    // Depths of both stacks after the call. They also decide what canUndo and canRedo must answer.
    std::size_t undo = 0;
    std::size_t redo = 0;
    const char* undoLabel = nullptr;
    // Compared only after undo and redo; the helpers for the other calls leave it null even where
    // a redo step exists.
    const char* redoLabel = nullptr;
};

struct Script {
    const char* name;
    std::size_t capacity;
    std::vector<Step> steps;
};

Step rec(int value, const char* label, const char* key, double time, int added, std::size_t undo,
         std::size_t redo, const char* undoLabel) {
    return {Op::record, value, label, key, time, added, undo, redo, undoLabel, nullptr};
}
// `current` lands on the redo stack, so a later redo can return it. Pass -1 as `restored` when
// there is nothing to undo; the stacks must then stay as they were.
Step undo(int current, int restored, std::size_t u, std::size_t r, const char* undoLabel,
          const char* redoLabel) {
    return {Op::undo, current, "", nullptr, 0, restored, u, r, undoLabel, redoLabel};
}
Step redo(int current, int restored, std::size_t u, std::size_t r, const char* undoLabel,
          const char* redoLabel) {
    return {Op::redo, current, "", nullptr, 0, restored, u, r, undoLabel, redoLabel};
}
// Opening a group adds no step by itself, so `u` and `r` repeat the depths from before the call.
// The first record inside the group adds the step.
Step begin(const char* label, std::size_t u, std::size_t r, const char* undoLabel) {
    return {Op::begin, 0, label, nullptr, 0, 0, u, r, undoLabel, nullptr};
}
Step end(std::size_t u, std::size_t r, const char* undoLabel) {
    return {Op::end, 0, "", nullptr, 0, 0, u, r, undoLabel, nullptr};
}

TEST(EditHistory, Scripts) {
    // In the first script the records at 0.0, 0.9 and 1.8 merge because each pause is 0.9,
    // although the whole run is longer than the window of 1.0. The one at 2.9 comes 1.1 later and
    // starts a new step. Undo then returns 4 and after that 1; snapshots 2 and 3 were dropped. In
    // the script with capacity 2, recording 1, 2, 3 leaves 2 and 3, so the third undo finds
    // nothing, and two redos lead back to 4.
    const Script scripts[] = {
        {"a keyed run merges while no pause exceeds the window",
         10,
         {rec(1, "Move", "drag", 0.0, 1, 1, 0, "Move"), rec(2, "Move", "drag", 0.9, 0, 1, 0, "Move"),
          rec(3, "Move", "drag", 1.8, 0, 1, 0, "Move"), rec(4, "Move", "drag", 2.9, 1, 2, 0, "Move"),
          undo(5, 4, 1, 1, "Move", "Move"), undo(4, 1, 0, 2, nullptr, "Move")}},
        {"exactly the window apart merges; a clock going back merges too",
         10,
         {rec(1, "A", "k", 5.0, 1, 1, 0, "A"), rec(2, "A", "k", 6.0, 0, 1, 0, "A"),
          rec(3, "A", "k", 2.0, 0, 1, 0, "A")}},
        {"different keys and missing keys never merge",
         10,
         {rec(1, "A", "k", 0, 1, 1, 0, "A"), rec(2, "B", "j", 0.1, 1, 2, 0, "B"),
          rec(3, "C", nullptr, 0.2, 1, 3, 0, "C"), rec(4, "D", nullptr, 0.3, 1, 4, 0, "D")}},
        {"after an undo the same key starts a new step and clears redo",
         10,
         {rec(1, "A", "k", 0, 1, 1, 0, "A"), rec(2, "B", "k", 5, 1, 2, 0, "B"), undo(3, 2, 1, 1, "A", "B"),
          rec(2, "C", "k", 5.1, 1, 2, 0, "C")}},
        {"a redone step has lost its key",
         10,
         {rec(1, "A", "k", 0, 1, 1, 0, "A"), undo(2, 1, 0, 1, nullptr, "A"), redo(1, 2, 1, 0, "A", nullptr),
          rec(2, "A", "k", 0.1, 1, 2, 0, "A")}},
        {"a group records once under its own label",
         10,
         {begin("Group", 0, 0, nullptr), rec(1, "A", "k", 0, 1, 1, 0, "Group"),
          rec(2, "B", "k", 0.1, 0, 1, 0, "Group"), rec(3, "C", nullptr, 9, 0, 1, 0, "Group"),
          end(1, 0, "Group"), rec(4, "D", nullptr, 9, 1, 2, 0, "D")}},
        {"beginning a group again lets it record again",
         10,
         {begin("G1", 0, 0, nullptr), rec(1, "A", nullptr, 0, 1, 1, 0, "G1"), begin("G2", 1, 0, "G1"),
          rec(2, "B", nullptr, 0, 1, 2, 0, "G2")}},
        {"undo closes an open group",
         10,
         {begin("G", 0, 0, nullptr), rec(1, "A", nullptr, 0, 1, 1, 0, "G"), undo(2, 1, 0, 1, nullptr, "G"),
          rec(3, "B", nullptr, 1, 1, 1, 0, "B"), rec(4, "C", nullptr, 1, 1, 2, 0, "C")}},
        {"capacity keeps the newest steps; undo and redo keep the depth",
         2,
         {rec(1, "A", nullptr, 0, 1, 1, 0, "A"), rec(2, "B", nullptr, 0, 1, 2, 0, "B"),
          rec(3, "C", nullptr, 0, 1, 2, 0, "C"), undo(4, 3, 1, 1, "B", "C"), undo(3, 2, 0, 2, nullptr, "B"),
          undo(2, -1, 0, 2, nullptr, "B"), redo(2, 3, 1, 1, "B", "C"), redo(3, 4, 2, 0, "C", nullptr),
          redo(4, -1, 2, 0, "C", nullptr)}},
        {"capacity 0 keeps nothing but still clears redo",
         0,
         {rec(1, "A", nullptr, 0, 1, 0, 0, nullptr), undo(1, -1, 0, 0, nullptr, nullptr)}},
        {"clear empties both stacks and closes the group",
         10,
         {rec(1, "A", nullptr, 0, 1, 1, 0, "A"),
          rec(2, "B", nullptr, 0, 1, 2, 0, "B"),
          undo(3, 2, 1, 1, "A", "B"),
          begin("G", 1, 1, "A"),
          {Op::clear},
          rec(5, "C", nullptr, 0, 1, 1, 0, "C")}},
    };

    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // The second argument is the merge window, in the same unit as the steps' times.
        EditHistory<int> history(script.capacity, 1.0);
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const Step& s = script.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (s.op) {
            case Op::record:
                // The key is tested first because building a std::string from a null pointer is
                // undefined. The call's own result tells whether a step was added; it is true even
                // with capacity 0, where nothing is kept.
                EXPECT_EQ(history.record(s.value, s.label,
                                         s.key ? std::optional<std::string>(s.key) : std::nullopt, s.time),
                          s.result == 1);
                break;
            case Op::undo:
            case Op::redo: {
                auto restored = s.op == Op::undo ? history.undo(s.value) : history.redo(s.value);
                // -1 can serve as the mark for none because no script uses a negative state.
                EXPECT_EQ(restored, s.result < 0 ? std::nullopt : std::optional<int>(s.result));
                // An undo or redo has to close an open group, even when one was never opened here.
                // Otherwise the next record would be absorbed into a group whose step has already
                // been taken back.
                EXPECT_FALSE(history.isGrouping());
                break;
            }
            case Op::begin:
                history.beginGroup(s.label);
                EXPECT_TRUE(history.isGrouping());
                break;
            case Op::end:
                history.endGroup();
                break;
            case Op::clear:
                history.clear();
                EXPECT_FALSE(history.isGrouping());
                // Skips the comparisons below. The record that follows in the script shows the
                // effect instead: its depth of 1 means the old undo steps are gone, and its label
                // C, not G, means the group is closed.
                continue;
            }
            EXPECT_EQ(history.undoStack.size(), s.undo);
            EXPECT_EQ(history.redoStack.size(), s.redo);
            EXPECT_EQ(history.canUndo(), s.undo > 0);
            EXPECT_EQ(history.canRedo(), s.redo > 0);
            EXPECT_EQ(history.undoLabel(),
                      s.undoLabel ? std::optional<std::string>(s.undoLabel) : std::nullopt);
            // Other steps cannot be compared: the begin step in the clear script has one redo step
            // but a null redo label.
            if (s.op == Op::undo || s.op == Op::redo) {
                EXPECT_EQ(history.redoLabel(),
                          s.redoLabel ? std::optional<std::string>(s.redoLabel) : std::nullopt);
            }
        }
    }
}

TEST(EditHistory, AMergedRunKeepsItsFirstSnapshotAndTakesTheLatestTime) {
    EditHistory<std::string> history(200, 1.0);
    history.record("first", "Opacity", "opacity", 0.0);
    history.record("second", "Opacity", "opacity", 0.9);
    history.record("third", "Opacity", "opacity", 1.8);
    ASSERT_EQ(history.undoStack.size(), 1u);
    EXPECT_EQ(history.undoStack[0].state, "first");
    // The time moves with every merge. Had it stayed at 0.0, the record at 1.8 would lie outside
    // the window and start a second step.
    EXPECT_EQ(history.undoStack[0].time, 1.8);
    EXPECT_EQ(history.undoStack[0].key, "opacity");
    EXPECT_EQ(history.undo("now"), "first");
    // The key is dropped on the way to the redo stack, so a step that is redone cannot swallow the
    // next record with that key. Label and time need no such care, and the time is carried over.
    EXPECT_EQ(history.redoStack[0].key, std::nullopt);
    EXPECT_EQ(history.redoStack[0].time, 1.8);
}

} // namespace
} // namespace divezuz
