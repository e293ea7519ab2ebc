#include "AudioFilterTestSupport.h"
#include "MixerTestSupport.h"

#include "VavirAzozuzOda/audio/AudioFilterFactory.h"
#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"
#include "VavirAzozuzOda/audio/CompressorProcessor.h"
#include "VavirAzozuzOda/audio/EQ3Processor.h"
#include "VavirAzozuzOda/audio/ExpanderProcessor.h"
#include "VavirAzozuzOda/audio/GainProcessor.h"
#include "VavirAzozuzOda/audio/NoiseGateProcessor.h"
#include "VavirAzozuzOda/audio/NoiseSuppressionProcessor.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

/// Renders blocks from position 0 and returns the last block of track 1, in interleaved frames.
std::vector<float> renderTrack(AudioMixer& mixer, int blocks) {
    for (int b = 0; b < blocks; ++b)
        mixer.renderBlock(static_cast<std::int64_t>(b) * kMixerBlock);
    const std::int64_t last =
        static_cast<std::int64_t>(blocks - 1) * kMixerBlock - mixer.masterLatencyFrames();
    return readRing(mixer.trackRing(1), last, kMixerBlock);
}

float peakOf(const std::vector<float>& v) {
    float peak = 0;
    for (float x : v)
        peak = std::max(peak, std::abs(x));
    return peak;
}

/// A processor that only reports a latency.
class Delaying : public AudioFilterProcessor {
public:
    explicit Delaying(int frames) : frames_(frames) {}
    Uuid id() const override { return id_; }
    AudioFilterKind kind() const override { return AudioFilterKind::audioUnit; }
    void update(const AudioFilterSpec&) override {}
    void process(StereoBuffer&, int, AudioProcessContext&) override {}
    void reset() override {}
    int latencyFrames() const override { return frames_; }

private:
    Uuid id_ = Uuid::random();
    int frames_;
};
} // namespace

TEST(AudioFilterFactory, MakesTheProcessorOfEachKindAlreadyConfigured) {
    struct Case {
        AudioFilterKind kind;
        const std::type_info& type;
    };
    for (const Case& c : {Case{AudioFilterKind::gain, typeid(GainProcessor)},
                          Case{AudioFilterKind::noiseGate, typeid(NoiseGateProcessor)},
                          Case{AudioFilterKind::noiseSuppression, typeid(NoiseSuppressionProcessor)},
                          Case{AudioFilterKind::compressor, typeid(CompressorProcessor)},
                          Case{AudioFilterKind::expander, typeid(ExpanderProcessor)},
                          Case{AudioFilterKind::limiter, typeid(LimiterProcessor)},
                          Case{AudioFilterKind::eq3, typeid(EQ3Processor)},
                          Case{AudioFilterKind::audioUnit, typeid(AudioUnitProcessor)}}) {
        AudioFilterSpec spec(Uuid::random(), c.kind);
        spec.enabled = false;
        auto processor = AudioFilterFactory::make(spec, 48'000, kMixerBlock);
        ASSERT_TRUE(processor);
        const AudioFilterProcessor& p = *processor;
        EXPECT_EQ(typeid(p), c.type) << toString(c.kind);
        EXPECT_EQ(p.kind(), c.kind);
        EXPECT_EQ(p.id(), spec.id);
    }

    auto gain =
        AudioFilterFactory::make(filterSpec(AudioFilterKind::gain, {{"gain", -6}}), 48'000, kMixerBlock);
    OwnedStereo block(kMixerBlock);
    block.fill(1);
    AudioProcessContext context(48'000, kMixerBlock, 0);
    gain->process(block.buffer, kMixerBlock, context);
    EXPECT_NEAR(block.buffer.left[0], 0.501187f, 1e-6)
        << "the first block already carries the filter's settings";

    // No plug-in host in this build: the hosted kind leaves audio as it is.
    auto unit = AudioFilterFactory::make(AudioFilterSpec(Uuid::random(), AudioFilterKind::audioUnit), 48'000,
                                         kMixerBlock);
    block.fill(0.25f);
    unit->process(block.buffer, kMixerBlock, context);
    EXPECT_EQ(block.buffer.left[kMixerBlock - 1], 0.25f);
    EXPECT_EQ(unit->latencyFrames(), 0);
}

TEST(AudioFilterChain, LatencyIsCapped) {
    AudioFilterChain chain({std::make_shared<Delaying>(2000), std::make_shared<Delaying>(1500)});
    EXPECT_EQ(chain.latency, 2880);
}

TEST(AudioMixerFilters, ChainRunsEnabledFiltersInOrder) {
    // -20 dBFS in. A gate opening at -26 dB then -20 dB of gain lets -40 dBFS out; the other way
    // round the gate never opens.
    AudioFilterSpec gate = filterSpec(AudioFilterKind::noiseGate, {{"attack", 0}});
    AudioFilterSpec gain = filterSpec(AudioFilterKind::gain, {{"gain", -20}});
    struct Case {
        std::vector<AudioFilterSpec> filters;
        float peakDB;
    };
    AudioFilterSpec disabledGain = gain;
    disabledGain.enabled = false;
    for (const Case& c :
         {Case{{gate, gain}, -40}, Case{{gain, gate}, -180}, Case{{gate, disabledGain}, -20}}) {
        AudioMixer mixer;
        auto source = std::make_shared<ConstantSource>(gainOf(-20));
        mixer.setSource(source, audible(), c.filters);
        const float peak = peakOf(renderTrack(mixer, 4));
        EXPECT_NEAR(peak > 0 ? dbOf(peak) : -180, c.peakDB, 0.01);
        if (!c.filters[1].enabled) {
            EXPECT_TRUE(mixer.processor(source->id(), disabledGain.id))
                << "a disabled filter keeps its processor";
        }
    }
}

TEST(AudioMixerFilters, ProcessorsSurviveUnrelatedEditsAndReplacedSources) {
    AudioMixer mixer;
    const Uuid id = Uuid::random();
    auto source = std::make_shared<ConstantSource>(id, 0.5f, 0.5f);
    AudioFilterSpec compressor = filterSpec(AudioFilterKind::compressor, {});
    AudioFilterSpec gain = filterSpec(AudioFilterKind::gain, {{"gain", -3}});
    mixer.setSource(source, audible(), std::vector{compressor, gain});
    const auto kept = mixer.processor(id, compressor.id);
    const auto gainBefore = mixer.processor(id, gain.id);
    ASSERT_TRUE(kept && gainBefore);

    // Rename and retune the gain, disable and re-enable: the compressor object stays.
    gain.name = "Trim";
    gain.set("gain", -6);
    mixer.setFilters(id, {compressor, gain});
    EXPECT_EQ(mixer.processor(id, compressor.id), kept);
    EXPECT_EQ(mixer.processor(id, gain.id), gainBefore) << "same identifier and kind";

    // The same identifier with another kind is a new processor; a vanished filter is dropped.
    AudioFilterSpec nowExpander = compressor;
    nowExpander.kind = AudioFilterKind::expander;
    mixer.setFilters(id, {nowExpander});
    EXPECT_NE(mixer.processor(id, compressor.id), kept);
    EXPECT_EQ(mixer.processor(id, compressor.id)->kind(), AudioFilterKind::expander);
    EXPECT_FALSE(mixer.processor(id, gain.id));

    // A new object for the same source, registered without a filter list, keeps the processors.
    const auto expander = mixer.processor(id, compressor.id);
    mixer.setSource(std::make_shared<ConstantSource>(id, 0.5f, 0.5f), audible());
    EXPECT_EQ(mixer.processor(id, compressor.id), expander);
    // An empty list clears the chain.
    mixer.setSource(source, audible(), std::vector<AudioFilterSpec>{});
    EXPECT_FALSE(mixer.processor(id, compressor.id));

    mixer.setFilters(Uuid::random(), {gain});
    EXPECT_FALSE(mixer.processor(Uuid::random(), gain.id)) << "no strip, nothing happens";
}

// A ducking compressor on the music listens to the voice: while the voice speaks the music drops
// by the curve's amount; in silence it is untouched. The voice renders first whatever the order
// of identifiers.
TEST(AudioMixerFilters, SidechainDucksOneStripUnderAnother) {
    for (bool voiceSpeaks : {true, false}) {
        AudioMixer mixer;
        auto voice = std::make_shared<ConstantSource>(Uuid::random(), 0.5f, 0.5f);
        voice->audible = voiceSpeaks;
        auto music = std::make_shared<ConstantSource>(Uuid::random(), 0.1f, 0.1f);
        AudioChannelSettings voiceOnTrack2 = audible();
        voiceOnTrack2.tracks = TrackMask(2);
        AudioFilterSpec duck = filterSpec(AudioFilterKind::compressor,
                                          {{"threshold", -30}, {"ratio", 4}, {"attack", 1}, {"release", 1}});
        duck.sidechainSourceID = voice->id();
        mixer.setSource(music, audible(), std::vector{duck});
        mixer.setSource(voice, voiceOnTrack2);
        const float peak = peakOf(renderTrack(mixer, 8));
        // Voice at -6.02 dBFS: 0.75 × 23.98 dB off the music's -20 dBFS.
        const float expected = voiceSpeaks ? dbOf(0.1f) - 0.75f * (dbOf(0.5f) + 30) : dbOf(0.1f);
        EXPECT_NEAR(dbOf(peak), expected, 0.01) << (voiceSpeaks ? "speaking" : "silent");
        EXPECT_NEAR(mixer.processor(music->id(), duck.id)->gainReductionDB(), expected - dbOf(0.1f), 0.01);
    }
}

// A tone source of a collection, with a gate and a compressor, applied through the media engine:
// the level read back from the program track is the tone's level through the curve.
TEST(AudioMixerFilters, CollectionFiltersReachTheMixerThroughTheEngine) {
    auto engine = MediaEngine::make(std::make_shared<SyntheticSourceFactory>(), RenderClock::host(),
                                    ImageContext::Renderer::cpu);
    SourceDescriptor tone(Uuid::random(), "Tone", SourceKind::tone);
    tone.tone = ToneSettings{1000, -18};
    AudioFilterSpec gate = filterSpec(AudioFilterKind::noiseGate, {{"openThreshold", -26}, {"attack", 0}});
    AudioFilterSpec compressor = filterSpec(
        AudioFilterKind::compressor, {{"threshold", -30}, {"ratio", 4}, {"attack", 1}, {"release", 60}});
    tone.audioFilters = std::vector{gate, compressor};
    SceneCollection collection;
    collection.sources = {tone};
    engine->apply(collection);

    AudioMixer& mixer = engine->mixer();
    const auto kept = mixer.processor(tone.id, compressor.id);
    ASSERT_TRUE(kept);
    float peak = peakOf(renderTrack(mixer, 20));
    // -18 dBFS peaks, 12 dB over the threshold at ratio 4: 9 dB off. The peak-hold release lets
    // the envelope sag a little between peaks, so allow a quarter of a decibel.
    EXPECT_NEAR(dbOf(peak), -27, 0.25);

    // Raising the gate above the tone closes it; the compressor object is the same one.
    gate.set("openThreshold", -10);
    gate.set("closeThreshold", -12);
    gate.set("release", 0);
    gate.set("hold", 0);
    collection.sources[0].audioFilters = std::vector{gate, compressor};
    engine->apply(collection);
    EXPECT_EQ(mixer.processor(tone.id, compressor.id), kept);
    peak = peakOf(renderTrack(mixer, 20));
    EXPECT_EQ(peak, 0) << "gate closed";

    // Dropping the list removes the filters.
    collection.sources[0].audioFilters.reset();
    engine->apply(collection);
    EXPECT_FALSE(mixer.processor(tone.id, compressor.id));
    EXPECT_NEAR(dbOf(peakOf(renderTrack(mixer, 20))), -18, 0.05);
}
