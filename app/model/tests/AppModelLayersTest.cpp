/*
 * Checks how the app model adds, selects, removes, groups, orders, duplicates, shows and locks
 * layers, and how it edits the sources behind them. Most tests open a small collection with known
 * layer and source IDs, act through the model and compare layer names, selection and undo label. A
 * layer refers to its source by ID, and a source may in turn refer to a scene, so removing a layer
 * can also prune sources and group scenes that nothing else uses.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// One scene "Main" holding layers A, B, C (back to front), each with a colour source of its name.
struct Layers {
    // The three ID fields allow a test to name a layer or source after the collection has been
    // handed to the model. layers[i] and sources[i] belong to the same name.
    SceneCollection collection;
    Uuid scene;
    std::vector<Uuid> layers;
    std::vector<Uuid> sources;

    // An empty list gives a scene without layers or sources, for tests that count what they add.
    explicit Layers(std::initializer_list<const char*> names = {"A", "B", "C"}) {
        StudioScene main = sceneNamed("Main");
        for (const char* name : names) {
            auto source = colour(name);
            auto layer = layerOf(source);
            layers.push_back(layer.id);
            sources.push_back(source.id);
            main.items.push_back(layer);
            collection.sources.push_back(source);
        }
        scene = main.id;
        // The scene is copied in, so its layers have to be complete by now.
        collection.scenes.push_back(main);
        collection.activeSceneID = scene;
    }
};

// Lists the names in stored order, back to front, with "?" for a layer whose source is gone. The
// scene must exist, as the pointer to it is used unchecked.
std::vector<std::string> layerNames(const AppModel& m, const Uuid& scene) {
    std::vector<std::string> names;
    for (const auto& item : m.collection().scene(scene)->items) {
        const auto* source = m.collection().source(item.sourceID);
        names.push_back(source ? source->name : "?");
    }
    return names;
}

/// Groups the first two layers of a fresh "A, B, C" scene and returns the group layer.
Uuid groupFirstTwo(AppModel& m, const Layers& l) {
    // Grouping leaves the new group layer as the selected item, and that is how its ID is found.
    m.setSelection({l.layers[0], l.layers[1]});
    m.groupSelection();
    return *m.selectedItemID();
}

} // namespace

TEST(AppModelLayers, AddingSourcesMakesLayersOnTheEditingSceneButNotForAudioInputs) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l({});
    open(m, l.collection);

    auto camera =
        m.addSource(SourceDescriptor(Uuid::random(), "Camera", SourceKind::camera), ItemLayout::full());
    ASSERT_TRUE(camera);
    EXPECT_EQ(m.undoLabel(), "Add Camera");
    EXPECT_EQ(m.collection().scene(l.scene)->items.back().id, *camera) << "on top";
    EXPECT_EQ(m.selection(), std::set<Uuid>{*camera});
    EXPECT_EQ(m.selectedItemID(), camera);

    auto mic =
        m.addSource(SourceDescriptor(Uuid::random(), "Mic", SourceKind::microphone), ItemLayout::full());
    // An audio input gets no layer, so no layer ID comes back although the source itself was
    // added.
    EXPECT_FALSE(mic);
    EXPECT_EQ(m.undoLabel(), "Add Microphone");
    EXPECT_EQ(m.collection().sources.size(), 2u);
    EXPECT_EQ(m.collection().scene(l.scene)->items.size(), 1u);
    EXPECT_EQ(m.selectedItemID(), camera) << "the selection stays";

    // In studio mode the preview scene is the one edited.
    Uuid other = m.addScene("Other");
    // The first scene is made the program before studio mode starts. After that, selectScene moves
    // only the preview.
    m.selectScene(l.scene);
    m.setStudioMode(true);
    m.selectScene(other);
    auto onPreview = m.addSource(colour("Logo"), ItemLayout::full());
    EXPECT_EQ(m.collection().scene(other)->items.size(), 1u);
    EXPECT_EQ(m.collection().scene(l.scene)->items.size(), 1u);
    // Index 1 is the added scene, which confirms that the layer is on the preview and not on the
    // program at index 0.
    EXPECT_EQ(m.indexPath(*onPreview)->scene, 1u);
}

TEST(AppModelLayers, ASceneCannotShowASceneThatShowsIt) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    StudioScene b = sceneNamed("Backdrop");
    StudioScene c = sceneNamed("Corner");
    // Backdrop shows Corner, which shows Main.
    SourceDescriptor showsCorner(Uuid::random(), "Corner", SourceKind::scene);
    showsCorner.sceneID = c.id;
    SourceDescriptor showsMain(Uuid::random(), "Main", SourceKind::scene);
    showsMain.sceneID = l.scene;
    b.items.push_back(layerOf(showsCorner));
    c.items.push_back(layerOf(showsMain));
    l.collection.scenes.insert(l.collection.scenes.end(), {b, c});
    l.collection.sources.insert(l.collection.sources.end(), {showsCorner, showsMain});
    open(m, l.collection);

    const auto before = m.collection();
    // Adding Backdrop to Main would close the loop Main, Backdrop, Corner, Main. Main is not shown
    // by Backdrop directly, so the check has to follow the nested scenes.
    EXPECT_FALSE(m.addSceneSource(b.id));
    EXPECT_EQ(m.alertMessage(), "\u201CBackdrop\u201D already shows this scene, so it can't be added here (a "
                                "scene can't contain itself).");
    EXPECT_EQ(m.collection(), before);
    EXPECT_FALSE(m.undoLabel());

    m.selectScene(c.id);
    // Taking Main out of Corner breaks the loop, so the same addition succeeds afterwards.
    m.removeItems({c.items[0].id});
    m.selectScene(l.scene);
    auto shown = m.addSceneSource(b.id);
    ASSERT_TRUE(shown);
    EXPECT_EQ(m.undoLabel(), "Add Scene");
    EXPECT_EQ(m.collection().source(m.item(shown)->sourceID)->sceneID, b.id);

    // Removing the nested-scene layer removes its source but never the scene it showed.
    m.removeItems({*shown});
    EXPECT_TRUE(m.collection().scene(b.id));
}

TEST(AppModelLayers, ModifierClicksToggleLayersInTheSelection) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    open(m, l.collection);
    const Uuid a = l.layers[0], b = l.layers[1], c = l.layers[2];

    m.select(a);
    // With true the click toggles this layer within the selection; without it, as on the line
    // above, the layer becomes the whole selection.
    m.select(b, true);
    m.select(c, true);
    EXPECT_EQ(m.selection(), (std::set<Uuid>{a, b, c}));
    EXPECT_EQ(m.selectedItemID(), c);
    m.select(c, true);
    EXPECT_EQ(m.selection(), (std::set<Uuid>{a, b}));
    ASSERT_TRUE(m.selectedItemID());
    // The primary layer was the one toggled off, so another selected layer has to take its place.
    // Either of the two is accepted.
    EXPECT_TRUE(*m.selectedItemID() == a || *m.selectedItemID() == b);
    m.select(a, true);
    m.select(b, true);
    EXPECT_TRUE(m.selection().empty());
    EXPECT_FALSE(m.selectedItemID());
    m.select(b);
    m.select(std::nullopt);
    EXPECT_TRUE(m.selection().empty());
    EXPECT_FALSE(m.undoLabel()) << "selection is no edit";
}

TEST(AppModelLayers, RemovingLayersPrunesWhatNothingUsesAndEmptiesASelectionOfThePrimary) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    // A second layer on A's source.
    auto twin = layerOf(l.collection.sources[0]);
    l.collection.scenes[0].items.push_back(twin);
    auto mic = SourceDescriptor(Uuid::random(), "Mic", SourceKind::microphone);
    l.collection.sources.push_back(mic);
    open(m, l.collection);

    // A's source is shared with the twin, so it may go only when the second of the two layers is
    // removed.
    m.removeItems({l.layers[0]});
    EXPECT_TRUE(m.collection().source(l.sources[0])) << "the twin still shows it";
    EXPECT_EQ(m.undoLabel(), "Remove Layer");
    // One of the two IDs matches no layer. It is skipped, but the label is still plural because
    // two were passed.
    m.removeItems({twin.id, Uuid::random()});
    EXPECT_FALSE(m.collection().source(l.sources[0]));
    EXPECT_TRUE(m.collection().source(mic.id)) << "audio inputs are never pruned";
    EXPECT_EQ(m.undoLabel(), "Remove Layers") << "counted over what was asked";

    m.setSelection({l.layers[1], l.layers[2]});
    m.setSelectedItemID(l.layers[1]);
    // B is the primary layer and C is selected beside it. Removing the primary clears the whole
    // selection, although C still exists.
    m.removeItems({l.layers[1]});
    EXPECT_TRUE(m.selection().empty()) << "the primary went, so nothing stays selected";

    const auto before = m.collection();
    // The selection is empty and the ID below is unknown, so neither call may change the
    // collection.
    m.removeSelection();
    m.removeItems({Uuid::random()});
    EXPECT_EQ(m.collection(), before);
    m.removeAudioInput(mic.id);
    EXPECT_FALSE(m.collection().source(mic.id));
    EXPECT_EQ(m.undoLabel(), "Remove Audio Input");
}

TEST(AppModelLayers, RemovingAGroupLayerPrunesItsSceneAndWhatOnlyItUsed) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    open(m, l.collection);
    Uuid group = groupFirstTwo(m, l);
    // Read before the removal, since afterwards no group layer is left to lead to the content
    // scene.
    const Uuid content = *m.collection().source(m.item(group)->sourceID)->sceneID;

    // The group is still selected from its creation. Four sources, A, B, C and the group's own,
    // shrink to that of C alone.
    m.removeSelection();
    EXPECT_EQ(layerNames(m, l.scene), (std::vector<std::string>{"C"}));
    EXPECT_FALSE(m.collection().scene(content));
    EXPECT_EQ(m.collection().sources.size(), 1u) << "group source and the sources of A and B went";
}

TEST(AppModelLayers, RemovingALayerOfAGroupRefitsItOnBothCanvasesWithoutMovingTheRest) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l({});
    auto left = colour("Left"), right = colour("Right");
    ItemLayout leftBox, rightBox;
    leftBox.width = rightBox.width = 0.25;
    leftBox.height = rightBox.height = 0.25;
    // The right box covers 0.5 to 0.75 in both directions, so once the left one is gone the group
    // has to start at 0.5 and be 0.25 wide.
    rightBox.x = 0.5;
    rightBox.y = 0.5;
    auto leftLayer = layerOf(left, leftBox), rightLayer = layerOf(right, rightBox);
    l.collection.scenes[0].items = {leftLayer, rightLayer};
    l.collection.sources = {left, right};
    open(m, l.collection);
    m.setSelection({leftLayer.id, rightLayer.id});
    m.groupSelection();
    const Uuid group = *m.selectedItemID();
    EXPECT_EQ(m.undoLabel(), "Group Layers");
    // A copy of the group layer, as the removal changes the one in the model.
    const auto before = *m.item(group);

    // This layer sits in the group's content scene, not on the scene being edited, and is still
    // found by its ID.
    m.removeItems({leftLayer.id});
    const auto after = *m.item(group);
    for (CanvasID canvas : allCanvasIDs) {
        // The group now covers only the right layer, which stays where it was.
        EXPECT_NEAR(after.layout(canvas).x, 0.5, 1e-9) << toString(canvas);
        EXPECT_NEAR(after.layout(canvas).width, 0.25, 1e-9);
        // A group that kept its old bounds, which also covered the left layer, would fail here.
        EXPECT_NE(after.layout(canvas), before.layout(canvas));
    }
}

TEST(AppModelLayers, LayerOrderMovesClampAndReorder) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    open(m, l.collection);
    const Uuid a = l.layers[0], c = l.layers[2];

    // C is in front and A at the back, so this and the next two calls ask for moves past an end
    // and must record no step.
    m.moveItem(c, 1);
    m.moveItem(a, -1);
    m.moveItemToEdge(c, true);
    EXPECT_FALSE(m.undoLabel()) << "already at that end";
    // Five places forward is more than the two there are, so the move stops at the front.
    m.moveItem(a, 5);
    EXPECT_EQ(layerNames(m, l.scene), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(m.undoLabel(), "Bring Forward");
    m.moveItemToEdge(a, false);
    EXPECT_EQ(layerNames(m, l.scene), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(m.undoLabel(), "Send to Back");

    // The list shows C, B, A; moving its first row to offset 2 shows B, C, A.
    m.moveItems({0}, 2, l.scene);
    // The list runs front to back and the store back to front, so the row order B, C, A is stored
    // as A, C, B.
    EXPECT_EQ(layerNames(m, l.scene), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(m.undoLabel(), "Reorder Layers");
}

TEST(AppModelLayers, DuplicatesSitJustInFrontMovedAndCopyTheirSources) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    // B has a landscape layout only.
    l.collection.scenes[0].items[1].layouts.erase(CanvasID::vertical);
    open(m, l.collection);
    const Uuid a = l.layers[0], b = l.layers[1];

    m.duplicateSelection();
    EXPECT_FALSE(m.undoLabel()) << "nothing selected";

    m.setSelection({a, b});
    m.duplicateSelection();
    EXPECT_EQ(m.undoLabel(), "Duplicate Layers");
    EXPECT_EQ(layerNames(m, l.scene), (std::vector<std::string>{"A", "A copy", "B", "B copy", "C"}));
    const auto& items = m.collection().scene(l.scene)->items;
    // The copies sit at indexes 1 and 3, just after their originals, and take over the selection
    // from them.
    EXPECT_EQ(m.selection(), (std::set<Uuid>{items[1].id, items[3].id}));
    for (CanvasID canvas : allCanvasIDs)
        EXPECT_EQ(items[1].layout(canvas).x, 0.02) << toString(canvas);
    EXPECT_EQ(items[3].layouts.size(), 1u) << "only the landscape layout is there to move";
    EXPECT_EQ(items[3].layout(CanvasID::landscape).y, 0.02);
    // The copy has its own source, so a change to the copied source does not reach the original.
    EXPECT_NE(items[1].sourceID, items[0].sourceID);

    // A group and a layer: only the layer is copied, and its copy becomes the selection.
    Uuid group = groupFirstTwo(m, l);
    // Two layers are asked for, which makes the label plural, although the group is passed over
    // and only C is copied.
    m.setSelection({group, l.layers[2]});
    m.duplicateSelection();
    EXPECT_EQ(m.undoLabel(), "Duplicate Layers");
    EXPECT_EQ(m.selection().size(), 1u);
    EXPECT_EQ(m.collection().source(m.item(m.selectedItemID())->sourceID)->name, "C copy");
}

TEST(AppModelLayers, VisibilityAndLock) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    auto& items = l.collection.scenes[0].items;
    items[0].layouts[CanvasID::landscape].visible = false;
    items[1].layouts.erase(CanvasID::vertical);
    open(m, l.collection);
    // Reads the layer from the model at each call, so the checks see the state after the latest
    // toggle.
    auto layout = [&](std::size_t i, CanvasID canvas) { return m.item(l.layers[i])->layout(canvas); };

    // The layer starts hidden on landscape and shown on vertical. Without a canvas the toggle
    // shows it on both and does not flip each one.
    m.toggleItemVisible(l.layers[0]);
    EXPECT_EQ(m.undoLabel(), "Show Layer");
    EXPECT_TRUE(layout(0, CanvasID::landscape).visible);
    EXPECT_TRUE(layout(0, CanvasID::vertical).visible);
    // With a canvas given, only that layout changes.
    m.toggleItemVisible(l.layers[0], CanvasID::vertical);
    EXPECT_EQ(m.undoLabel(), "Hide Layer");
    EXPECT_TRUE(layout(0, CanvasID::landscape).visible);
    EXPECT_FALSE(layout(0, CanvasID::vertical).visible);

    // This layer has no vertical layout, and hiding it has to store one: full size and not
    // visible.
    m.setItemVisible(l.layers[1], false);
    ItemLayout hiddenFull = ItemLayout::full();
    hiddenFull.visible = false;
    EXPECT_EQ(m.item(l.layers[1])->layouts.at(CanvasID::vertical), hiddenFull);

    m.toggleLock(l.layers[2]);
    EXPECT_TRUE(m.item(l.layers[2])->locked);
    EXPECT_EQ(m.undoLabel(), "Lock Layer");
    m.toggleLock(l.layers[2]);
    EXPECT_EQ(m.undoLabel(), "Unlock Layer");
}

TEST(AppModelLayers, SourceEditsTrimMergeAndSkipWhatChangesNothing) {
    ModelFixture f;
    AppModel& m = f.start();
    Layers l;
    open(m, l.collection);
    const Uuid a = l.sources[0];
    auto name = [&] { return m.collection().source(a)->name; };

    // Nothing is left of this name after trimming, so the rename is ignored.
    m.renameSource(a, "   ");
    EXPECT_EQ(name(), "A");
    // Only the ends are trimmed: the spaces and the tab go here, while the newline inside the next
    // name is kept.
    m.renameSource(a, "  Logo\t");
    m.renameSource(a, "Logo\nwide");
    EXPECT_EQ(name(), "Logo\nwide");
    EXPECT_EQ(m.undoLabel(), "Rename Source");
    m.undo();
    EXPECT_EQ(name(), "A") << "renames in a row are one step";

    m.clearHistory();
    // Passes the source back unchanged, which must record no step even though a label is given.
    m.updateSource(*m.collection().source(a), "Change Source");
    EXPECT_FALSE(m.undoLabel());
    auto louder = *m.collection().source(a);
    louder.gainDB = -3;
    m.updateSource(louder, "Change Volume");
    EXPECT_EQ(m.undoLabel(), "Change Volume");

    m.updateSourceFilters(a, {FilterSpec(FilterKind::sharpen)}, "Add Filter");
    EXPECT_TRUE(m.collection().source(a)->filters);
    m.updateSourceFilters(a, {}, "Remove Filter");
    // louder was taken before the filter was added, so its filter list is unset. Equality holds
    // only if removing the last filter unsets the list again instead of storing an empty one.
    auto unfiltered = louder;
    EXPECT_EQ(*m.collection().source(a), unfiltered) << "an empty list is stored as none";
}
