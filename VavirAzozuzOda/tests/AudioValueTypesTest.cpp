/*
 * Pins down the small value types that describe audio settings: filter kinds and their parameter
 * schemas, filter specs, track masks, monitoring modes and the defaults of channel and master
 * settings. A spec stores raw numbers by key and consults its kind's schema when a value is read,
 * and the master settings build a limiter spec on that same mechanism. The raw texts are checked
 * by a round trip through string and back.
 */
#include "VavirAzozuzOda/model/AudioChannelSettings.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"
#include "VavirAzozuzOda/model/MasterSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace divezuz;

// Raw texts must survive the round trip, and text that matches no kind, such as the capitalised
// "Gain", gives an empty result. The schema sizes guard against a parameter being added or lost
// unnoticed; a hosted audio unit has none.
TEST(AudioFilterKind, RawTextNamesAndSchemaSizes) {
    const std::pair<AudioFilterKind, std::size_t> sizes[] = {{AudioFilterKind::gain, 1},
                                                             {AudioFilterKind::noiseGate, 5},
                                                             {AudioFilterKind::noiseSuppression, 3},
                                                             {AudioFilterKind::compressor, 5},
                                                             {AudioFilterKind::limiter, 3},
                                                             {AudioFilterKind::expander, 6},
                                                             {AudioFilterKind::eq3, 6},
                                                             {AudioFilterKind::audioUnit, 0}};
    for (auto [kind, size] : sizes) {
        EXPECT_EQ(audioFilterKindFromString(toString(kind)), kind);
        EXPECT_EQ(parameters(kind).size(), size) << toString(kind);
    }
    EXPECT_FALSE(audioFilterKindFromString("Gain"));
    EXPECT_EQ(displayName(AudioFilterKind::eq3), "3-Band EQ");
    EXPECT_EQ(symbol(AudioFilterKind::noiseGate), "door.left.hand.closed");
    for (auto unit : {AudioParamUnit::decibels, AudioParamUnit::choice})
        EXPECT_EQ(audioParamUnitFromString(toString(unit)), unit);

    const auto* method = findParameter(AudioFilterKind::noiseSuppression, "method");
    ASSERT_TRUE(method);
    ASSERT_EQ(method->choices.size(), 3u);
    EXPECT_EQ(method->choices[2], "Spectral (built-in)");
    EXPECT_TRUE(findParameter(AudioFilterKind::eq3, "midFreq")->logarithmic);
    // The key and the shown name may differ: a limiter's ceiling is stored under "threshold".
    EXPECT_EQ(findParameter(AudioFilterKind::limiter, "threshold")->name, "Ceiling");
}

// Reading a key takes the stored number, or the schema default if none is stored, and then clamps
// it to the schema's range. A stored ratio of 100 reads as 32 but stays 100 in params, so clamping
// loses nothing.
TEST(AudioFilterSpec, ValueFallsBackToSchemaDefaultAndClampsToRange) {
    AudioFilterSpec compressor(Uuid::random(), AudioFilterKind::compressor);
    EXPECT_EQ(compressor.name, "Compressor");
    EXPECT_EQ(compressor.value("ratio"), 10);
    EXPECT_EQ(compressor.value("threshold"), -18);
    EXPECT_EQ(compressor.value("attack"), 6);
    EXPECT_EQ(compressor.value("release"), 60);
    EXPECT_EQ(compressor.value("outputGain"), 0);

    struct Case {
        AudioFilterKind kind;
        const char* key;
        double stored;
        double expected;
    };
    const Case cases[] = {
        {AudioFilterKind::compressor, "ratio", 100, 32},
        {AudioFilterKind::noiseGate, "attack", -5, 0},
        {AudioFilterKind::eq3, "midFreq", 10, 200},
        {AudioFilterKind::gain, "unknown", 77, 77},           // outside the schema: unclamped
        {AudioFilterKind::audioUnit, "anything", -1e6, -1e6}, // hosted units have no schema
    };
    for (const auto& c : cases) {
        AudioFilterSpec spec(Uuid::random(), c.kind);
        spec.set(c.key, c.stored);
        EXPECT_EQ(spec.value(c.key), c.expected) << toString(c.kind) << "." << c.key;
        EXPECT_EQ(spec.params.at(c.key), c.stored) << "stored unchanged";
    }
    // With nothing stored and no schema entry to fall back on, the value is 0.
    EXPECT_EQ(AudioFilterSpec(Uuid::random(), AudioFilterKind::gain).value("missing"), 0);
}

// An explicit name wins even when it is empty, so a missing name and an empty string are not the
// same. Without one, the audio unit's name is used, and failing that the kind's display name.
TEST(AudioFilterSpec, NameComesFromArgumentThenAudioUnitThenKind) {
    AudioUnitRef unit{1, 2, 3, "Reverb X", "Maker", std::nullopt};
    EXPECT_EQ(AudioFilterSpec(Uuid::random(), AudioFilterKind::audioUnit, std::nullopt, true, {},
                              std::nullopt, unit)
                  .name,
              "Reverb X");
    EXPECT_EQ(AudioFilterSpec(Uuid::random(), AudioFilterKind::audioUnit, std::string(), true, {},
                              std::nullopt, unit)
                  .name,
              "");
    EXPECT_EQ(AudioFilterSpec(Uuid::random(), AudioFilterKind::limiter).name, "Limiter");
}

// Track n is bit n - 1, and track numbers are clamped to 1 through 6, so 0 becomes track 1, 9
// becomes track 6 and asking for 7 means 6. Raw values keep their six low bits: 200 is 128 + 64 +
// 8, which leaves 8, track 4.
TEST(TrackMask, KeepsSixLowBitsAndClampsTrackNumbers) {
    EXPECT_EQ(TrackMask::track(0).rawValue, 1);
    EXPECT_EQ(TrackMask::track(1).rawValue, 1);
    EXPECT_EQ(TrackMask::track(9).rawValue, 32);
    EXPECT_TRUE(TrackMask::track(6).contains(7));
    EXPECT_EQ(TrackMask(200).rawValue, 8);
    EXPECT_EQ(TrackMask(200).tracks(), std::vector<int>{4});
    EXPECT_EQ(TrackMask::all().rawValue, 63);
    EXPECT_EQ(TrackMask::all().tracks(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(TrackMask::none().tracks().empty());
    EXPECT_EQ(TrackMask(5).tracks(), (std::vector<int>{1, 3}));

    TrackMask a{TrackMask::track(1), TrackMask::track(2)};
    EXPECT_EQ(a.rawValue, 3);
    EXPECT_EQ((a | TrackMask::track(3)).rawValue, 7);
    EXPECT_EQ((a & TrackMask::track(2)).rawValue, 2);
    // 3 is tracks 1 and 2, 6 is tracks 2 and 3; the shared track 2 cancels, leaving 5, tracks 1
    // and 3.
    EXPECT_EQ((a ^ TrackMask(6)).rawValue, 5);
    EXPECT_EQ((TrackMask::all() - a).rawValue, 60);
    EXPECT_TRUE(a.isSubset(TrackMask::all()));
    EXPECT_TRUE(TrackMask::all().isSuperset(a));
    EXPECT_TRUE(a.isDisjoint(TrackMask::track(3)));
    // Inserting a mask with high bits set must not bring them in, so the result stops at 63.
    a.insert(TrackMask(0xFF));
    EXPECT_EQ(a.rawValue, 63);
    a.remove(TrackMask::track(1));
    EXPECT_EQ(a.rawValue, 62);
}

TEST(MonitoringMode, RawTextAndNames) {
    for (auto mode : allMonitoringModes)
        EXPECT_EQ(monitoringModeFromString(toString(mode)), mode);
    // Parsing is exact, so a capitalised "Off" is not accepted as a mode.
    EXPECT_FALSE(monitoringModeFromString("Off"));
    EXPECT_EQ(displayName(MonitoringMode::monitorOnly), "Monitor Only (mute output)");
}

// A new channel is heard without any setup: no gain change, not muted and sent to all six tracks.
TEST(AudioChannelSettings, DefaultsAreAudibleOnAllTracks) {
    AudioChannelSettings s;
    EXPECT_EQ(s.gainDB, 0);
    EXPECT_FALSE(s.muted);
    EXPECT_EQ(s.monitoring, MonitoringMode::off);
    EXPECT_EQ(s.tracks, TrackMask::all());
    EXPECT_EQ(s.push, PushToSettings{});
    EXPECT_FALSE(s.global);
}

// The limiter spec is built from the settings at the time of the call, so it has to be asked for
// again after a change. Disabling the limiter replaces the chosen ceiling of -12 with 0, and a
// release of 5,000 ms reads back as 1,000.
TEST(MasterSettings, LimiterSpecFollowsEnabledFlag) {
    MasterSettings master;
    auto spec = master.limiterSpec();
    EXPECT_EQ(spec.kind, AudioFilterKind::limiter);
    EXPECT_EQ(spec.name, "Limiter");
    EXPECT_EQ(spec.value("threshold"), -1);
    EXPECT_EQ(spec.value("release"), 60);
    EXPECT_EQ(spec.value("lookahead"), 2);

    master.limiterEnabled = false;
    master.limiterCeilingDB = -12;
    master.limiterReleaseMs = 5000;
    spec = master.limiterSpec();
    EXPECT_EQ(spec.value("threshold"), 0) << "a disabled limiter still limits at 0 dB";
    EXPECT_EQ(spec.value("release"), 1000);
}
