/*
 * Checks which changes to the app model become undo steps, how they are labelled and merged, and
 * what undo and redo restore. Changes go in through whole-value setters or labelled edits, usually
 * as a modified copy of the current state, and the tests then read the undo and redo labels, the
 * restored values and the notices sent to observers. Time passes by advancing the fixture's queue,
 * which decides whether changes merge and when delayed saves run.
 */
#include "ModelTestSupport.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

// Returns a changed copy, so the model stays untouched until a test passes the copy to one of its
// setters.
SceneCollection renamedFirstScene(const AppModel& m, std::string name) {
    auto c = m.collection();
    c.scenes.front().name = std::move(name);
    return c;
}

Destination destination(std::string name) {
    return Destination(Uuid::random(), Platform::twitch, std::move(name));
}

} // namespace

TEST(AppModelEditing, SettingsStepsLabelsAndCoalescing) {
    struct Row {
        const char* name;
        std::vector<std::function<void(Settings&)>> changes; ///< 0.3 s apart
        // The expected undo label, or nullopt for a setting whose change is no undo step.
        std::optional<std::string> label;
    };
    // The first row changes two different parts of the settings and expects one step under the
    // label of the first, so a merge keeps the earlier name.
    const Row rows[] = {
        {"master then resolution",
         {[](Settings& s) { s.master.gainDB = -6; }, [](Settings& s) { s.encoding.landscape.width = 1280; }},
         "Change Master Bus"},
        {"output", {[](Settings& s) { s.encoding.audioKbps = 128; }}, "Change Output Settings"},
        {"recording", {[](Settings& s) { s.recording.replaySeconds = 60; }}, "Change Recording Settings"},
        {"record while live", {[](Settings& s) { s.recordingEnabled = true; }}, "Record While Live"},
        {"studio mode", {[](Settings& s) { s.studioMode = true; }}, std::nullopt},
        {"orientation", {[](Settings& s) { s.orientation = CanvasID::vertical; }}, std::nullopt},
        {"hotkeys",
         {[](Settings& s) {
             s.hotkeys = {
                 HotkeyBinding{Uuid::random(), *HotkeyAction::make(HotkeyKind::transition), KeyCombo{1, {}}}};
         }},
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ModelFixture f;
        AppModel& m = f.start();
        const Settings before = m.settings();
        for (const auto& change : row.changes) {
            m.updateSettings(change);
            // The queue moves on 300 ms after a change, which is still close enough for the next
            // one to join the same step.
            f.queue.advance(300ms);
        }
        EXPECT_EQ(m.undoLabel(), row.label);
        // A row without a label recorded no step, so there is nothing to undo.
        if (!row.label) continue;
        m.undo();
        EXPECT_TRUE(m.settings().sameProfilePart(before)) << "one step restores every part it merged";
        EXPECT_FALSE(m.undoLabel());
        EXPECT_EQ(m.redoLabel(), row.label);
    }
}

TEST(AppModelEditing, CollectionStepsProgramSwitchesAndEqualAssignments) {
    ModelFixture f;
    AppModel& m = f.start();
    int collectionChanges = 0;
    // contains gives a bool, so a change set adds 0 or 1 however many other kinds it carries.
    m.addObserver([&](ChangeSet c) { collectionChanges += c.contains(ModelChange::collection); });

    // Same value: nothing recorded, but applied again and saved.
    auto syncs = f.hotkeys->syncs.size();
    m.setCollection(m.collection());
    EXPECT_FALSE(m.undoLabel());
    EXPECT_EQ(collectionChanges, 0);
    // The save is delayed; half a second is enough for it to run, seen as one more hotkey sync.
    f.queue.advance(500ms);
    EXPECT_EQ(f.hotkeys->syncs.size(), syncs + 1);

    // A labelled change with nothing changed does nothing at all.
    m.editCollection(m.collection(), {"Rename Scene", std::nullopt});
    // Twice the wait that sufficed above, so a pending save would have raised the count.
    f.queue.advance(1s);
    EXPECT_EQ(f.hotkeys->syncs.size(), syncs + 1) << "no second save";

    // Moving the program alone is never a step.
    auto program = m.collection();
    auto second = program.scenes.front();
    // The copy needs its own ID, because activeSceneID picks a scene by it.
    second.id = Uuid::random();
    second.name = "Second";
    program.scenes.push_back(second);
    m.editCollection(program, {"Add Scene", std::nullopt});
    EXPECT_EQ(m.undoLabel(), "Add Scene");
    auto switched = m.collection();
    switched.activeSceneID = second.id;
    m.setCollection(switched);
    EXPECT_EQ(m.undoLabel(), "Add Scene");
    // Two notices, one for the added scene and one for the switch: observers hear of a program
    // change although it records no step.
    EXPECT_EQ(collectionChanges, 2);

    // Undo leaves the program where it is when that scene exists in the restored state...
    m.editCollection(renamedFirstScene(m, "Renamed"), {"Rename Scene", std::nullopt});
    m.undo();
    EXPECT_EQ(m.collection().scenes.front().name, "Main");
    EXPECT_EQ(m.collection().activeSceneID, second.id);
    // ...and takes the restored choice when it does not.
    m.undo();
    EXPECT_EQ(m.collection().scenes.size(), 1u);
    EXPECT_NE(m.collection().activeSceneID, second.id);
    // Redoing the addition leaves the rename, which was undone first, as the next step to redo.
    m.redo();
    EXPECT_EQ(m.collection().scenes.size(), 2u);
    EXPECT_EQ(m.redoLabel(), "Rename Scene");

    // With nothing left, undo changes nothing, not even labels.
    m.undo();
    m.undo();
    // The single step left has been undone and a second undo has found nothing, so the third must
    // keep both labels as they are.
    auto labels = std::pair(m.undoLabel(), m.redoLabel());
    m.undo();
    EXPECT_EQ(std::pair(m.undoLabel(), m.redoLabel()), labels);
}

TEST(AppModelEditing, GestureIsOneStepAndDestinationsStepsAreEdit) {
    ModelFixture f;
    AppModel& m = f.start();
    // The fifty assignments up to endGesture form one step named here. Undo therefore goes back to
    // "Main", not to "Drag 48".
    m.beginGesture("Move Layer");
    for (int i = 0; i < 50; ++i)
        m.setCollection(renamedFirstScene(m, "Drag " + std::to_string(i)));
    m.endGesture();
    EXPECT_EQ(m.undoLabel(), "Move Layer");
    m.undo();
    EXPECT_EQ(m.collection().scenes.front().name, "Main");
    EXPECT_FALSE(m.undoLabel());

    // This setter takes no label, so the step gets the general one.
    m.setDestinations({destination("Twitch")});
    EXPECT_EQ(m.undoLabel(), "Edit");
}

TEST(AppModelEditing, UndoingARemovalBringsTheKeyBack) {
    ModelFixture f;
    AppModel& m = f.start();
    auto twitch = destination("Twitch");
    m.setDestinations({twitch});
    f.keys->setKey(std::string("key-1234"), twitch.id);
    // What the destination operations do when they remove one.
    m.deletedKeys()[twitch.id] = "key-1234";
    // The keyring has lost the key now, and the entry in deletedKeys is what undo restores it
    // from.
    f.keys->setKey(std::nullopt, twitch.id);
    m.setDestinations({});

    m.undo();
    ASSERT_EQ(m.destinations().size(), 1u);
    EXPECT_EQ(f.keys->key(twitch.id), "key-1234");
    m.redo();
    EXPECT_TRUE(m.destinations().empty());
    EXPECT_EQ(f.keys->key(twitch.id), "key-1234") << "redo leaves the key where the second undo finds it";
    // Takes the key away by hand, so that the second undo has to restore it again. The remembered
    // key must therefore still be available after the first undo.
    f.keys->setKey(std::nullopt, twitch.id);
    m.undo();
    EXPECT_EQ(f.keys->key(twitch.id), "key-1234");
}

TEST(AppModelEditing, SelectionFollowsThePrimaryItemAndIsRepairedByUndo) {
    ModelFixture f;
    AppModel& m = f.start();
    const auto& items = m.collection().scenes.front().items;
    ASSERT_GE(items.size(), 2u);
    // The IDs are copied out, so they do not depend on the items reference once the collection is
    // edited.
    Uuid a = items[0].id, b = items[1].id;
    int selectionChanges = 0;
    m.addObserver([&](ChangeSet c) { selectionChanges += c.contains(ModelChange::selection); });

    m.setSelection({a, b});
    // b is within {a, b}, so it becomes the primary item and the selection keeps both. An ID from
    // outside would replace the selection, as the default Uuid below does.
    m.setSelectedItemID(b);
    EXPECT_EQ(m.selection(), (std::set<Uuid>{a, b})) << "already part of the selection";
    m.setSelectedItemID(b);
    // One notice for the selection and one for the first choice of b; the repeated choice adds
    // none.
    EXPECT_EQ(selectionChanges, 2) << "an equal value notifies nobody";
    m.setSelectedItemID(Uuid());
    EXPECT_EQ(m.selection(), std::set<Uuid>{Uuid()});
    m.setSelectedItemID(std::nullopt);
    EXPECT_TRUE(m.selection().empty());

    // Add a layer, select it together with another, undo the addition.
    auto added = m.collection();
    auto copy = added.scenes.front().items[0];
    copy.id = Uuid::random();
    added.scenes.front().items.push_back(copy);
    m.editCollection(added, {"Add Layer", std::nullopt});
    m.setSelection({a, copy.id});
    m.setSelectedItemID(copy.id);
    // Takes away the copied layer, which was the primary one. The selection keeps what still
    // exists, and a becomes primary.
    m.undo();
    EXPECT_EQ(m.selection(), std::set<Uuid>{a});
    EXPECT_EQ(m.selectedItemID(), a);
}

TEST(AppModelEditing, ObserversHearOnlyRealChangesButEverySettingsAssignment) {
    ModelFixture f;
    AppModel& m = f.start();
    std::vector<ChangeSet> heard;
    auto id = m.addObserver([&](ChangeSet c) { heard.push_back(c); });
    m.setAlertMessage(std::nullopt);
    m.setMixerFocusID(std::nullopt);
    m.setDestinations({});
    EXPECT_TRUE(heard.empty());
    // Settings are the exception: assigning an equal value still notifies and still runs the
    // reaction, which the telemetry count shows.
    m.setSettings(m.settings());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].contains(ModelChange::settings));
    EXPECT_EQ(f.telemetry->settingsReports, 1) << "the reaction runs for an unchanged record too";
    m.removeObserver(id);
    m.setAlertMessage("x");
    EXPECT_EQ(heard.size(), 1u);
}
