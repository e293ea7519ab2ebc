/*
 * Runs the model's scene operations on small collections and reads back what they did to the scene
 * list, the program, the preview, the undo label and the telemetry events. A test starts a
 * fixture, opens or keeps a collection, calls the model, then looks scenes up again by id or name.
 * The collection built locally stays useful as a reference after it is opened, because the model
 * keeps its ids: a scene can be found by its old id after a rename. Delayed work runs on the
 * fixture queue's clock, which moves only when a test advances it.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// Listed scenes with the given names, each with one colour layer; the first is on program.
SceneCollection scenes(std::initializer_list<const char*> names) {
    // The list needs at least one name, since front() of an empty vector is undefined. For "A" and
    // "B" the result is two scenes, the sources "A colour" and "B colour", and A on program.
    SceneCollection c;
    for (const char* name : names) {
        auto source = colour(std::string(name) + " colour");
        // The layer refers to its source by id only, so the source itself has to be added to the
        // collection as well.
        c.scenes.push_back(sceneNamed(name, {layerOf(source)}));
        c.sources.push_back(source);
    }
    c.activeSceneID = c.scenes.front().id;
    return c;
}

} // namespace

TEST(AppModelScenes, AddedScenesAreNumberedUniquelyAndShownWhereTheModeSays) {
    ModelFixture f;
    AppModel& m = f.start();
    open(m, scenes({"Scene 1", "Scene 2", "Scene 4"}));
    const Uuid program = m.collection().scenes.front().id;

    // Three scenes are listed, so the next number is 4. That name is taken, and the new scene
    // becomes "Scene 4 2" instead of filling the gap at "Scene 3".
    Uuid added = m.addScene();
    EXPECT_EQ(sceneNamed(m, "Scene 4 2").id, added) << "Scene 4 is taken";
    EXPECT_EQ(m.collection().activeSceneID, added);
    EXPECT_EQ(m.undoLabel(), "Add Scene");
    EXPECT_EQ(f.telemetry->events, (std::vector<std::string>{"added: created"})) << "no switch event";

    m.selectScene(program);
    m.setStudioMode(true);
    EXPECT_EQ(m.collection().previewSceneID, program) << "the preview starts on the program";
    // The spaces and the tab around the name are trimmed. In studio mode the new scene goes to the
    // preview and becomes the one being edited, while the program stays where it was.
    Uuid intro = m.addScene("  Intro\t");
    EXPECT_EQ(sceneNamed(m, "Intro").id, intro);
    EXPECT_EQ(m.collection().previewSceneID, intro);
    EXPECT_EQ(m.collection().activeSceneID, program);
    EXPECT_EQ(m.editingScene()->id, intro);
}

TEST(AppModelScenes, DuplicatesGoRightAfterTheOriginalWithTheirOwnGroups) {
    ModelFixture f;
    AppModel& m = f.start();
    auto c = scenes({"Intro", "Outro"});
    // Intro holds a group of one colour layer.
    auto inner = colour("Inner");
    // A group takes three linked parts: a scene flagged isGroup that holds the content, a source
    // of kind group whose sceneID names that scene, and a layer in Intro that shows the source.
    StudioScene group = sceneNamed("Group 1", {layerOf(inner)});
    group.isGroup = true;
    SourceDescriptor groupSource(Uuid::random(), "Group 1", SourceKind::group);
    groupSource.sceneID = group.id;
    c.scenes[0].items.push_back(layerOf(groupSource));
    c.sources.insert(c.sources.end(), {inner, groupSource});
    c.scenes.push_back(group);
    open(m, c);
    const Uuid intro = c.scenes[0].id;

    // A copy goes directly after its original, so the second copy lands ahead of the first. Each
    // of the two brings its own group scene, which with the original makes three called "Group 1";
    // the third call adds nothing.
    m.duplicateScene(intro);
    m.duplicateScene(intro);
    m.duplicateScene(group.id);
    EXPECT_EQ(sceneNames(m), (std::vector<std::string>{"Intro", "Intro copy 2", "Intro copy", "Outro",
                                                       "Group 1", "Group 1", "Group 1"}))
        << "a group scene is not duplicated on its own";
    EXPECT_EQ(m.undoLabel(), "Duplicate Scene");
    EXPECT_EQ(m.collection().activeSceneID, sceneNamed(m, "Intro copy 2").id);

    const StudioScene& copy = sceneNamed(m, "Intro copy");
    // Item 0 is Intro's colour layer and item 1 the group layer, as that one was appended last.
    const SourceDescriptor* copiedGroup = m.collection().source(copy.items[1].sourceID);
    ASSERT_TRUE(copiedGroup);
    EXPECT_NE(copiedGroup->id, groupSource.id);
    EXPECT_EQ(copy.items[0].sourceID, c.scenes[0].items[0].sourceID) << "other sources are shared";
    const StudioScene* copiedContent = m.collection().scene(copiedGroup->sceneID);
    ASSERT_TRUE(copiedContent);
    EXPECT_NE(copiedContent->id, group.id);
    // Layers are selected by id, so a copied layer that kept its original's id could not be told
    // apart from it in the move below.
    EXPECT_NE(copiedContent->items[0].id, group.items[0].id);

    // Moving a layer inside the copied group leaves the original group alone.
    m.select(copiedContent->items[0].id);
    m.editLayouts("Move", std::nullopt, LayoutTransforms::nudged(100, 0));
    EXPECT_EQ(m.collection().scene(group.id)->items[0].layout(CanvasID::landscape).x, 0);
}

TEST(AppModelScenes, DeletingTheProgramCutsToTheFallbackAndUndoLeavesItThere) {
    ModelFixture f;
    AppModel& m = f.start();
    auto c = scenes({"A", "B", "C"});
    // C shows A through a nested-scene layer.
    SourceDescriptor showsA(Uuid::random(), "A", SourceKind::scene);
    showsA.sceneID = c.scenes[0].id;
    c.scenes[2].items.push_back(layerOf(showsA));
    c.sources.push_back(showsA);
    open(m, c);
    const Uuid a = c.scenes[0].id, b = c.scenes[1].id;

    m.deleteScene(a);
    EXPECT_EQ(sceneNames(m), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(m.collection().activeSceneID, b) << "cut to the first other scene";
    // C began with two layers, its own colour and the one showing A.
    EXPECT_EQ(sceneNamed(m, "C").items.size(), 1u) << "the layer showing A went with it";
    EXPECT_FALSE(m.collection().source(showsA.id));
    EXPECT_FALSE(m.collection().source(c.scenes[0].items[0].sourceID)) << "A's own source is pruned";
    EXPECT_EQ(m.undoLabel(), "Delete Scene");

    // Undo and redo change the list of scenes but leave the program on B, so stepping through the
    // history does not switch what is on program.
    m.undo();
    EXPECT_EQ(sceneNames(m), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(m.collection().activeSceneID, b) << "undo brings the scene back off program";
    m.redo();
    EXPECT_EQ(sceneNames(m), (std::vector<std::string>{"B", "C"}));

    // Of B and C, the first call leaves C alone in the list and the second is refused, so the list
    // does not become empty.
    m.deleteScene(b);
    m.deleteScene(c.scenes[2].id);
    EXPECT_EQ(sceneNames(m), (std::vector<std::string>{"C"})) << "the last listed scene stays";
}

TEST(AppModelScenes, StudioModeChoosesThePreviewAndTheTakeMovesIt) {
    ModelFixture f;
    AppModel& m = f.start();
    auto c = scenes({"A", "B"});
    open(m, c);
    const Uuid a = c.scenes[0].id, b = c.scenes[1].id;

    m.selectScene(b);
    EXPECT_EQ(m.collection().activeSceneID, b);
    EXPECT_FALSE(m.undoLabel()) << "program switches are no undo steps";
    m.selectScene(a);

    m.setStudioMode(true);
    EXPECT_TRUE(m.settings().studioMode);
    EXPECT_EQ(m.collection().previewSceneID, a);
    m.selectScene(b);
    EXPECT_EQ(m.collection().previewSceneID, b);
    EXPECT_EQ(m.collection().activeSceneID, a);
    // This repeats the choice already made, and the second take below finds B on program already.
    // Both must pass without an event.
    m.selectScene(b);
    m.transitionToProgram();
    EXPECT_EQ(m.collection().activeSceneID, b);
    EXPECT_EQ(m.collection().previewSceneID, b) << "the preview stays after a take";
    m.transitionToProgram();
    EXPECT_FALSE(m.undoLabel());
    // In order: B and then A selected outside studio mode, B chosen for the preview, and the first
    // take.
    EXPECT_EQ(f.telemetry->events, (std::vector<std::string>{"switched: direct", "switched: direct",
                                                             "switched: preview", "switched: transition"}))
        << "choosing the preview again and a take of the program scene send nothing";

    m.setStudioMode(false);
    m.transitionToProgram();
    m.selectScene(a);
    EXPECT_EQ(m.collection().activeSceneID, a);
    EXPECT_EQ(m.collection().previewSceneID, b) << "turning studio mode off leaves the preview";
}

TEST(AppModelScenes, TransitionDurationMakesCutsAndFadesAndSliderRunsAreOneStep) {
    ModelFixture f;
    AppModel& m = f.start();
    const TransitionSpec before = m.collection().transitions.current;
    TransitionSpec stinger = before;
    stinger.kind = TransitionKind::stinger;
    stinger.stinger = FileRef("/nowhere/sting.mov");

    struct Row {
        std::int64_t ms;
        TransitionKind kind;
        std::int64_t shown;
    };
    for (const Row& row : {Row{0, TransitionKind::cut, 0}, Row{750, TransitionKind::fade, 750}}) {
        // Both rows begin with a stinger that has a file, so the duration alone has to pick the
        // kind and drop the file: 0 ms gives a cut, 750 ms a fade.
        m.setTransition(stinger);
        m.setTransitionDuration(row.ms);
        EXPECT_EQ(m.collection().transitions.current.kind, row.kind) << row.ms;
        EXPECT_EQ(m.transitionDurationMs(), row.shown);
        EXPECT_FALSE(m.collection().transitions.current.stinger);
    }

    // Leaves a gap after the table's changes and empties the history, so that the run below forms
    // its own step and nothing older is left to undo.
    f.queue.advance(2s);
    m.clearHistory();
    const TransitionSpec start = m.collection().transitions.current;
    // The values go from 110 to 300 ms, 40 ms apart on the queue's clock, so the whole run takes
    // 800 ms. A single undo must then lead back to the value before the first.
    for (int i = 1; i <= 20; ++i) {
        m.setTransitionDuration(100 + i * 10);
        f.queue.advance(40ms);
    }
    EXPECT_EQ(m.undoLabel(), "Change Transition");
    m.undo();
    EXPECT_EQ(m.collection().transitions.current, start);
    EXPECT_FALSE(m.undoLabel()) << "twenty values within a second are one step";
}

TEST(AppModelScenes, RenamingTrimsAndReorderingKeepsGroupsLast) {
    ModelFixture f;
    AppModel& m = f.start();
    auto c = scenes({"A", "B", "C"});
    StudioScene group = sceneNamed("G");
    group.isGroup = true;
    c.scenes.insert(c.scenes.begin() + 1, group);
    open(m, c);

    // Positions count the listed scenes A, B and C without the group, though it sits between A and
    // B in the vector. Moving 0 to 2 puts A in front of the scene now at 2, which gives B, A, C.
    m.moveScenes({0}, 2);
    EXPECT_EQ(sceneNames(m), (std::vector<std::string>{"B", "A", "C", "G"}));
    EXPECT_EQ(m.undoLabel(), "Reorder Scenes");

    // A name of nothing but blanks is ignored and the old one stays.
    m.renameScene(c.scenes[0].id, " \t ");
    EXPECT_EQ(sceneNamed(m, "A").id, c.scenes[0].id);
    // Only spaces and tabs are trimmed. The leading tab and the last space go, then the line break
    // ends the trimming and stays in the name.
    m.renameScene(c.scenes[0].id, "\tOpening\n ");
    EXPECT_EQ(m.collection().scene(c.scenes[0].id)->name, "Opening\n") << "line breaks are no blanks";
    EXPECT_EQ(m.undoLabel(), "Rename Scene");
}
