/*
 * Exercises the two queries of AudioActivity on scene collections built in memory. activeSources
 * gives the sources heard with a program scene, falling back to the collection's active scene when
 * no id is passed; sources lists the audio sources found in one scene whether shown or not.
 * Builder creates sources, scenes and items that refer to one another by id, and the tests compare
 * the resulting sets of ids. Running both queries on the same collection shows where visibility
 * matters and where only structure does.
 */
#include "VavirAzozuzOda/model/AudioActivity.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace divezuz;

namespace {
/// A small collection builder: sources by kind, scenes holding items that point at them.
struct Builder {
    SceneCollection c;

    // The optional scene id is what turns a scene or group source into a reference to that scene;
    // other kinds leave it out.
    Uuid source(SourceKind kind, std::optional<Uuid> scene = std::nullopt) {
        SourceDescriptor d(Uuid::random(), "s", kind);
        d.sceneID = scene;
        c.sources.push_back(d);
        return d.id;
    }
    Uuid scene(bool group = false) {
        StudioScene s;
        s.id = Uuid::random();
        s.isGroup = group;
        c.scenes.push_back(s);
        return s.id;
    }
    // Scenes are looked up by id on each use, because adding a scene may move the vector's
    // elements and leave a kept reference dangling. An unknown id throws, which fails the test.
    StudioScene& at(const Uuid& id) {
        for (auto& s : c.scenes)
            if (s.id == id) return s;
        throw std::runtime_error("no scene");
    }
    // Returns the stored item so that a test can change its layouts. The reference may dangle once
    // another item is added to the same scene.
    SceneItem& add(const Uuid& scene, const Uuid& source) {
        SceneItem item;
        item.id = Uuid::random();
        item.sourceID = source;
        at(scene).items.push_back(item);
        return at(scene).items.back();
    }
    /// A scene source showing `inner`, placed in `outer`.
    SceneItem& nest(const Uuid& outer, const Uuid& inner, SourceKind kind = SourceKind::scene) {
        return add(outer, source(kind, inner));
    }
};

ItemLayout layout(bool visible, double opacity) {
    ItemLayout l = ItemLayout::full();
    l.visible = visible;
    l.opacity = opacity;
    return l;
}
} // namespace

TEST(AudioActivity, AlwaysLiveSourcesAreHeardWithoutAnyScene) {
    Builder b;
    const Uuid mic = b.source(SourceKind::microphone);
    const Uuid system = b.source(SourceKind::systemAudio);
    const Uuid app = b.source(SourceKind::appAudio);
    const Uuid tone = b.source(SourceKind::tone);
    // Neither of these two is expected below: a media file has to be shown by a scene to be heard,
    // and a camera is not an audio kind.
    b.source(SourceKind::mediaFile);
    b.source(SourceKind::camera);
    EXPECT_EQ(AudioActivity::activeSources(b.c, std::nullopt), (std::set<Uuid>{mic, system, app, tone}));
    // The listing covers only what a scene contains, so without a scene even always-live sources
    // are missing from it.
    EXPECT_TRUE(AudioActivity::sources(b.c, std::nullopt).empty());
    const Uuid empty = b.scene();
    EXPECT_TRUE(AudioActivity::sources(b.c, empty).empty()) << "a microphone no scene contains";
}

TEST(AudioActivity, ItemsCountAsShownOnEitherCanvas) {
    struct Case {
        const char* what;
        std::function<void(SceneItem&)> place;
        bool heard;
    };
    // An item is heard if at least one canvas shows it, and a canvas without a layout counts as
    // showing it. Only an explicit hidden or fully faded layout on both canvases silences it.
    for (
        const auto& c : std::vector<Case>{
            {"no layout at all", [](SceneItem& i) { i.layouts.clear(); }, true},
            {"hidden on landscape, visible on vertical",
             [](SceneItem& i) {
                 i.layouts = {{CanvasID::landscape, layout(false, 1)}, {CanvasID::vertical, layout(true, 1)}};
             },
             true},
            {"opacity 0.001 on both",
             [](SceneItem& i) {
                 // Opacity has to be greater than 0.001 to count as shown: exactly 0.001 is
                 // silent, while 0.0011 in the next case is heard.
                 i.layouts = {{CanvasID::landscape, layout(true, 0.001)},
                              {CanvasID::vertical, layout(true, 0.001)}};
             },
             false},
            {"opacity 0.0011 on one",
             [](SceneItem& i) {
                 i.layouts = {{CanvasID::landscape, layout(true, 0.001)},
                              {CanvasID::vertical, layout(true, 0.0011)}};
             },
             true},
            {"hidden on landscape, no vertical layout",
             [](SceneItem& i) {
                 // The vertical canvas has no entry and so counts as visible, which outweighs the
                 // hidden landscape layout.
                 i.layouts = {{CanvasID::landscape, layout(false, 1)}};
             },
             true},
            {"hidden on both",
             [](SceneItem& i) {
                 i.layouts = {{CanvasID::landscape, layout(false, 1)},
                              {CanvasID::vertical, layout(false, 1)}};
             },
             false},
        }) {
        Builder b;
        const Uuid scene = b.scene();
        const Uuid media = b.source(SourceKind::mediaFile);
        // The item is changed after it has been stored, so the layouts land in the collection
        // itself and not in a copy.
        c.place(b.add(scene, media));
        b.c.activeSceneID = scene;
        EXPECT_EQ(AudioActivity::activeSources(b.c, std::nullopt).contains(media), c.heard) << c.what;
        EXPECT_TRUE(AudioActivity::sources(b.c, scene).contains(media)) << c.what << ": listed either way";
    }
}

TEST(AudioActivity, NestedScenesAndGroupsAreFollowedUnlessHidden) {
    Builder b;
    const Uuid program = b.scene(), nested = b.scene(), group = b.scene(true);
    const Uuid media = b.source(SourceKind::mediaFile);
    b.nest(program, nested);
    // Keeping this reference is fine here because the next item goes into the group scene, not
    // into the nested one that holds this item.
    SceneItem& groupItem = b.nest(nested, group, SourceKind::group);
    b.add(group, media);
    EXPECT_EQ(AudioActivity::activeSources(b.c, program), std::set<Uuid>{media});

    // Both canvases must be hidden, as a missing layout would count as shown. The media item
    // itself stays visible; hiding the group item above it is enough to cut off everything below.
    groupItem.layouts = {{CanvasID::landscape, layout(false, 1)}, {CanvasID::vertical, layout(false, 1)}};
    EXPECT_TRUE(AudioActivity::activeSources(b.c, program).empty()) << "behind a hidden group item";
    EXPECT_EQ(AudioActivity::sources(b.c, program), std::set<Uuid>{media});
}

TEST(AudioActivity, CyclesTerminateAndNestingStopsEightLevelsBelowTheTop) {
    Builder b;
    const Uuid loop = b.scene();
    const Uuid own = b.source(SourceKind::browser);
    b.add(loop, own);
    // The scene contains itself. Both queries must end and still report the scene's own source.
    b.nest(loop, loop);
    EXPECT_EQ(AudioActivity::activeSources(b.c, loop), std::set<Uuid>{own});
    EXPECT_EQ(AudioActivity::sources(b.c, loop), std::set<Uuid>{own});

    // As deep as the compositor draws: eight levels below the top scene, and no further.
    Builder deep;
    std::vector<Uuid> chain;
    for (int i = 0; i < 10; ++i)
        chain.push_back(deep.scene());
    // Links ten scenes in a row with nine nested items, so chain[8] lies eight levels below
    // chain[0] and chain[9] lies nine. Only the source in the former may be found.
    for (int i = 0; i + 1 < 10; ++i)
        deep.nest(chain[i], chain[i + 1]);
    const Uuid atLevel8 = deep.source(SourceKind::screen);
    const Uuid atLevel9 = deep.source(SourceKind::screen);
    deep.add(chain[8], atLevel8);
    deep.add(chain[9], atLevel9);
    EXPECT_EQ(AudioActivity::activeSources(deep.c, chain[0]), std::set<Uuid>{atLevel8});
    EXPECT_EQ(AudioActivity::sources(deep.c, chain[0]), std::set<Uuid>{atLevel8});
}

TEST(AudioActivity, OnlyAudioKindsAndResolvableReferencesCount) {
    Builder b;
    const Uuid scene = b.scene();
    // Collects the expected ids while the scene is filled: insert() returns an iterator to the
    // stored id, which goes straight into the new item. The always-live kinds are left out, since
    // they would be active even without an item.
    std::set<Uuid> audio;
    for (SourceKind kind :
         {SourceKind::testPattern, SourceKind::screen, SourceKind::window, SourceKind::application,
          SourceKind::mediaFile, SourceKind::zaduda, SourceKind::browser})
        b.add(scene, *audio.insert(b.source(kind)).first);
    // These kinds carry no audio, so their items must not add anything to the result.
    for (SourceKind kind :
         {SourceKind::camera, SourceKind::color, SourceKind::image, SourceKind::text, SourceKind::slideshow})
        b.add(scene, b.source(kind));
    b.add(scene, Uuid::random());              // an item whose source is missing
    b.nest(scene, Uuid::random());             // a scene source naming no scene
    b.add(scene, b.source(SourceKind::group)); // a group source without a scene
    b.c.activeSceneID = scene;
    EXPECT_EQ(AudioActivity::activeSources(b.c, std::nullopt), audio);
    EXPECT_EQ(AudioActivity::sources(b.c, scene), audio);
    // An unknown program id does not fall back to the active scene. That scene is set and full of
    // audio here, yet the result is empty.
    EXPECT_TRUE(AudioActivity::activeSources(b.c, Uuid::random()).empty()) << "a program id naming no scene";
}
