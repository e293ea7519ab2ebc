/*
 * Checks the audio side of the model: stored levels, mute, tracks and monitoring, how quick
 * changes fold into one undo step, and which sources get a mixer strip or are heard. Each test
 * builds its collection with Mix, opens it in an AppModel and reads the stored source back after
 * each group of calls. Time matters for the undo tests, and they move it by advancing the virtual
 * queue, so no real waiting is involved.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

SourceDescriptor sourceOf(std::string name, SourceKind kind) {
    return SourceDescriptor(Uuid::random(), std::move(name), kind);
}

/// A program scene, a second scene and the sources a test puts in them.
struct Mix {
    SceneCollection collection;
    StudioScene program = sceneNamed("Program");
    StudioScene other = sceneNamed("Other");

    // The reference points into the vector and may dangle after the next add, so callers take the
    // id at once or copy the descriptor.
    const SourceDescriptor& add(SourceDescriptor source) {
        collection.sources.push_back(std::move(source));
        return collection.sources.back();
    }
    SceneItem& show(StudioScene& scene, const SourceDescriptor& source) {
        scene.items.push_back(layerOf(source));
        return scene.items.back();
    }
    // Builds the collection from copies and leaves the Mix as it was. Ids stay the same between
    // calls, so a second result can serve as the untouched original to compare with.
    SceneCollection done() {
        SceneCollection c = collection;
        c.scenes = {program, other};
        c.activeSceneID = program.id;
        return c;
    }
};

std::vector<std::string> names(const std::vector<SourceDescriptor>& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources)
        out.push_back(s.name);
    return out;
}

} // namespace

TEST(AppModelMixer, VolumeIsClampedAndNeverStoredInfinite) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Finite levels are clamped to -100 up to 26, so 30 becomes 26 and -120 becomes -100. Infinity
    // and NaN become -100, the quiet end: a plain clamp would turn positive infinity into 26, the
    // loudest level.
    const std::pair<double, double> rows[] = {
        {30, 26},    {26, 26},     {-120, -100},         {-50, -50},
        {inf, -100}, {-inf, -100}, {std::nan(""), -100}, {-6, -6},
    };
    ModelFixture f;
    AppModel& m = f.start();
    Mix mix;
    const Uuid mic = mix.add(sourceOf("Mic", SourceKind::microphone)).id;
    open(m, mix.done());
    for (auto [given, stored] : rows) {
        SCOPED_TRACE(given);
        m.setSourceVolume(mic, given);
        EXPECT_EQ(m.collection().source(mic)->gainDB, stored);
    }
}

TEST(AppModelMixer, VolumeStepsOfOneSourceWithinASecondAreOneUndoStep) {
    ModelFixture f;
    AppModel& m = f.start();
    Mix mix;
    const Uuid a = mix.add(sourceOf("A", SourceKind::microphone)).id;
    const Uuid b = mix.add(sourceOf("B", SourceKind::tone)).id;
    open(m, mix.done());
    auto gain = [&](const Uuid& id) { return m.collection().source(id)->gainDB; };

    // A drag: many levels, 0.3 s apart, then the menu's reset at once.
    for (double db : {-1.0, -3.0, -6.0})
        m.setSourceVolume(a, db), f.queue.advance(300ms);
    m.setSourceVolume(a, 0);
    m.setSourceVolume(a, -4);
    EXPECT_EQ(m.undoLabel(), "Change Volume");
    m.undo();
    EXPECT_EQ(gain(a), 0);
    EXPECT_FALSE(m.undoLabel()) << "the whole run was one step";

    // Two sources: two steps. A pause of more than a second: a new step.
    m.setSourceVolume(a, -10);
    m.setSourceVolume(b, -10);
    // The pause splits B's two changes, so there are three steps: A to -10, B to -10, B to -20.
    // The undos below take them back in reverse order.
    f.queue.advance(1500ms);
    m.setSourceVolume(b, -20);
    m.undo();
    EXPECT_EQ(gain(b), -10);
    m.undo();
    EXPECT_EQ(gain(b), 0);
    EXPECT_EQ(gain(a), -10);
    m.undo();
    EXPECT_EQ(gain(a), 0);

    // The same level again, or a source that is gone: nothing recorded.
    m.clearHistory();
    m.setSourceVolume(a, 0);
    m.setSourceVolume(Uuid::random(), -6);
    EXPECT_FALSE(m.undoLabel());
}

TEST(AppModelMixer, MuteTracksAndMonitoringShareTheSourceKey) {
    ModelFixture f;
    AppModel& m = f.start();
    Mix mix;
    const Uuid mic = mix.add(sourceOf("Mic", SourceKind::microphone)).id;
    open(m, mix.done());
    auto stored = [&] { return *m.collection().source(mic); };

    m.setSourceMuted(mic, false);
    EXPECT_FALSE(m.undoLabel()) << "the flag it already has";
    m.setSourceMuted(mic, true);
    // Without this pause the unmute would fold into the mute, and the label would still read Mute.
    f.queue.advance(1500ms);
    m.setSourceMuted(mic, false);
    EXPECT_EQ(m.undoLabel(), "Unmute");
    m.undo();
    EXPECT_EQ(m.undoLabel(), "Mute");
    EXPECT_TRUE(stored().muted);
    m.undo();

    // Within a second mute, tracks and monitoring fold into the first label.
    m.setSourceMuted(mic, true);
    m.setSourceTracks(mic, TrackMask::track(2));
    m.cycleSourceMonitoring(mic);
    EXPECT_EQ(m.undoLabel(), "Mute");
    m.undo();
    // One undo takes back all three changes, so the whole descriptor is compared with the one that
    // was opened.
    EXPECT_EQ(stored(), *mix.done().source(mic));

    // The monitoring cycle, and the last track switched off.
    std::vector<MonitoringMode> seen;
    for (int i = 0; i < 3; ++i) {
        m.cycleSourceMonitoring(mic);
        seen.push_back(stored().monitoring);
    }
    EXPECT_EQ(seen, (std::vector{MonitoringMode::monitorAndOutput, MonitoringMode::monitorOnly,
                                 MonitoringMode::off}));
    // Switching off the last track is allowed: the empty mask is stored as it is and not replaced
    // by a default.
    m.setSourceTracks(mic, TrackMask::none());
    EXPECT_TRUE(stored().tracks.isEmpty());
    m.clearHistory();
    m.setSourceTracks(mic, TrackMask::none());
    EXPECT_FALSE(m.undoLabel());
}

TEST(AppModelMixer, StripsAreInputsThenSceneAudioAndOnlyProgramIsHeard) {
    ModelFixture f;
    AppModel& m = f.start();
    Mix mix;
    const SourceDescriptor window = mix.add(sourceOf("Window", SourceKind::window));
    const SourceDescriptor mic = mix.add(sourceOf("Mic", SourceKind::microphone));
    const SourceDescriptor media = mix.add(sourceOf("Media", SourceKind::mediaFile));
    const SourceDescriptor hidden = mix.add(sourceOf("Hidden clip", SourceKind::mediaFile));
    const SourceDescriptor camera = mix.add(sourceOf("Camera", SourceKind::camera));
    const SourceDescriptor browser = mix.add(sourceOf("Browser", SourceKind::browser));
    mix.add(sourceOf("Unused window", SourceKind::window));
    const SourceDescriptor tone = mix.add(sourceOf("Tone", SourceKind::tone));
    mix.show(mix.program, window);
    mix.show(mix.program, media);
    mix.show(mix.program, camera);
    SceneItem& clip = mix.show(mix.program, hidden);
    // Hidden on both canvases, so the clip is seen nowhere. It keeps its strip in the mixer but is
    // missing from the sources that are heard.
    for (CanvasID canvas : {CanvasID::landscape, CanvasID::vertical}) {
        ItemLayout l = clip.layout(canvas);
        l.visible = false;
        clip.layouts[canvas] = l;
    }
    mix.show(mix.other, browser);
    open(m, mix.done());

    // Mic and Tone are in no scene and still come first. The camera gets no strip although it is
    // in the program scene, and neither does the browser, which is in the other scene, nor the
    // window that no scene uses.
    EXPECT_EQ(names(m.mixerSources()),
              (std::vector<std::string>{"Mic", "Tone", "Window", "Media", "Hidden clip"}));
    std::set<Uuid> heard = m.activeAudioSources();
    EXPECT_EQ(heard, (std::set<Uuid>{mic.id, tone.id, window.id, media.id}));

    // In studio mode the scene in preview is being edited: its browser gets a strip, not heard.
    m.setStudioMode(true);
    // In studio mode this changes the preview while the program scene stays on air, so the strips
    // cover both scenes but the browser stays out of the heard set.
    m.selectScene(mix.other.id);
    EXPECT_EQ(names(m.mixerSources()),
              (std::vector<std::string>{"Mic", "Tone", "Window", "Media", "Hidden clip", "Browser"}));
    EXPECT_FALSE(m.activeAudioSources().contains(browser.id));
}
