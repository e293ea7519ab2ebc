/*
 * Checks the functions that go between presets and encoding settings: a preset laid over settings
 * must be recognised as that preset again, and names or durations outside the fixed sets give
 * nullopt rather than the nearest choice.
 */
#include "app/model/OutputPreset.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(OutputPreset, PresetNumbersAndMatching) {
    EXPECT_EQ(matchPreset(EncodingSettings{}), OutputPreset::best);

    auto [landscape, vertical] = presetEncoding(OutputPreset::lowUpload);
    EXPECT_EQ((std::array{landscape.width, landscape.height, landscape.fps, landscape.bitrateKbps}),
              (std::array{1280, 720, 30, 3000}));
    EXPECT_EQ((std::array{vertical.width, vertical.height, vertical.fps, vertical.bitrateKbps}),
              (std::array{720, 1280, 30, 2500}));

    // Rate control, quality and B-frames are set first, so the checks below show that applying a
    // preset replaces size, frame rate and bitrate but leaves these three alone.
    EncodingSettings tuned;
    tuned.landscape.rateControl = RateControl::vbr;
    tuned.landscape.quality = 0.8;
    tuned.landscape.bFrames = true;
    auto balanced = applyingPreset(tuned, OutputPreset::balanced);
    EXPECT_EQ(balanced.landscape.width, 1280);
    EXPECT_EQ(balanced.landscape.fps, 60);
    EXPECT_EQ(balanced.landscape.bitrateKbps, 4500);
    EXPECT_EQ(balanced.vertical.bitrateKbps, 3000);
    EXPECT_EQ(balanced.landscape.rateControl, RateControl::vbr);
    EXPECT_EQ(balanced.landscape.quality, 0.8);
    EXPECT_TRUE(balanced.landscape.bFrames);
    EXPECT_EQ(matchPreset(balanced), OutputPreset::balanced);

    balanced.audioKbps = 96;
    balanced.policy = EncodePolicy::maxQuality;
    EXPECT_EQ(matchPreset(balanced), OutputPreset::balanced) << "audio and policy take no part";

    auto almost = applyingPreset({}, OutputPreset::lowUpload);
    // One kbps above the preset's 3000 is enough to lose the match: there is no tolerance.
    almost.landscape.bitrateKbps = 3001;
    EXPECT_EQ(matchPreset(almost), std::nullopt);

    EXPECT_EQ(outputPresetFromString("lowUpload"), OutputPreset::lowUpload);
    EXPECT_EQ(outputPresetFromString("custom"), std::nullopt);
}

TEST(SceneTransition, OnlyExactDurations) {
    EXPECT_EQ(sceneTransitionFromMs(300), SceneTransition::quick);
    EXPECT_EQ(sceneTransitionFromMs(0), SceneTransition::cut);
    // Near misses are not rounded or clamped, and -300 shows that the sign counts too.
    for (int ms : {450, 250, -300, 1001})
        EXPECT_EQ(sceneTransitionFromMs(ms), std::nullopt) << ms;
}
