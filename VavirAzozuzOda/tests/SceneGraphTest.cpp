#include "VavirAzozuzOda/geometry/SceneGraph.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace divezuz;

namespace {

/// A collection built scene by scene, with helpers that add nested-scene and group layers.
struct Graph {
    SceneCollection collection;

    Uuid addScene(const std::string& name, bool isGroup = false) {
        StudioScene s;
        s.id = Uuid::random();
        s.name = name;
        s.isGroup = isGroup;
        collection.scenes.push_back(s);
        return s.id;
    }

    StudioScene& scene(const Uuid& id) {
        for (auto& s : collection.scenes)
            if (s.id == id) return s;
        throw std::logic_error("no such scene");
    }

    /// A layer in `into` showing `shown` through a new source of `kind`; returns the layer's id.
    Uuid show(const Uuid& shown, const Uuid& into, SourceKind kind = SourceKind::scene) {
        SourceDescriptor source(Uuid::random(), "shows", kind);
        source.sceneID = shown;
        collection.sources.push_back(source);
        SceneItem item(Uuid::random(), source.id, ItemLayout::full(), ItemLayout::full());
        scene(into).items.push_back(item);
        return item.id;
    }

    Uuid addPlainLayer(const Uuid& into) {
        SourceDescriptor source(Uuid::random(), "colour", SourceKind::color);
        collection.sources.push_back(source);
        SceneItem item(Uuid::random(), source.id, ItemLayout::full(), ItemLayout::full());
        scene(into).items.push_back(item);
        return item.id;
    }
};

std::vector<Uuid> ids(const std::vector<StudioScene>& scenes) {
    std::vector<Uuid> result;
    for (const auto& s : scenes)
        result.push_back(s.id);
    return result;
}

} // namespace

TEST(SceneGraph, ReferencedScenesFollowNestedScenesAndGroups) {
    Graph g;
    const Uuid a = g.addScene("A"), b = g.addScene("B"), c = g.addScene("C"), d = g.addScene("D");
    const Uuid group = g.addScene("Group", true);
    g.show(b, a);
    g.show(group, b, SourceKind::group);
    g.show(c, group);
    g.addPlainLayer(c);
    // A source that is neither a scene nor a group does not lead anywhere, even with a scene id.
    g.show(d, c, SourceKind::image);
    // A layer whose source is gone, and a scene source without a scene id.
    g.scene(c).items.push_back(SceneItem(Uuid::random(), Uuid::random(), {}, {}));
    g.collection.sources.push_back(SourceDescriptor(Uuid::random(), "empty", SourceKind::scene));
    g.scene(c).items.push_back(SceneItem(Uuid::random(), g.collection.sources.back().id, {}, {}));

    EXPECT_EQ(SceneGraph::referencedScenes(a, g.collection), (std::unordered_set<Uuid>{b, group, c}));
    EXPECT_EQ(SceneGraph::referencedScenes(c, g.collection), std::unordered_set<Uuid>{});
    EXPECT_EQ(SceneGraph::referencedScenes(Uuid::random(), g.collection), std::unordered_set<Uuid>{});

    // A cycle ends the walk, and the start is in the result only because the cycle leads back to it.
    g.show(a, c);
    EXPECT_EQ(SceneGraph::referencedScenes(a, g.collection), (std::unordered_set<Uuid>{a, b, group, c}));
}

TEST(SceneGraph, FirstSceneAndSourceWinOnDuplicateIdentifiers) {
    Graph g;
    const Uuid a = g.addScene("A"), b = g.addScene("B"), c = g.addScene("C");
    const Uuid layer = g.show(b, a);
    // A later scene with A's identifier that shows C is never consulted.
    SourceDescriptor showsC(Uuid::random(), "C", SourceKind::scene);
    showsC.sceneID = c;
    g.collection.sources.push_back(showsC);
    StudioScene again{a, "A again", {SceneItem(Uuid::random(), showsC.id, {}, {})}, false, {}};
    g.collection.scenes.push_back(again);
    EXPECT_EQ(SceneGraph::referencedScenes(a, g.collection), std::unordered_set<Uuid>{b});

    // A later source with the layer's source identifier, showing C, does not count either.
    SourceDescriptor shadow = *g.collection.source(g.scene(a).items.front().sourceID);
    shadow.sceneID = c;
    g.collection.sources.push_back(shadow);
    EXPECT_EQ(SceneGraph::referencedScenes(a, g.collection), std::unordered_set<Uuid>{b});
    EXPECT_EQ(SceneGraph::scene(layer, g.collection), &g.collection.scenes[0]);
}

TEST(SceneGraph, CyclesAreRefused) {
    Graph g;
    const Uuid a = g.addScene("A"), b = g.addScene("B"), c = g.addScene("C"), other = g.addScene("Other");
    g.show(b, a);
    g.show(c, b);
    EXPECT_TRUE(SceneGraph::wouldCreateCycle(a, a, g.collection));
    EXPECT_TRUE(SceneGraph::wouldCreateCycle(a, c, g.collection)) << "A shows B shows C";
    EXPECT_TRUE(SceneGraph::wouldCreateCycle(b, c, g.collection));
    EXPECT_FALSE(SceneGraph::wouldCreateCycle(c, a, g.collection))
        << "A already shows C; showing it twice is fine";
    EXPECT_FALSE(SceneGraph::wouldCreateCycle(other, a, g.collection));
    EXPECT_FALSE(SceneGraph::wouldCreateCycle(a, other, g.collection));

    // Through a group: C's group shows Other, so Other may not show A.
    const Uuid group = g.addScene("Group", true);
    g.show(group, c, SourceKind::group);
    g.show(other, group);
    EXPECT_TRUE(SceneGraph::wouldCreateCycle(a, other, g.collection));
}

TEST(SceneGraph, NestingHasNoDepthLimitAndStopsOnCycles) {
    // A chain of 2000 scenes, each showing the next: far deeper than any recursion would survive.
    Graph g;
    std::vector<Uuid> chain;
    for (int i = 0; i < 2000; ++i)
        chain.push_back(g.addScene("S" + std::to_string(i)));
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        g.show(chain[i + 1], chain[i]);
    EXPECT_EQ(SceneGraph::referencedScenes(chain.front(), g.collection).size(), chain.size() - 1);
    EXPECT_TRUE(SceneGraph::wouldCreateCycle(chain.front(), chain.back(), g.collection));
    EXPECT_FALSE(SceneGraph::wouldCreateCycle(chain.back(), chain.front(), g.collection));
    EXPECT_EQ(SceneGraph::nestableScenes(chain.back(), g.collection).size(), 0u)
        << "every other scene already shows the last one";
}

TEST(SceneGraph, NestingGuardedByWouldCreateCycleNeverMakesACycle) {
    std::mt19937 random(1234);
    Graph g;
    std::vector<Uuid> scenes;
    for (int i = 0; i < 12; ++i)
        scenes.push_back(g.addScene("S" + std::to_string(i), i % 4 == 3));
    int added = 0;
    for (int attempt = 0; attempt < 400; ++attempt) {
        const Uuid shown = scenes[random() % scenes.size()];
        const Uuid into = scenes[random() % scenes.size()];
        if (SceneGraph::wouldCreateCycle(shown, into, g.collection)) continue;
        g.show(shown, into, g.scene(shown).isGroup ? SourceKind::group : SourceKind::scene);
        ++added;
    }
    EXPECT_GT(added, 20);
    for (const Uuid& s : scenes)
        EXPECT_FALSE(SceneGraph::referencedScenes(s, g.collection).contains(s));
}

TEST(SceneGraph, NestableScenes) {
    Graph g;
    const Uuid a = g.addScene("A"), b = g.addScene("B"), c = g.addScene("C"), d = g.addScene("D");
    const Uuid group = g.addScene("Group", true);
    const Uuid e = g.addScene("E");
    g.show(b, a);
    g.show(group, c, SourceKind::group);
    g.show(b, group);
    g.show(d, b);
    // Into B: not B itself, not A (shows B), not C (shows B through its group), never a group scene.
    EXPECT_EQ(ids(SceneGraph::nestableScenes(b, g.collection)), (std::vector<Uuid>{d, e}));
    // Into D: B shows it, and so do A and C through B.
    EXPECT_EQ(ids(SceneGraph::nestableScenes(d, g.collection)), (std::vector<Uuid>{e}));
    EXPECT_EQ(ids(SceneGraph::nestableScenes(e, g.collection)), (std::vector<Uuid>{a, b, c, d}));
}

TEST(SceneGraph, SceneContainingAndGroupItem) {
    Graph g;
    const Uuid a = g.addScene("A"), b = g.addScene("B");
    const Uuid group = g.addScene("Group", true);
    const Uuid inA = g.addPlainLayer(a);
    const Uuid groupLayer = g.show(group, b, SourceKind::group);
    const Uuid inGroup = g.addPlainLayer(group);

    EXPECT_EQ(SceneGraph::scene(inA, g.collection), &g.scene(a));
    EXPECT_EQ(SceneGraph::scene(inGroup, g.collection), &g.scene(group));
    EXPECT_EQ(SceneGraph::scene(Uuid::random(), g.collection), nullptr);

    const auto found = SceneGraph::groupItem(group, g.collection);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->parent, &g.scene(b));
    EXPECT_EQ(found->item->id, groupLayer);
    EXPECT_FALSE(SceneGraph::groupItem(a, g.collection)) << "no group source shows A";

    // A scene source showing the group is not its group layer.
    g.show(group, a, SourceKind::scene);
    EXPECT_EQ(SceneGraph::groupItem(group, g.collection)->item->id, groupLayer);

    // The group source exists but no layer uses it.
    g.scene(b).items.clear();
    EXPECT_FALSE(SceneGraph::groupItem(group, g.collection));
}
