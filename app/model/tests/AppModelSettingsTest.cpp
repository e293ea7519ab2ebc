/*
 * Changes settings on a running model and checks what follows in the mixer, the compositor, the
 * monitor output, the meters, telemetry, the saved file and the hotkey registration. Most changes
 * go through updateSettings, which takes a function that edits the settings and then runs the
 * reactions. Saves come 0.4 s after a change on the fixture queue's clock, so a test has to
 * advance the queue before it looks for one. The fixture's fakes record starts, stops and syncs,
 * and the tests compare those records.
 */
#include "ModelTestSupport.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

// Takes a copy of the collection, turns monitoring on for its first source and sets the whole
// collection again, so that the model reacts as to any other change. The collection must have a
// source.
void monitorFirstSource(AppModel& m) {
    auto c = m.collection();
    c.sources.front().monitoring = MonitoringMode::monitorAndOutput;
    m.setCollection(c);
}

} // namespace

TEST(AppModelSettings, ReactionTable) {
    ModelFixture f;
    AppModel& m = f.start();
    auto& mixer = m.engine().mixer();
    auto& compositor = m.engine().compositor();

    // Output size: the canvas follows, a save is scheduled, the change is reported.
    m.updateSettings(
        [](Settings& s) { s.encoding.landscape.width = 1280, s.encoding.landscape.height = 720; });
    EXPECT_EQ(compositor.canvas(CanvasID::landscape), (CanvasConfig{1280, 720, 60}));
    EXPECT_EQ(f.telemetry->settingsReports, 1);
    // Hotkeys are synced along with a save, so the number of syncs is used here to count saves.
    auto saves = f.hotkeys->syncs.size();
    f.queue.advance(500ms);
    EXPECT_EQ(f.hotkeys->syncs.size(), saves + 1) << "saved 0.4 s later";

    // Frame rate through its own operation.
    m.setFrameRate(CanvasID::vertical, 60);
    // Only the rate changes, from 30 to 60; the portrait size stays as it was.
    EXPECT_EQ(compositor.canvas(CanvasID::vertical), (CanvasConfig{1080, 1920, 60}));
    EXPECT_EQ(m.settings().encoding.vertical.fps, 60);

    // Master bus.
    m.updateSettings([](Settings& s) { s.master.gainDB = -4.5; });
    EXPECT_EQ(mixer.master().gainDB, -4.5);

    // Monitoring device: nothing runs without a monitored source...
    m.updateSettings([](Settings& s) { s.monitoringDeviceUID = "speakers"; });
    EXPECT_TRUE(f.monitors->startedOn.empty());
    // ...a monitored source starts it on the chosen device, another device restarts it there.
    monitorFirstSource(m);
    ASSERT_EQ(f.monitors->startedOn.size(), 1u);
    EXPECT_EQ(f.monitors->startedOn[0], "speakers");
    m.updateSettings([](Settings& s) { s.monitoringDeviceUID = "headphones"; });
    // Changing the device while the monitor runs takes one stop and then a new start, so the first
    // device is let go.
    EXPECT_EQ(f.monitors->stops, 1);
    ASSERT_EQ(f.monitors->startedOn.size(), 2u);
    EXPECT_EQ(f.monitors->startedOn[1], "headphones");
    m.updateSettings([](Settings& s) { s.meterDecay = "slow"; });
    EXPECT_EQ(m.meterBank().decay(), MeterBallistics::Decay::slow);
    EXPECT_EQ(f.monitors->startedOn.size(), 2u) << "other fields leave the monitor alone";

    // A name that matches no decay falls back to fast; the slow set just before is not kept.
    m.updateSettings([](Settings& s) { s.meterDecay = "glacial"; });
    EXPECT_EQ(m.meterBank().decay(), MeterBallistics::Decay::fast);

    // An unchanged field still runs the reaction.
    auto reports = f.telemetry->settingsReports;
    m.updateSettings([](Settings&) {});
    EXPECT_EQ(f.telemetry->settingsReports, reports + 1);
}

TEST(AppModelSettings, TestLaunchesNeverPlayOnASpeaker) {
    ModelFixture f;
    // The scenario path makes this a test launch and has to be set before the start. A monitored
    // source would otherwise start the monitor, as in the table above.
    f.launch.scenarioPath = "run.json";
    AppModel& m = f.start();
    monitorFirstSource(m);
    EXPECT_TRUE(f.monitors->startedOn.empty());
    EXPECT_FALSE(m.hasMonitorOutput());
}

TEST(AppModelSettings, PresetsTable) {
    ModelFixture f;
    AppModel& m = f.start();
    EXPECT_EQ(m.presetSelection(), "best");
    auto saves = f.hotkeys->syncs.size();
    // Custom has no values of its own to apply, so choosing it neither saves nor adds an undo
    // step. The second on the clock is well past the 0.4 s a save would wait.
    m.setPresetSelection("custom");
    f.queue.advance(1s);
    EXPECT_EQ(f.hotkeys->syncs.size(), saves) << "custom writes nothing";
    EXPECT_FALSE(m.undoLabel());
    m.setPresetSelection("balanced");
    EXPECT_EQ(m.presetSelection(), "balanced");
    EXPECT_EQ(m.undoLabel(), "Change Output Settings");
    EXPECT_EQ(m.engine().compositor().canvas(CanvasID::landscape), (CanvasConfig{1280, 720, 60}));
    // The selection is worked out from the settings: one bitrate that fits no preset is enough to
    // turn it to custom.
    m.updateSettings([](Settings& s) { s.encoding.landscape.bitrateKbps = 4501; });
    EXPECT_EQ(m.presetSelection(), "custom");
}

TEST(AppModelSettings, OrientationAndReplayMemory) {
    ModelFixture f;
    AppModel& m = f.start();
    // The call returns true for the orientation already in use as well, but then reports no
    // change.
    EXPECT_TRUE(m.setOrientation(CanvasID::landscape));
    EXPECT_EQ(f.telemetry->settingsReports, 0) << "already there: nothing happens";
    EXPECT_FALSE(m.switchingBlockedMessage());
    EXPECT_TRUE(m.setOrientation(CanvasID::vertical));
    EXPECT_EQ(m.settings().orientation, CanvasID::vertical);
    EXPECT_FALSE(m.undoLabel()) << "an orientation change is never a step";

    // (V + T·A)·1000/8·(S + 2)/10^6 with the current orientation's bitrate.
    EXPECT_EQ(m.replayMemoryMB(), 17); // (4000 + 160)·125·32/10^6 = 16.64
    m.setOrientation(CanvasID::landscape);
    EXPECT_EQ(m.replayMemoryMB(), 25); // 24.64
    // Three tracks add 3·160 = 480 to the 6000 of video, and 118 s of replay make the factor 118 +
    // 2 = 120.
    m.updateSettings([](Settings& s) {
        s.recording.tracks = TrackMask{TrackMask::track(1), TrackMask::track(2), TrackMask::track(3)};
        s.recording.replaySeconds = 118;
    });
    EXPECT_EQ(m.replayMemoryMB(), 97); // (6000 + 480)·125·120/10^6 = 97.2
    m.updateSettings([](Settings& s) { s.recording.tracks = TrackMask::none(); });
    EXPECT_EQ(m.replayMemoryMB(), 92) << "no tracks count as one"; // 6160·125·120/10^6 = 92.4
}

TEST(AppModelSettings, HotkeyBindingsAreSavedAndSyncedWithLiveTargetsOnly) {
    ModelFixture f;
    AppModel& m = f.start();
    auto scene = m.collection().scenes.front().id;
    // Both bindings are well formed, but the second names a random id that no scene has.
    std::vector<HotkeyBinding> bindings = {
        {Uuid::random(), *HotkeyAction::make(HotkeyKind::switchScene, scene), KeyCombo{18, KeyModifiers(8)}},
        {Uuid::random(), *HotkeyAction::make(HotkeyKind::switchScene, Uuid::random()),
         KeyCombo{19, KeyModifiers(8)}},
    };
    m.setHotkeyBindings(bindings);
    EXPECT_EQ(m.hotkeyBindings(), bindings) << "stored as given";
    f.queue.advance(500ms);
    ASSERT_FALSE(f.hotkeys->syncs.empty());
    // Only the binding with an existing scene is synced. The file below still holds both, so the
    // dead one is not lost by saving.
    EXPECT_EQ(f.hotkeys->syncs.back(), std::vector<HotkeyBinding>{bindings[0]});
    EXPECT_EQ(decodeSettingsFile(readText(f.folder / "settings.json"))->hotkeys, bindings);
}

// Commas separate the names up to the last, which follows "and" with no comma before it. An empty
// list gives an empty string.
TEST(AppModelSettings, JoinedNames) {
    EXPECT_EQ(joinedNames({}), "");
    EXPECT_EQ(joinedNames({"Twitch"}), "Twitch");
    EXPECT_EQ(joinedNames({"Twitch", "YouTube"}), "Twitch and YouTube");
    EXPECT_EQ(joinedNames({"Twitch", "YouTube", "Kick"}), "Twitch, YouTube and Kick");
}
