/*
 * Checks how the media engine reconciles its live sources with a new scene collection: which
 * objects it keeps and updates, which it stops and replaces, and which it drops. A counting
 * factory hands out fake sources that record starts, stops and updates, and the fixture wraps
 * descriptors in a one-scene collection to apply. The tests compare object identity and counters
 * before and after an apply. They hold shared pointers to the old sources, so the counters stay
 * readable after the engine lets go.
 */
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/TextSource.h"

#include <gtest/gtest.h>

#include <atomic>

namespace divezuz {
namespace {

struct Counts {
    std::atomic<int> starts{0}, stops{0}, updates{0};
};

// Being a LiveUpdatableSource as well lets the engine hand it a changed descriptor in place. It
// draws nothing; last keeps the newest descriptor so that tests can compare it.
class CountingVideo : public VideoSource, public LiveUpdatableSource {
public:
    CountingVideo(const SourceDescriptor& d) : id_(d.id) {}
    Uuid id() const override { return id_; }
    Size nativeSize() const override { return {16, 16}; }
    std::optional<Image> image(const SourceTime&) const override { return std::nullopt; }
    void start() override { ++counts.starts; }
    void stop() override { ++counts.stops; }
    void update(const SourceDescriptor& d) override {
        ++counts.updates;
        last = d;
    }
    Counts counts;
    SourceDescriptor last;

private:
    Uuid id_;
};

// Takes no live updates and renders no sound; just its starts and stops matter.
class CountingAudio : public AudioSource {
public:
    explicit CountingAudio(const Uuid& id) : id_(id) {}
    Uuid id() const override { return id_; }
    bool render(int, const MediaTime&, const MediaTime&, float*) override { return false; }
    void start() override { ++counts.starts; }
    void stop() override { ++counts.stops; }
    Counts counts;

private:
    Uuid id_;
};

/// A capture-like source that is both picture and sound.
class Both : public VideoSource, public CountingAudio {
public:
    using CountingAudio::CountingAudio;
    // Both bases declare id, start and stop, so one override serves either interface. With a
    // single set of counters, an engine that started the object once per role would show 2 starts.
    Uuid id() const override { return CountingAudio::id(); }
    Size nativeSize() const override { return {16, 16}; }
    std::optional<Image> image(const SourceTime&) const override { return std::nullopt; }
    void start() override { CountingAudio::start(); }
    void stop() override { CountingAudio::stop(); }
};

struct TestFactory : SourceFactory {
    // Mutable because the factory methods are const. It counts built objects, so a null result
    // leaves it unchanged.
    mutable std::atomic<int> made{0};
    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& d) const override {
        switch (d.kind) {
        case SourceKind::color:
        case SourceKind::text:
        case SourceKind::testPattern:
            ++made;
            return std::make_shared<CountingVideo>(d);
        // The picture object carries the sound too. makeAudioSource returns null for this kind, so
        // the engine has to find the sound on the object itself.
        case SourceKind::screen:
            ++made;
            return std::make_shared<Both>(d.id);
        default:
            return nullptr;
        }
    }
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor& d) const override {
        // A test pattern is built by both methods, as two separate objects under the same id.
        if (d.kind == SourceKind::tone || d.kind == SourceKind::testPattern) {
            ++made;
            return std::make_shared<CountingAudio>(d.id);
        }
        return nullptr;
    }
};

struct ApplyFixture : ::testing::Test {
    std::shared_ptr<TestFactory> factory = std::make_shared<TestFactory>();
    std::shared_ptr<MediaEngine> engine =
        MediaEngine::make(factory, RenderClock::host(), ImageContext::Renderer::cpu);

    // Null when the engine has no picture source for the id, and also when the source is of
    // another type than T.
    template <typename T = CountingVideo> std::shared_ptr<T> video(const Uuid& id) {
        return std::dynamic_pointer_cast<T>(engine->videoSource(id));
    }
    // Places one item per descriptor in a single active scene. Two descriptors with the same id
    // give two items.
    static SceneCollection withScene(std::vector<SourceDescriptor> sources) {
        SceneCollection collection;
        StudioScene scene;
        scene.id = Uuid::random();
        for (const auto& s : sources)
            scene.items.push_back(SceneItem(Uuid::random(), s.id, {}, {}));
        // Moved after the loop above, which still reads the ids.
        collection.sources = std::move(sources);
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        return collection;
    }
};

// The rows share one text descriptor and build on each other: by the time the kind changes, the
// name, colour, wording, gain and file binding have changed too. So each row is judged against the
// state the previous row left, not against the first apply.
TEST_F(ApplyFixture, ReconciliationTable) {
    SourceDescriptor color(Uuid::random(), "Colour", SourceKind::color, std::string("#FF0000"));
    SourceDescriptor text(Uuid::random(), "Title", SourceKind::text, {}, {},
                          TextStyle("Hello", 40, "#FFFFFF"));
    engine->apply(withScene({color, text}));
    auto colorSource = video(color.id);
    auto textSource = video(text.id);
    ASSERT_TRUE(colorSource);
    ASSERT_TRUE(textSource);
    EXPECT_EQ(colorSource->counts.starts, 1);
    EXPECT_EQ(colorSource->counts.updates, 1) << "updated right after construction";

    struct Row {
        const char* change;
        std::function<void(SourceDescriptor&)> edit;
        bool keepsObject;
    };
    std::vector<Row> rows = {
        {"rename", [](SourceDescriptor& d) { d.name = "Renamed"; }, true},
        {"text colour", [](SourceDescriptor& d) { d.text->colorHex = "#00FF00"; }, true},
        {"text wording", [](SourceDescriptor& d) { d.text->text = "Changed"; }, true},
        {"audio settings", [](SourceDescriptor& d) { d.gainDB = -6; }, true},
        {"text file binding", [](SourceDescriptor& d) { d.text->readFromFile = true; }, false},
        {"kind", [](SourceDescriptor& d) { d.kind = SourceKind::color; }, false},
    };
    for (const Row& row : rows) {
        // Fetched anew per row, because an earlier row may have replaced the object.
        auto before = video(text.id);
        int updates = before->counts.updates;
        row.edit(text);
        engine->apply(withScene({color, text}));
        auto after = video(text.id);
        ASSERT_TRUE(after) << row.change;
        if (row.keepsObject) {
            EXPECT_EQ(after, before) << row.change;
            // Exactly one more: an apply hands the kept source its descriptor once.
            EXPECT_EQ(before->counts.updates, updates + 1) << row.change;
            EXPECT_EQ(before->last, text) << row.change << ": the kept source sees the newest descriptor";
            EXPECT_EQ(before->counts.stops, 0) << row.change;
        } else {
            EXPECT_NE(after, before) << row.change;
            EXPECT_EQ(before->counts.stops, 1) << row.change;
            EXPECT_EQ(after->counts.starts, 1) << row.change;
            // A new object starts from zero, so the one update is the one right after its
            // construction.
            EXPECT_EQ(after->counts.updates, 1) << row.change;
        }
    }
    // The colour of a colour source is part of its identity: a new source, updated at once.
    color.colorHex = "#0000FF";
    engine->apply(withScene({color, text}));
    EXPECT_NE(video(color.id), colorSource);
    // One stop in total also shows that the colour source lived through the six rows, in which its
    // descriptor did not change.
    EXPECT_EQ(colorSource->counts.stops, 1);
    EXPECT_EQ(video(color.id)->last.colorHex, "#0000FF");
}

TEST_F(ApplyFixture, ColourSourceRecolouredInPlaceThroughUpdate) {
    // The synthetic colour source takes a new colour in place when it is handed a descriptor.
    SourceDescriptor color(Uuid::random(), "Colour", SourceKind::color, std::string("#FF0000"));
    SyntheticSourceFactory synthetic;
    auto source = synthetic.makeVideoSource(color);
    ImageContext context("apply-test", ImageContext::Renderer::cpu);
    color.colorHex = "#00FF00";
    // Called directly, because the engine would replace the source on a colour change, as the
    // table test shows. The reference cast throws if the source cannot be updated.
    dynamic_cast<LiveUpdatableSource&>(*source).update(color);
    // Green is chosen because byte 1 of the pixel would be 0 with the old red and is 255 with the
    // new colour.
    auto bitmap = context.createBitmap(*source->image(SourceTime{}), Rect(0, 0, 4, 4));
    EXPECT_EQ(bitmap->pixel(1, 1)[1], 255);
    EXPECT_EQ(bitmap->pixel(1, 1)[0], 0);
}

TEST_F(ApplyFixture, SourceThatIsBothIsStartedAndStoppedOnce) {
    SourceDescriptor screen(Uuid::random(), "Screen", SourceKind::screen);
    engine->apply(withScene({screen}));
    auto both = video<Both>(screen.id);
    ASSERT_TRUE(both);
    // The two bases sit at different addresses inside the object, so the picture pointer is
    // converted to AudioSource* before the comparison.
    EXPECT_EQ(engine->audioSource(screen.id).get(), static_cast<AudioSource*>(both.get()));
    EXPECT_EQ(both->counts.starts, 1);
    EXPECT_TRUE(engine->mixer().sourceIDs().contains(screen.id));
    EXPECT_TRUE(engine->mixer().isActive(screen.id));

    // The path is part of a source's identity, so this forces a rebuild under the same id.
    screen.path = "/elsewhere";
    engine->apply(withScene({screen}));
    EXPECT_EQ(both->counts.stops, 1);
    auto replacement = video<Both>(screen.id);
    ASSERT_TRUE(replacement);
    EXPECT_NE(replacement, both);
    EXPECT_EQ(replacement->counts.starts, 1);
    // The id has to survive in the mixer: removing the old strip must not take the new one with
    // it.
    EXPECT_TRUE(engine->mixer().sourceIDs().contains(screen.id));
    EXPECT_TRUE(engine->mixer().isActive(screen.id)) << "the rebuilt source's new strip is heard";

    engine->apply(SceneCollection{});
    EXPECT_EQ(replacement->counts.stops, 1);
    EXPECT_FALSE(engine->mixer().sourceIDs().contains(screen.id));
}

TEST_F(ApplyFixture, IdenticalSecondApplyChangesNothing) {
    SourceDescriptor pattern(Uuid::random(), "Pattern", SourceKind::testPattern);
    SourceDescriptor tone(Uuid::random(), "Tone", SourceKind::tone);
    auto collection = withScene({pattern, tone});
    engine->apply(collection);
    // Two objects for the pattern and one for the tone. The second apply must leave this number as
    // it is.
    int made = factory->made;
    EXPECT_EQ(made, 3) << "pattern picture, its beep, and the tone";
    int updates = engine->activityUpdates();
    EXPECT_EQ(updates, 1);
    auto picture = video(pattern.id);
    auto beep = std::dynamic_pointer_cast<CountingAudio>(engine->audioSource(pattern.id));
    ASSERT_TRUE(beep);
    EXPECT_EQ(beep->counts.starts, 1);
    EXPECT_FALSE(engine->videoSource(tone.id)) << "a tone has sound only";

    engine->apply(collection);
    EXPECT_EQ(factory->made, made);
    EXPECT_EQ(engine->activityUpdates(), updates) << "the mixer's activity is not touched";
    EXPECT_EQ(video(pattern.id), picture);
    EXPECT_EQ(picture->counts.starts, 1);
    EXPECT_EQ(picture->counts.stops, 0);
    EXPECT_EQ(beep->counts.starts, 1);
}

// Four descriptors but three ids, as second is a copy of first with another name and kind. The
// factory returns null for the scene and camera kinds, and the engine must then hold no source for
// them.
TEST_F(ApplyFixture, EmptyCollectionDuplicatesScenesAndUnbuildableSources) {
    SourceDescriptor first(Uuid::random(), "First", SourceKind::color, std::string("#FF0000"));
    SourceDescriptor second = first;
    second.name = "Second";
    second.kind = SourceKind::text;
    SourceDescriptor scene(Uuid::random(), "Nested", SourceKind::scene);
    SourceDescriptor camera(Uuid::random(), "Camera", SourceKind::camera);
    engine->apply(withScene({first, second, scene, camera}));
    EXPECT_EQ(video(first.id)->last.name, "First") << "the first of two equal ids wins";
    EXPECT_FALSE(engine->videoSource(scene.id));
    EXPECT_FALSE(engine->videoSource(camera.id));
    int made = factory->made;
    engine->apply(withScene({first, second, scene, camera}));
    EXPECT_EQ(factory->made, made) << "a source the factory could not build is not retried";

    auto kept = video(first.id);
    engine->apply(SceneCollection{});
    EXPECT_EQ(kept->counts.stops, 1);
    EXPECT_FALSE(engine->videoSource(first.id));
    // The stinger's own sound source belongs to no collection, so it is the one id left after the
    // rest is removed.
    EXPECT_EQ(engine->mixer().sourceIDs(), std::set<Uuid>{StingerAudioSource::sourceID()});
}

TEST_F(ApplyFixture, ReloadRecreatesOneSource) {
    SourceDescriptor color(Uuid::random(), "Colour", SourceKind::color, std::string("#FF0000"));
    auto collection = withScene({color});
    engine->apply(collection);
    auto before = video(color.id);
    // The descriptor is unchanged, so a plain apply would keep the object; reload replaces it
    // regardless.
    engine->reload(color.id, collection);
    EXPECT_EQ(before->counts.stops, 1);
    EXPECT_NE(video(color.id), before);
    // When the collection no longer holds the id, reload removes the source and builds nothing in
    // its place.
    engine->reload(color.id, SceneCollection{});
    EXPECT_FALSE(engine->videoSource(color.id));
}

// b is reset to a before each case, so the differences do not add up. An explicit false, or
// settings left at their defaults, differ from an absent value and make another source. Filters
// and muting do not count towards identity, so changing them keeps the running source.
TEST(LiveSourceIdentity, AbsentIsNotFalse) {
    SourceDescriptor a(Uuid::random(), "P", SourceKind::testPattern);
    SourceDescriptor b = a;
    b.avSync = false;
    EXPECT_FALSE(sameLiveSource(a, b));
    b = a;
    b.tone = ToneSettings{};
    EXPECT_FALSE(sameLiveSource(a, b));
    b = a;
    b.filters = std::vector<FilterSpec>{FilterSpec{}};
    b.muted = true;
    EXPECT_TRUE(sameLiveSource(a, b));
    b = a;
    b.browser = BrowserSettings{};
    EXPECT_TRUE(sameLiveSource(a, b)) << "browser settings count only for browser sources";
}

} // namespace
} // namespace divezuz
