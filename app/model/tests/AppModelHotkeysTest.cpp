/*
 * Checks what hotkey presses and releases do to the app model, and which targets and menu
 * shortcuts it offers for them. Tests open a collection made for the purpose, send actions through
 * performHotkey and hotkeyReleased, and read the held sources, the collection or the recorded
 * telemetry. Release delays and the limit on usage reports run on the fixture's queue, so a test
 * has to advance it for them to pass.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

// Unwraps the result of make without a check, so the kind and target passed here must be a pair
// that make accepts.
HotkeyAction action(HotkeyKind kind, std::optional<Uuid> target = std::nullopt) {
    return *HotkeyAction::make(kind, target);
}

/// A studio with one microphone whose push-to-talk waits `delayMs` after a release.
struct PushToTalk {
    // Must be declared before m, since members are initialised in this order and m is bound to
    // what f.start() returns.
    ModelFixture f;
    AppModel& m = f.start();
    Uuid mic;

    explicit PushToTalk(double delayMs) {
        SourceDescriptor source(Uuid::random(), "Mic", SourceKind::microphone);
        source.push.pushToTalk = true;
        source.push.releaseDelayMs = delayMs;
        mic = source.id;
        // The microphone is added to a copy of the started collection, which is then opened in its
        // place.
        auto c = m.collection();
        c.sources.push_back(source);
        open(m, c);
    }
    // The model keeps push-to-talk and push-to-mute keys in the same held set, so this serves the
    // tests of both.
    bool held() const { return m.pushHeld().contains(mic); }
    void press() { m.performHotkey(action(HotkeyKind::pushToTalk, mic)); }
    void release() { m.hotkeyReleased(action(HotkeyKind::pushToTalk, mic)); }
};

} // namespace

TEST(AppModelHotkeys, PushToTalkWaitsWholeMillisecondsAfterARelease) {
    // The fraction is cut off, not rounded: the source is still held after 249 ms and let go at
    // 250, where rounding would give 251.
    PushToTalk p(250.9);
    p.press();
    EXPECT_TRUE(p.held());
    p.release();
    p.f.queue.advance(249ms);
    EXPECT_TRUE(p.held());
    p.f.queue.advance(1ms);
    EXPECT_FALSE(p.held()) << "250.9 ms wait 250 ms";

    // A press within the delay keeps it open; only the release after it counts.
    p.press();
    p.release();
    p.f.queue.advance(100ms);
    p.press();
    // Well past the 250 ms that the first release had started. Still being held shows that the
    // second press cancelled it.
    p.f.queue.advance(500ms);
    EXPECT_TRUE(p.held());
    p.release();
    p.f.queue.advance(249ms);
    EXPECT_TRUE(p.held());
    p.f.queue.advance(1ms);
    EXPECT_FALSE(p.held());
}

TEST(AppModelHotkeys, ReleasesWithoutADelayOrWithoutTheSourceAreImmediate) {
    PushToTalk noDelay(0);
    noDelay.press();
    noDelay.release();
    EXPECT_FALSE(noDelay.held());

    PushToTalk deleted(250);
    deleted.press();
    // The source goes between press and release, so the release finds no delay to apply and must
    // still clear the held state.
    deleted.m.removeAudioInput(deleted.mic);
    deleted.release();
    EXPECT_FALSE(deleted.held()) << "a deleted source has no delay";

    PushToTalk mute(250);
    // This source has a 250 ms delay as well, which push-to-mute must ignore.
    mute.m.performHotkey(action(HotkeyKind::pushToMute, mute.mic));
    EXPECT_TRUE(mute.held());
    mute.m.hotkeyReleased(action(HotkeyKind::pushToMute, mute.mic));
    EXPECT_FALSE(mute.held()) << "push-to-mute never waits";
}

TEST(AppModelHotkeys, HeldKeysReachUsageStatisticsOncePerMinute) {
    // Without a delay a release ends the hold at once, so each of the ten rounds is a press of its
    // own.
    PushToTalk p(0);
    for (int i = 0; i < 10; ++i) {
        p.press();
        p.release();
        p.f.queue.advance(1s);
    }
    const Uuid scene = p.m.collection().scenes.front().id;
    for (int i = 0; i < 10; ++i)
        p.m.performHotkey(action(HotkeyKind::switchScene, scene));
    // The ten push-to-talk presses fell within the first ten seconds and count once; the press
    // after this wait is more than a minute later and counts again, giving 2. The ten scene
    // switches happened at one moment and are still reported one by one.
    p.f.queue.advance(60s);
    p.press();
    EXPECT_EQ(std::ranges::count(p.f.telemetry->hotkeys, HotkeyKind::pushToTalk), 2);
    EXPECT_EQ(std::ranges::count(p.f.telemetry->hotkeys, HotkeyKind::switchScene), 10);
}

TEST(AppModelHotkeys, LayerAndMuteKeysAreSavedButNoUndoSteps) {
    ModelFixture f;
    AppModel& m = f.start();
    auto c = m.collection();
    auto& layer = c.scenes.front().items.front();
    // Makes the two canvases differ. Flipping each on its own would show the vertical one, but the
    // toggle has to hide the layer on both.
    layer.layouts[CanvasID::vertical].visible = false;
    SourceDescriptor mic(Uuid::random(), "Mic", SourceKind::microphone);
    mic.muted = true;
    c.sources.push_back(mic);
    open(m, c);
    auto syncs = f.hotkeys->syncs.size();

    m.performHotkey(action(HotkeyKind::toggleLayer, layer.id));
    EXPECT_FALSE(m.item(layer.id)->layout(CanvasID::landscape).visible);
    EXPECT_FALSE(m.item(layer.id)->layout(CanvasID::vertical).visible);
    m.performHotkey(action(HotkeyKind::showLayer, layer.id));
    EXPECT_TRUE(m.item(layer.id)->layout(CanvasID::vertical).visible);

    const auto before = m.collection();
    // None of these three has an effect: the source is muted already, and the random IDs match no
    // source and no scene.
    m.performHotkey(action(HotkeyKind::mute, mic.id));
    m.performHotkey(action(HotkeyKind::toggleMute, Uuid::random()));
    m.performHotkey(action(HotkeyKind::switchScene, Uuid::random()));
    EXPECT_EQ(m.collection(), before) << "already muted; unknown targets";
    m.performHotkey(action(HotkeyKind::toggleMute, mic.id));
    EXPECT_FALSE(m.collection().source(mic.id)->muted);
    EXPECT_FALSE(m.undoLabel());
    // Hotkey changes record no undo step but are still saved after a delay, which this lets pass.
    f.queue.advance(1s);
    EXPECT_GT(f.hotkeys->syncs.size(), syncs) << "saved";
}

TEST(AppModelHotkeys, StudioKeysSwitchScenesAndTakes) {
    ModelFixture f;
    AppModel& m = f.start();
    const Uuid first = m.collection().scenes.front().id;
    const Uuid second = m.addScene("Second");
    m.performHotkey(action(HotkeyKind::switchScene, first));
    EXPECT_EQ(m.collection().activeSceneID, first);
    m.performHotkey(action(HotkeyKind::toggleStudioMode));
    EXPECT_TRUE(m.settings().studioMode);
    // In studio mode this key chooses the preview only, so the program stays on the first scene
    // until the transition key takes the second.
    m.performHotkey(action(HotkeyKind::switchScene, second));
    EXPECT_EQ(m.collection().activeSceneID, first);
    m.performHotkey(action(HotkeyKind::transition));
    EXPECT_EQ(m.collection().activeSceneID, second);
    // Both keys are pressed with no session running and must not start one.
    m.performHotkey(action(HotkeyKind::stopStream));
    m.performHotkey(action(HotkeyKind::togglePauseRecording));
    EXPECT_FALSE(m.hasSession()) << "nothing to stop or pause";
}

TEST(AppModelHotkeys, TargetsListLayersFrontMostFirstWithGroupsBehindAnArrow) {
    ModelFixture f;
    AppModel& m = f.start();
    SceneCollection c;
    auto cam = colour("Cam"), logo = colour("Logo");
    SourceDescriptor outer(Uuid::random(), "Overlay", SourceKind::group),
        inner(Uuid::random(), "Badge", SourceKind::group);
    // A group's layers live in a scene of their own, which the group source points to by sceneID.
    // Here Badge holds Logo, and Overlay holds Badge.
    StudioScene innerContent = sceneNamed("inner", {layerOf(logo)});
    StudioScene outerContent = sceneNamed("outer", {layerOf(inner)});
    innerContent.isGroup = outerContent.isGroup = true;
    outer.sceneID = outerContent.id;
    inner.sceneID = innerContent.id;
    // Its source ID belongs to no source, so the list falls back to the label "Layer".
    SceneItem orphan(Uuid::random(), Uuid::random(), ItemLayout::full(), ItemLayout::full());
    // Items are stored back to front, so the target list shows these three in reverse: Overlay,
    // the orphan, Cam.
    StudioScene show = sceneNamed("Show", {layerOf(cam), orphan, layerOf(outer)});
    SourceDescriptor mic(Uuid::random(), "Mic", SourceKind::microphone);
    c.scenes = {show, outerContent, innerContent};
    c.sources = {cam, logo, outer, inner, mic};
    open(m, c);

    auto targets = m.hotkeyTargets();
    std::vector<std::string> layers;
    for (const auto& layer : targets.layers)
        layers.push_back(layer.label + " @ " + layer.sceneName);
    // The scene's own layers come first, then those inside groups. Only the directly enclosing
    // group is named, so Logo is listed under Badge without Overlay in front.
    EXPECT_EQ(layers, (std::vector<std::string>{"Overlay @ Show", "Layer @ Show", "Cam @ Show",
                                                "Overlay \u25B8 Badge @ Show", "Badge \u25B8 Logo @ Show"}));
    // The two group contents are scenes as well, but isGroup keeps them out of the scene targets.
    ASSERT_EQ(targets.scenes.size(), 1u);
    EXPECT_EQ(targets.scenes[0].name, "Show");
    ASSERT_EQ(targets.audioInputs.size(), 1u);
    EXPECT_EQ(targets.audioInputs[0].name, "Mic");
}

TEST(AppModelHotkeys, MenuShortcutsNameTheFirstNineScenesAndFourQuickTransitions) {
    ModelFixture f;
    AppModel& m = f.start();
    SceneCollection c;
    for (int i = 1; i <= 12; ++i)
        c.scenes.push_back(sceneNamed("S" + std::to_string(i)));
    // Leaves two quick transitions, so the keys 18 and 19 are taken with control and command, and
    // 20 is not.
    c.transitions.quick.resize(2);
    open(m, c);
    // The second title uses the key of the first scene. The model's own title must replace it,
    // while Quit has no rival and stays.
    m.setMenuShortcuts({{KeyCombo{12, KeyModifiers(KeyModifiers::command)}, "Quit Divezuz"},
                        {KeyCombo{18, KeyModifiers(KeyModifiers::command)}, "Scene 1"}});

    auto table = m.menuShortcuts();
    const auto cmd = KeyModifiers(KeyModifiers::command);
    const auto ctlCmd = KeyModifiers(KeyModifiers::control | KeyModifiers::command);
    EXPECT_EQ(table.at(KeyCombo{18, cmd}), "Scene: S1") << "the model's titles win";
    EXPECT_EQ(table.at(KeyCombo{25, cmd}), "Scene: S9");
    EXPECT_EQ(table.at(KeyCombo{12, cmd}), "Quit Divezuz");
    EXPECT_EQ(table.at(KeyCombo{18, ctlCmd}), "Quick Transition: " + c.transitions.quick[0].label());
    EXPECT_TRUE(table.contains(KeyCombo{19, ctlCmd}));
    EXPECT_FALSE(table.contains(KeyCombo{20, ctlCmd}));
    EXPECT_EQ(table.at(KeyCombo{37, cmd}), "Go Live");
    EXPECT_EQ(table.at(KeyCombo{6, KeyModifiers(KeyModifiers::shift | KeyModifiers::command)}), "Redo");
    // 32 fixed commands, nine scenes, two quick transitions, Quit.
    EXPECT_EQ(table.size(), 32u + 9 + 2 + 1);
}
