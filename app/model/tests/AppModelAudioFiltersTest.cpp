/*
 * Checks how a model stores a source's list of audio filters, how edits to it become undo steps,
 * and that the running mixer follows. Each test opens a collection with a single tone source in a
 * fresh model and hands whole lists to updateSourceAudioFilters. The outcome is read back from the
 * collection, from the undo label or from the engine's mixer. The collection has to be opened
 * before the edits, because an edit for a source it does not hold changes nothing.
 */
#include "ModelTestSupport.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

struct ToneDocument {
    SourceDescriptor tone{Uuid::random(), "Tone", SourceKind::tone};
    SceneCollection collection;
    ToneDocument() {
        collection.sources = {tone};
        collection.scenes = {sceneNamed("Main")};
        collection.activeSceneID = collection.scenes[0].id;
    }
};

// Every call makes new random ids, so a test keeps the list it got and takes the ids for keys and
// lookups from there.
std::vector<AudioFilterSpec> chain(std::initializer_list<AudioFilterKind> kinds) {
    std::vector<AudioFilterSpec> filters;
    for (auto kind : kinds)
        filters.emplace_back(Uuid::random(), kind);
    return filters;
}

} // namespace

TEST(AppModelAudioFilters, ListsAreStoredAsOneStepEachAndTheEmptyListAsNone) {
    ModelFixture f;
    AppModel& m = f.start();
    ToneDocument d;
    open(m, d.collection);
    auto stored = [&] { return m.collection().source(d.tone.id)->audioFilters; };
    const auto two = chain({AudioFilterKind::noiseGate, AudioFilterKind::compressor});

    m.updateSourceAudioFilters(d.tone.id, two, "Add Compressor");
    EXPECT_EQ(stored(), two);
    EXPECT_EQ(m.undoLabel(), "Add Compressor");
    m.updateSourceAudioFilters(d.tone.id, two, "Add Compressor again");
    EXPECT_EQ(m.undoLabel(), "Add Compressor") << "the same list twice is one step";

    m.updateSourceAudioFilters(d.tone.id, {}, "Remove Filter");
    EXPECT_FALSE(stored()) << "no filters is no list, never an empty one";
    EXPECT_EQ(m.undoLabel(), "Remove Filter");
    m.undo();
    EXPECT_EQ(stored(), two);
    m.undo();
    EXPECT_FALSE(stored());
    EXPECT_FALSE(m.undoLabel());

    // Both steps are undone by now and the undo label is empty, so a step left by the unknown
    // source would show.
    const auto before = m.collection();
    m.updateSourceAudioFilters(Uuid::random(), two, "Add Gain");
    EXPECT_EQ(m.collection(), before);
    EXPECT_FALSE(m.undoLabel()) << "an unknown source changes nothing";
}

TEST(AppModelAudioFilters, KeyedWritesFoldAndUnkeyedOnesDoNot) {
    ModelFixture f;
    AppModel& m = f.start();
    ToneDocument d;
    open(m, d.collection);
    auto list = chain({AudioFilterKind::compressor});
    m.updateSourceAudioFilters(d.tone.id, list, "Add Compressor");
    // The three writes below share this key and fold: after -20, -25 and -30 one undo takes the
    // threshold away altogether, not back to -25.
    const std::string key = "af-" + list[0].id.uuidString() + "-threshold";
    for (double threshold : {-20.0, -25.0, -30.0}) {
        list[0].set("threshold", threshold);
        m.updateSourceAudioFilters(d.tone.id, list, "Change Threshold", key);
    }
    EXPECT_EQ(m.undoLabel(), "Change Threshold");
    m.undo();
    EXPECT_EQ(m.undoLabel(), "Add Compressor") << "one drag is one step";
    EXPECT_EQ(m.collection().source(d.tone.id)->audioFilters->at(0).params.count("threshold"), 0u);

    // The label is the same both times but there is no key, so one undo goes from 3.0 back to 2.0:
    // equal labels alone do not fold.
    for (double ratio : {2.0, 3.0}) {
        list[0].set("ratio", ratio);
        m.updateSourceAudioFilters(d.tone.id, list, "Change Ratio");
    }
    m.undo();
    EXPECT_EQ(m.collection().source(d.tone.id)->audioFilters->at(0).value("ratio"), 2.0)
        << "writes without a key are steps of their own";
}

TEST(AppModelAudioFilters, TheLiveMixerRunsTheNewChainAtOnce) {
    ModelFixture f;
    AppModel& m = f.start();
    ToneDocument d;
    open(m, d.collection);
    const auto list = chain({AudioFilterKind::limiter});
    m.updateSourceAudioFilters(d.tone.id, list, "Add Limiter");
    // The queue is not run between the edit and this lookup, so the new chain must be in the mixer
    // when the update returns.
    auto processor = m.engine().mixer().processor(d.tone.id, list[0].id);
    ASSERT_TRUE(processor);
    EXPECT_EQ(processor->kind(), AudioFilterKind::limiter);
    m.updateSourceAudioFilters(d.tone.id, {}, "Remove Filter");
    EXPECT_FALSE(m.engine().mixer().processor(d.tone.id, list[0].id));
}
