/*
 * Checks the gain filter and the noise gate mostly with blocks of constant level, so that an
 * output sample divided by the input level is the gain applied at that frame. Both processors
 * carry gain and detector state from one process call to the next. The blocks in each test
 * therefore form a sequence, and reordering them changes what later expectations see.
 */
#include "AudioFilterTestSupport.h"

#include "VavirAzozuzOda/audio/GainProcessor.h"
#include "VavirAzozuzOda/audio/NoiseGateProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace divezuz;
using namespace divezuz::testing;

TEST(GainFilter, FirstBlockJumpsLaterChangesGlideAndUnityIsUntouched) {
    GainProcessor gain(Uuid::random(), kFilterRate, kFilterBlock);
    AudioFilterSpec spec = filterSpec(AudioFilterKind::gain, {{"gain", 0}});
    gain.update(spec);
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    OwnedStereo block(kFilterBlock);
    const auto noise = whiteNoise(0.5f, kFilterBlock);
    std::memcpy(block.buffer.left, noise.data(), sizeof(float) * kFilterBlock);
    gain.process(block.buffer, kFilterBlock, context);
    EXPECT_EQ(std::memcmp(block.buffer.left, noise.data(), sizeof(float) * kFilterBlock), 0)
        << "0 dB is bit-identical";

    spec.set("gain", -6);
    gain.update(spec);
    block.fill(1);
    gain.process(block.buffer, kFilterBlock, context);
    // -6 dB is a gain of 0.501187, a drop of 0.498813 from unity. Frame i has covered (i + 1) /
    // 1024 of that drop, so frame 0 has already moved one step, frame 511 is exactly halfway, and
    // the last frame lands on the target.
    EXPECT_NEAR(block.buffer.left[0], 1 - 0.498813f / kFilterBlock, 1e-6);
    EXPECT_NEAR(block.buffer.right[kFilterBlock - 1], 0.501187f, 1e-6);
    EXPECT_NEAR(block.buffer.left[511], 1 - 0.498813f * 512 / kFilterBlock, 1e-6) << "a straight line";
    // With unchanged settings the next block starts at the target: the glide lasts one block and
    // leaves no remainder.
    block.fill(1);
    gain.process(block.buffer, kFilterBlock, context);
    EXPECT_NEAR(block.buffer.left[0], 0.501187f, 1e-6);

    GainProcessor fresh(Uuid::random(), kFilterRate, kFilterBlock);
    fresh.update(spec);
    block.fill(1);
    fresh.process(block.buffer, kFilterBlock, context);
    EXPECT_NEAR(block.buffer.left[0], 0.501187f, 1e-6) << "a new processor starts at its target";
    EXPECT_EQ(fresh.gainReductionDB(), 0);
    EXPECT_EQ(fresh.latencyFrames(), 0);
}

TEST(NoiseGate, SettingsBecomeStepsAndHoldFrames) {
    NoiseGateProcessor gate(Uuid::random(), kFilterRate, kFilterBlock);
    const GateParams defaults = gate.paramsFor(AudioFilterSpec(Uuid::random(), AudioFilterKind::noiseGate));
    // The defaults are -26 dB to open and -32 dB to close. At 48 kHz, 1,200 frames are 25 ms of
    // attack, 7,200 are 150 ms of release and 9,600 are 200 ms of hold.
    EXPECT_NEAR(defaults.open, 0.050118723f, 1e-8);
    EXPECT_NEAR(defaults.close, 0.025118863f, 1e-8);
    EXPECT_FLOAT_EQ(defaults.attackStep, 1.0f / 1200);
    EXPECT_FLOAT_EQ(defaults.releaseStep, 1.0f / 7200);
    EXPECT_EQ(defaults.holdSamples, 9600);
    // 0.01 ms is 0.48 frames, less than one. The release step is then capped at 1 instead of
    // reaching 1 / 0.48, and the hold comes to no frames at all.
    const GateParams instant = gate.paramsFor(
        filterSpec(AudioFilterKind::noiseGate, {{"attack", 0}, {"release", 0.01}, {"hold", 0.01}}));
    EXPECT_EQ(instant.attackStep, 1);
    EXPECT_EQ(instant.releaseStep, 1);
    EXPECT_EQ(instant.holdSamples, 0);
}

// Open -26 dB, close -32 dB, attack 0, hold 10 ms (480 frames), release 0: crisp edges.
TEST(NoiseGate, HysteresisAndHold) {
    NoiseGateProcessor gate(Uuid::random(), kFilterRate, kFilterBlock);
    gate.update(filterSpec(AudioFilterKind::noiseGate, {{"attack", 0}, {"hold", 10}, {"release", 0}}));
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    OwnedStereo block(4096);
    // Returns the gain at frame `at` after running `frames` frames of a constant level. The gate
    // keeps its state between calls, so each expectation below starts from where the previous one
    // left it.
    const auto gainAt = [&](float levelDB, int frames, int at) {
        block.fill(gainOf(levelDB));
        gate.process(block.buffer, frames, context);
        return block.buffer.left[at] / gainOf(levelDB);
    };
    EXPECT_EQ(gainAt(-29, 2000, 1999), 0) << "between the thresholds a closed gate stays closed";
    EXPECT_EQ(gainAt(-20, 1, 0), 1) << "above open: fully open in one frame with attack 0";
    EXPECT_EQ(gainAt(-29, 3000, 2999), 1) << "between the thresholds an open gate stays open";

    // The detector falls with its 5 ms release; the hold counts from the first frame under -32 dB.
    const float decay = std::exp(-1.0f / (0.0050000004f * 48'000.0f));
    // The 3,000 frames before this left the detector settled at -29 dB. Each frame multiplies it
    // by about 0.9958 but never takes it under the input level of -40 dB. Falling 3 dB takes 83
    // frames, so `below` ends at 82, the index of the first frame under the close threshold.
    float env = gainOf(-29);
    int below = 0;
    while (true) {
        env = std::max(gainOf(-40), env * decay);
        if (env < gainOf(-32)) break;
        ++below;
    }
    block.fill(gainOf(-40));
    gate.process(block.buffer, 2000, context);
    const float q = gainOf(-40);
    // The hold includes frame `below` itself, so with `below` at 82 frame 560 is still open and
    // frame 561 is shut.
    EXPECT_EQ(block.buffer.left[below + 478] / q, 1) << "held for 480 frames";
    EXPECT_EQ(block.buffer.left[below + 479], 0) << "the frame the hold expires closes it";
    EXPECT_EQ(gainAt(-29, 1000, 999), 0) << "and it stays closed between the thresholds";
}

TEST(NoiseGate, RampsUseTheStepsAndReductionReadsTheBlockMinimum) {
    NoiseGateProcessor gate(Uuid::random(), kFilterRate, kFilterBlock);
    gate.update(filterSpec(AudioFilterKind::noiseGate, {{"attack", 10}, {"hold", 0}, {"release", 20}}));
    AudioProcessContext context(kFilterRate, kFilterBlock, 0);
    OwnedStereo block(kFilterBlock);
    block.fill(0.001f);
    gate.process(block.buffer, kFilterBlock, context);
    EXPECT_EQ(block.buffer.left[kFilterBlock - 1], 0) << "a new gate starts closed";
    EXPECT_EQ(gate.gainReductionDB(), -96);

    block.fill(0.5f);
    gate.process(block.buffer, kFilterBlock, context);
    // An attack of 10 ms is 480 frames, so the gain at frame i is (i + 1) / 480 and reaches 1 at
    // frame 479.
    for (int i : {0, 99, 479})
        EXPECT_NEAR(block.buffer.left[i], 0.5f * static_cast<float>(i + 1) / 480, 1e-5)
            << "attack ramp, frame " << i;
    EXPECT_FLOAT_EQ(block.buffer.left[480], 0.5f);
    std::vector<float> out(block.buffer.left, block.buffer.left + kFilterBlock);
    EXPECT_LE(largestStep(out, 0, kFilterBlock), 0.5f / 480 * 1.001f) << "opening never clicks";

    // The opening block held the ramp, whose low gains count towards its minimum; only a second
    // block at full gain can read 0 dB.
    block.fill(0.5f);
    gate.process(block.buffer, kFilterBlock, context);
    EXPECT_EQ(gate.gainReductionDB(), 0) << "fully open for the whole block";

    // From 0.5 the detector needs about 718 frames of silence to fall under -32 dB, which leaves
    // too little of the block for the 960-frame release. The gate is still partly open when reset
    // is called, so the zero output below comes from the reset. The 0.01 input is -40 dB and
    // cannot open it again.
    block.fill(0);
    gate.process(block.buffer, kFilterBlock, context);
    gate.reset();
    EXPECT_EQ(gate.gainReductionDB(), 0) << "a reset clears the reading";
    block.fill(0.01f);
    gate.process(block.buffer, kFilterBlock, context);
    EXPECT_EQ(block.buffer.left[0], 0) << "a reset closes the gate";
}
