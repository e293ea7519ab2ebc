/*
 * Checks the in-memory scene model without any JSON: source kinds and their flags, source
 * descriptors, lookups in a collection, repair() and the ready-made layouts. Lookups are tolerant,
 * so an absent or dangling id leads to a fallback scene or a null pointer and a missing canvas
 * entry to full size. The order of scenes matters, because the fallback is the first ordinary one
 * in the list. The tests build their own data and share no state.
 */
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/VerticalTemplate.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(SourceKind, FlagsPerKind) {
    for (auto kind : allSourceKinds)
        EXPECT_EQ(sourceKindFromString(toString(kind)), kind);
    // Parsing is case-sensitive: the capital C alone makes this name unknown.
    EXPECT_FALSE(sourceKindFromString("Camera"));
    EXPECT_FALSE(hasAudio(SourceKind::camera));
    EXPECT_TRUE(requiresPermission(SourceKind::camera));
    EXPECT_FALSE(hasVideo(SourceKind::microphone));
    EXPECT_TRUE(hasAudio(SourceKind::browser));
    EXPECT_FALSE(requiresPermission(SourceKind::browser));
    int sceneBacked = 0, global = 0;
    for (auto kind : allSourceKinds) {
        // The flags are added up as 0 or 1. The totals make a new source kind with either flag
        // fail here until its classification is confirmed.
        sceneBacked += isSceneBacked(kind);
        global += isGlobalAudio(kind);
    }
    EXPECT_EQ(sceneBacked, 2);
    EXPECT_EQ(global, 4);
}

TEST(SourceDescriptor, InitialValuesAndChannelSettings) {
    SourceDescriptor d;
    EXPECT_FALSE(d.text || d.slideshow || d.browser || d.bookmark || d.sceneID);
    EXPECT_FALSE(d.stress || d.avSync || d.loop || d.captureAudio);
    // 63 is binary 111111, so a new descriptor has the six lowest track bits set.
    EXPECT_EQ(d.tracks.rawValue, 63);

    for (auto kind : allSourceKinds) {
        SourceDescriptor s(Uuid::random(), "s", kind);
        s.gainDB = -6;
        s.tracks = TrackMask(5);
        s.monitoring = MonitoringMode::monitorOnly;
        auto ch = s.channelSettings();
        // Only the kind decides whether a channel is global; gain, tracks and monitoring are
        // carried over unchanged. These four kinds match the total of isGlobalAudio() in the test
        // above.
        bool expected = kind == SourceKind::systemAudio || kind == SourceKind::microphone ||
                        kind == SourceKind::appAudio || kind == SourceKind::tone;
        EXPECT_EQ(ch.global, expected) << toString(kind);
        EXPECT_EQ(ch.gainDB, -6);
        EXPECT_EQ(ch.tracks.rawValue, 5);
        EXPECT_EQ(ch.monitoring, MonitoringMode::monitorOnly);
    }
}

TEST(SourceDescriptor, FileRefAndActiveFilters) {
    SourceDescriptor d(Uuid::random(), "clip", SourceKind::mediaFile);
    d.bookmark = Bytes{1, 2};
    EXPECT_FALSE(d.fileRef()) << "a bookmark without a path is not reported";
    d.setFileRef(FileRef("/v/clip.mov", Bytes{9}));
    EXPECT_EQ(d.path, "/v/clip.mov");
    EXPECT_EQ(d.fileRef(), FileRef("/v/clip.mov", Bytes{9}));
    // A reference without a bookmark must also clear the old one, otherwise the bookmark for
    // clip.mov would stay beside the path of other.mov.
    d.setFileRef(FileRef("/v/other.mov"));
    EXPECT_FALSE(d.bookmark);
    d.setFileRef(std::nullopt);
    EXPECT_FALSE(d.path || d.bookmark);

    // Filters are still unset here, and activeFilters() gives an empty list, so callers need no
    // separate check for that.
    EXPECT_TRUE(d.activeFilters().empty());
    FilterSpec a(FilterKind::blur), b(FilterKind::sharpen), c(FilterKind::scroll);
    // Only the middle filter is switched off, which shows that the remaining ones keep their
    // order.
    b.enabled = false;
    d.filters = std::vector<FilterSpec>{a, b, c};
    auto active = d.activeFilters();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0], a);
    EXPECT_EQ(active[1], c);

    SourceDescriptor colour(Uuid::random(), "c", SourceKind::color), stressed = colour;
    stressed.stress = true;
    EXPECT_NE(colour, stressed) << "fields the kind does not use still count";
}

TEST(SceneCollection, LookupsPreferOrdinaryScenesOverGroups) {
    Uuid shared = Uuid::random(), groupOnly = Uuid::random();
    SceneCollection c;
    // The group with the shared id comes before the ordinary scene, so a search that took the
    // first match would return "Group". Both groups also stand ahead of the ordinary scenes, which
    // tests the fallback of activeScene().
    c.scenes = {{shared, "Group", {}, true, {}},
                {groupOnly, "Only group", {}, true, {}},
                {shared, "Ordinary", {}, false, {}},
                {Uuid::random(), "Second", {}, false, {}}};
    EXPECT_EQ(c.scene(shared)->name, "Ordinary");
    EXPECT_EQ(c.scene(groupOnly)->name, "Only group");
    EXPECT_EQ(c.scene(std::nullopt), nullptr);
    EXPECT_EQ(c.scene(Uuid::random()), nullptr);
    ASSERT_EQ(c.visibleScenes().size(), 2u);
    EXPECT_EQ(c.visibleScenes()[1]->name, "Second");

    EXPECT_EQ(c.activeScene()->name, "Ordinary") << "first ordinary scene without an active id";
    // Groups are skipped only in the fallback; an id that names a group directly is honoured.
    c.activeSceneID = groupOnly;
    EXPECT_EQ(c.activeScene()->name, "Only group");
    EXPECT_EQ(c.previewScene(), c.activeScene());
    c.previewSceneID = c.scenes[3].id;
    EXPECT_EQ(c.previewScene()->name, "Second");
    c.activeSceneID = Uuid::random();
    EXPECT_EQ(c.activeScene()->name, "Ordinary") << "a dangling id falls back";

    // A collection built directly has no scenes until repair() runs, so both lookups can return
    // null.
    SceneCollection empty;
    EXPECT_EQ(empty.activeScene(), nullptr);
    EXPECT_EQ(empty.previewScene(), nullptr);

    SceneItem item(Uuid::random(), Uuid::random(), ItemLayout::fitted(), ItemLayout::hidden());
    // The vertical layout was hidden, and once its entry is erased the item fills that canvas.
    // Removing an entry therefore shows an item instead of hiding it.
    item.layouts.erase(CanvasID::vertical);
    EXPECT_EQ(item.layout(CanvasID::vertical), ItemLayout::full());
    EXPECT_EQ(item.layout(CanvasID::landscape), ItemLayout::fitted());
    StudioScene group{Uuid::random(), "g", {}, true, {{CanvasID::vertical, {0.1, 0.2, 0.3, 0.4}}}};
    EXPECT_EQ(group.bounds(CanvasID::landscape), NormRect::full());
    EXPECT_EQ(group.bounds(CanvasID::vertical), (NormRect{0.1, 0.2, 0.3, 0.4}));
}

TEST(SceneCollection, RepairInsertsSceneOneOnlyWhenNoOrdinarySceneExists) {
    SceneCollection c;
    c.scenes = {{Uuid::random(), "G", {}, true, {}}};
    c.repair();
    ASSERT_EQ(c.scenes.size(), 2u);
    EXPECT_EQ(c.scenes[0].name, "Scene 1");
    EXPECT_FALSE(c.scenes[0].isGroup);
    EXPECT_EQ(c.activeScene(), &c.scenes[0]);
    // A second repair changes nothing, because the inserted scene already counts as an ordinary
    // one.
    c.repair();
    EXPECT_EQ(c.scenes.size(), 2u);
}

TEST(SceneCollection, TestSignal) {
    auto a = SceneCollection::testSignal(true), b = SceneCollection::testSignal(false);
    ASSERT_EQ(a.sources.size(), 3u);
    EXPECT_EQ(a.sources[0].kind, SourceKind::testPattern);
    EXPECT_EQ(a.sources[0].avSync, true);
    EXPECT_EQ(b.sources[0].avSync, false);
    EXPECT_EQ(a.sources[1].colorHex, "#FF00FF");
    ASSERT_TRUE(a.sources[2].text);
    EXPECT_EQ(a.sources[2].text->text, "Divezuz test signal");
    EXPECT_EQ(a.sources[2].text->fontSize, 54);
    EXPECT_EQ(a.sources[2].text->backgroundHex, "#00000099");
    EXPECT_FALSE(a.sources[2].text->shadow);

    ASSERT_EQ(a.scenes.size(), 1u);
    const auto& scene = a.scenes[0];
    EXPECT_EQ(scene.name, "Test");
    EXPECT_EQ(a.activeSceneID, scene.id);
    EXPECT_FALSE(a.previewSceneID);
    ASSERT_EQ(scene.items.size(), 3u);
    EXPECT_EQ(scene.items[0].sourceID, a.sources[0].id);
    EXPECT_EQ(scene.items[0].layout(CanvasID::vertical), ItemLayout::full());
    EXPECT_EQ(scene.items[2].sourceID, a.sources[2].id);
    auto marker = scene.items[1];
    // Square in pixels on both canvases.
    EXPECT_NEAR(marker.layout(CanvasID::landscape).width * 1920,
                marker.layout(CanvasID::landscape).height * 1080, 1e-9);
    // Widths and heights are fractions of the canvas, so a square needs different fractions on
    // each canvas. The tolerance absorbs rounding in those divisions.
    EXPECT_NEAR(marker.layout(CanvasID::vertical).width * 1080,
                marker.layout(CanvasID::vertical).height * 1920, 1e-9);
    EXPECT_EQ(scene.items[2].layout(CanvasID::vertical).fit, BoundsType::fit);
    EXPECT_EQ(a.transitions.quick, TransitionSettings::defaultQuick());
    // Ids are new on each call, so two test signals are not equal even with the same argument.
    EXPECT_NE(a.sources[0].id, b.sources[0].id);
}

TEST(VerticalTemplate, Layouts) {
    for (auto t : allVerticalTemplates)
        EXPECT_EQ(verticalTemplateFromString(toString(t)), t);
    EXPECT_EQ(displayName(VerticalTemplate::centerCrop), "Centre crop");
    EXPECT_EQ(layout(VerticalTemplate::centerCrop), ItemLayout::full());
    EXPECT_EQ(layout(VerticalTemplate::fitWithBars), ItemLayout::fitted());
    EXPECT_EQ(layout(VerticalTemplate::bottomHalf), ItemLayout::bottomHalf());
    auto pip = layout(VerticalTemplate::pipBottomRight);
    // The numbers describe a 16:9 box on a 1080 by 1920 canvas. The width is 0.42 * 1080 = 453.6
    // pixels and the height 0.132890625 * 1920 = 255.15, which is 453.6 * 9 / 16. The right margin
    // is 0.03 * 1080 = 32.4 pixels, and the bottom margin, 0.016875 * 1920, is the same.
    EXPECT_NEAR(pip.x, 0.55, 1e-12);
    EXPECT_NEAR(pip.y, 0.850234375, 1e-12);
    EXPECT_NEAR(pip.width, 0.42, 1e-12);
    EXPECT_NEAR(pip.height, 0.132890625, 1e-12);
    EXPECT_EQ(pip.cornerRadius, 0.08);
}
