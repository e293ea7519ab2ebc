/*
 * Checks how scene collections are written to JSON text and read back, using built-in collections,
 * inline texts and fixture files. Reading is lenient inside the document: a bad element is dropped
 * or a bad field takes a default, while text that is not JSON or not an object at the top level is
 * an error. Writing is strict and refuses a number that JSON cannot hold. The fixture tests pass
 * through readFixture(), which loads the bytes and decodes them, and then assert list sizes before
 * indexing, so that a failed read stops the test there.
 */
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

using namespace divezuz;

namespace {
// Opens in binary mode so the reader gets the file's bytes unchanged. DIVEZUZ_FIXTURES_DIR has to
// be defined as a string by the build. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value; a file that cannot be opened therefore yields an empty string,
// which the reader refuses.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(DIVEZUZ_FIXTURES_DIR) + "/collections/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// After a failed read this records the error and returns an empty collection. The size assertions
// at the start of the calling tests then stop them before they index into empty lists.
SceneCollection readFixture(const std::string& name) {
    auto collection = readSceneCollection(fixture(name));
    EXPECT_TRUE(collection) << name << ": " << (collection ? "" : collection.error().message());
    return collection ? *collection : SceneCollection{};
}

// The text must be a valid UUID, since the parse result is dereferenced without a check.
Uuid id(const char* text) {
    return *Uuid::parse(text);
}
} // namespace

TEST(SceneCollectionDocument, TestSignalSurvivesWritingAndReading) {
    for (bool avSync : {false, true}) {
        auto original = SceneCollection::testSignal(avSync);
        auto text = writeSceneCollection(original);
        ASSERT_TRUE(text) << text.error().message();
        auto back = readSceneCollection(*text);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, original);
        // Writing what was read back must give identical text, which is stricter than equal
        // collections: unstable key order or number formatting would fail here.
        EXPECT_EQ(writeSceneCollection(*back).value(), *text) << "writing is deterministic";
    }
}

TEST(SceneCollectionDocument, WrittenFormUsesSortedKeysUpperCaseIdsAndNoAbsentOptionals) {
    auto collection = SceneCollection::testSignal(false);
    collection.sources[0].path = "/a/b.mov";
    // These two bytes are chosen to reach both special base64 characters. 0xFB 0xFF is 11111011
    // 11111111, which splits into 62, 63 and, after two zero bits are added, 60. That gives "+",
    // "/", "8" and one "=" of padding.
    collection.sources[0].bookmark = Bytes{0xFB, 0xFF};
    auto text = writeSceneCollection(collection).value();
    EXPECT_NE(text.find(collection.sources[0].id.uuidString()), std::string::npos);
    EXPECT_NE(text.find("\"/a/b.mov\""), std::string::npos) << "slashes are not escaped";
    EXPECT_NE(text.find("\"+/8=\""), std::string::npos) << "bytes as base64";
    // The test signal has no preview scene, so its key must be left out altogether and not written
    // as null.
    EXPECT_EQ(text.find("previewSceneID"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    // The quoted key names are searched for, so the positions compare where each key first appears
    // in the text.
    EXPECT_LT(text.find("\"activeSceneID\""), text.find("\"scenes\""));
    EXPECT_LT(text.find("\"scenes\""), text.find("\"sources\""));
    EXPECT_LT(text.find("\"sources\""), text.find("\"transitions\""));
}

TEST(SceneCollectionDocument, EmptyObjectGetsSceneOneAndDefaultTransitions) {
    auto collection = readSceneCollection("{}").value();
    EXPECT_TRUE(collection.sources.empty());
    ASSERT_EQ(collection.scenes.size(), 1u);
    EXPECT_EQ(collection.scenes[0].name, "Scene 1");
    // Filling in a scene does not fill in the ids. They stay unset, and activeScene() and
    // previewScene() fall back to the first ordinary scene. Comparing addresses shows that they
    // return pointers into the collection's own list, not copies.
    EXPECT_FALSE(collection.activeSceneID || collection.previewSceneID);
    EXPECT_EQ(collection.activeScene(), &collection.scenes[0]);
    EXPECT_EQ(collection.previewScene(), &collection.scenes[0]);
    EXPECT_EQ(collection.transitions.current.kind, TransitionKind::fade);
    EXPECT_EQ(collection.transitions.current.durationMs, 300);
    EXPECT_EQ(collection.transitions.quick, TransitionSettings::defaultQuick());
}

TEST(SceneCollectionDocument, UnreadableDocumentsGiveClearErrors) {
    auto truncated = readSceneCollection(fixture("truncated.json"));
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, SceneCollectionError::Kind::invalidJSON);
    EXPECT_NE(truncated.error().message().find("could not be read"), std::string::npos);
    EXPECT_NE(truncated.error().message().find("not valid JSON"), std::string::npos);

    // Each text is valid JSON, but its top level is not an object, so the kind is notACollection
    // and not invalidJSON. The array is refused even though it holds an object with a sources key.
    for (const char* text : {"[{\"sources\": []}]", "\"collection\"", "42", "null", "true"}) {
        auto result = readSceneCollection(text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error().kind, SceneCollectionError::Kind::notACollection) << text;
        EXPECT_EQ(
            result.error().message(),
            "The scene collection could not be read because the file does not contain a scene collection.");
    }
    EXPECT_FALSE(readSceneCollection(fixture("not-an-object.json")));
    EXPECT_FALSE(readSceneCollection(""));
    // A hundred thousand unclosed brackets must come back as an ordinary error. A reader that
    // recursed once per level could run out of stack here.
    EXPECT_FALSE(readSceneCollection(std::string(100000, '[')));

    auto collection = SceneCollection::testSignal(false);
    // JSON has no NaN, and the JSON library would print it as null. One such number deep inside a
    // layout is enough to refuse the whole collection.
    collection.scenes[0].items[1].layouts[CanvasID::landscape].x = std::numeric_limits<double>::quiet_NaN();
    auto written = writeSceneCollection(collection);
    ASSERT_FALSE(written) << "NaN is refused, never written as null";
    EXPECT_EQ(written.error().kind, SceneCollectionError::Kind::unwritable);
    EXPECT_NE(written.error().message().find("could not be saved"), std::string::npos);
}

TEST(SceneCollectionFixtures, BadElementsAreDroppedAndTheRestKept) {
    auto c = readFixture("bad-elements.json");
    ASSERT_EQ(c.sources.size(), 2u);
    EXPECT_EQ(c.sources[0].id, id("11111111-1111-4111-8111-111111111111"));
    EXPECT_EQ(c.sources[1].id, id("33333333-3333-4333-8333-333333333333"));

    const auto& cam = c.sources[0];
    ASSERT_TRUE(cam.filters);
    ASSERT_EQ(cam.filters->size(), 2u);
    EXPECT_EQ((*cam.filters)[0].kind, FilterKind::blur);
    EXPECT_EQ((*cam.filters)[0].params.at("radius"), 4);
    EXPECT_EQ((*cam.filters)[1].kind, FilterKind::sharpen);
    EXPECT_TRUE((*cam.filters)[1].enabled);
    ASSERT_TRUE(cam.audioFilters);
    ASSERT_EQ(cam.audioFilters->size(), 2u);
    // value() returns 32 while the stored parameter remains 100. The limit is applied when the
    // parameter is used, so the number from the file is not lost when the collection is saved
    // again.
    EXPECT_EQ((*cam.audioFilters)[0].value("ratio"), 32);
    EXPECT_EQ((*cam.audioFilters)[0].params.at("ratio"), 100);
    EXPECT_EQ((*cam.audioFilters)[1].kind, AudioFilterKind::audioUnit);
    // The filter is kept without its audio unit, so code that uses this kind must handle the
    // missing description.
    EXPECT_FALSE((*cam.audioFilters)[1].audioUnit);
    EXPECT_EQ((*cam.audioFilters)[1].name, "Audio Unit");

    EXPECT_FALSE(c.sources[1].filters) << "a filter list that is no array reads as absent";
    EXPECT_FALSE(c.sources[1].audioFilters) << "an empty list reads as absent";
    EXPECT_EQ(c.sources[1].name, "color");

    ASSERT_EQ(c.scenes.size(), 2u);
    EXPECT_EQ(c.scenes[0].name, "Main");
    ASSERT_EQ(c.scenes[0].items.size(), 2u);
    EXPECT_EQ(c.scenes[0].items[0].layout(CanvasID::vertical), ItemLayout::full());
    EXPECT_TRUE(c.scenes[0].items[1].locked);
    EXPECT_EQ(c.scenes[1].name, "Scene");
    EXPECT_EQ(c.activeSceneID, id("44444444-4444-4444-8444-444444444444"));
    // With no preview id, previewScene() gives the active scene, which is "Main".
    EXPECT_FALSE(c.previewSceneID);
    EXPECT_EQ(c.previewScene()->name, "Main");
}

// Fields are judged one by one, so a default in one leaves its neighbours as read: width ends up
// absent while height is 720.
TEST(SceneCollectionFixtures, WrongTypedFieldsTakeTheirDefaults) {
    auto c = readFixture("wrong-types.json");
    ASSERT_EQ(c.sources.size(), 1u);
    const auto& s = c.sources[0];
    EXPECT_EQ(s.name, "text");
    EXPECT_EQ(s.gainDB, 0);
    EXPECT_FALSE(s.muted);
    EXPECT_EQ(s.syncOffsetMs, 20);
    EXPECT_EQ(s.balance, -0.5);
    EXPECT_EQ(s.tracks, TrackMask::all());
    EXPECT_EQ(s.push, (PushToSettings{true, false, 0}));
    EXPECT_FALSE(s.width);
    EXPECT_EQ(s.height, 720);

    ASSERT_TRUE(s.text);
    EXPECT_EQ(s.text->text, "Hello");
    EXPECT_EQ(s.text->fontSize, 64);
    EXPECT_EQ(s.text->colorHex, "#FF0000");
    EXPECT_FALSE(s.text->shadow);
    EXPECT_EQ(s.text->ticker, (TickerSettings{true, 120, 1600, 160}));
    EXPECT_FALSE(s.text->padding);
    EXPECT_FALSE(s.text->file);
    EXPECT_FALSE(s.text->usesFile());

    ASSERT_TRUE(s.slideshow);
    ASSERT_EQ(s.slideshow->files.size(), 1u);
    EXPECT_EQ(s.slideshow->files[0].path, "/a.png");
    EXPECT_EQ(s.slideshow->intervalSeconds, 5);
    EXPECT_EQ(s.slideshow->width, 1920);
    EXPECT_FALSE(s.slideshow->loop);
    ASSERT_TRUE(s.browser);
    EXPECT_EQ(s.browser->css, BrowserSettings::defaultCSS);
    EXPECT_EQ(s.browser->fps, 60);
    EXPECT_FALSE(s.browser->localFile);
    EXPECT_EQ(s.tone, (ToneSettings{1000, -6}));

    ASSERT_EQ(c.scenes.size(), 1u);
    const auto& scene = c.scenes[0];
    EXPECT_EQ(scene.name, "Scene");
    EXPECT_FALSE(scene.isGroup);
    ASSERT_EQ(scene.items.size(), 1u);
    EXPECT_FALSE(scene.items[0].locked);
    auto land = scene.items[0].layout(CanvasID::landscape);
    EXPECT_EQ(land.x, 0);
    EXPECT_EQ(land.width, 0.5);
    EXPECT_TRUE(land.visible);
    EXPECT_EQ(land.crop, EdgeCrop::none());
    // Reading does not limit ranges. An opacity of 2 and a rotation of 725 come through as they
    // are, so code that draws the item has to cope with such values.
    EXPECT_EQ(land.opacity, 2);
    EXPECT_EQ(land.rotation, 725);
    auto vert = scene.items[0].layout(CanvasID::vertical);
    EXPECT_FALSE(vert.visible);
    EXPECT_EQ(vert.crop, (EdgeCrop{0, 0.1, 0, 0}));

    EXPECT_EQ(c.transitions.current.kind, TransitionKind::fade);
    EXPECT_EQ(c.transitions.current.durationMs, 300);
    EXPECT_EQ(c.transitions.current.stingerCutMs, 500);
    EXPECT_EQ(c.transitions.current.lumaSoftness, 0.1);
    EXPECT_TRUE(c.transitions.current.lumaInvert);
    EXPECT_EQ(c.transitions.current.stinger, FileRef("/s.mov"));
    EXPECT_EQ(c.transitions.quick, TransitionSettings::defaultQuick());
}

// What an unknown text turns into depends on the type: monitoring becomes off and a slide
// transition becomes fade, but an unknown source kind has no fallback and costs the source.
TEST(SceneCollectionFixtures, UnknownEnumTextsFallBackPerType) {
    auto c = readFixture("unknown-enums.json");
    ASSERT_EQ(c.sources.size(), 4u) << "an unknown source kind drops only that source";
    EXPECT_EQ(c.sources[0].monitoring, MonitoringMode::off);
    EXPECT_EQ(c.sources[1].monitoring, MonitoringMode::off);
    EXPECT_EQ(c.sources[1].text->alignment, TextAlignment::left);
    EXPECT_FALSE(c.sources[2].text->alignment);
    EXPECT_EQ(c.sources[3].slideshow->transition, SlideTransition::fade);
    auto item = c.scenes[0].items[0];
    EXPECT_EQ(item.layout(CanvasID::landscape).fit, BoundsType::fill);
    EXPECT_EQ(item.layout(CanvasID::vertical).fit, BoundsType::fit);
    // The id and the 750 ms duration survive beside the default kind and direction, so one unknown
    // text does not reset the whole transition.
    EXPECT_EQ(c.transitions.current.id, id("99999999-9999-4999-8999-999999999999"));
    EXPECT_EQ(c.transitions.current.kind, TransitionKind::fade);
    EXPECT_EQ(c.transitions.current.direction, TransitionDirection::left);
    EXPECT_EQ(c.transitions.current.lumaPattern, LumaPattern::linearLeft);
    EXPECT_EQ(c.transitions.current.durationMs, 750);
    // An empty quick list is a valid result and is not replaced by defaultQuick(), in contrast to
    // the wrong-types fixture.
    EXPECT_TRUE(c.transitions.quick.empty());
}

// Layouts and group bounds are maps keyed by canvas, and they are accepted or dropped as a unit.
// When a map is dropped, the lookup returns the full canvas for both orientations.
TEST(SceneCollectionFixtures, NonCanvasMapKeysMakeTheWholeMapFallBack) {
    auto c = readFixture("non-canvas-keys.json");
    ASSERT_EQ(c.scenes.size(), 4u);
    const auto& items = c.scenes[0].items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].layout(CanvasID::landscape), ItemLayout::full()) << "even the valid member is dropped";
    EXPECT_EQ(items[0].layout(CanvasID::vertical), ItemLayout::full());
    // A map with only one canvas is fine: it keeps its single entry, and the other canvas is not
    // filled in.
    EXPECT_EQ(items[1].layouts.size(), 1u);
    EXPECT_EQ(items[1].layout(CanvasID::vertical).y, 0.5);
    EXPECT_TRUE(c.scenes[1].groupBounds.empty());
    EXPECT_EQ(c.scenes[1].bounds(CanvasID::landscape), NormRect::full());
    EXPECT_TRUE(c.scenes[2].groupBounds.empty()) << "one incomplete rectangle empties the map";
    EXPECT_EQ(c.scenes[3].bounds(CanvasID::vertical), (NormRect{0.2, 0.3, 0.4, 0.5}));
    EXPECT_EQ(c.visibleScenes().size(), 1u);
    EXPECT_EQ(c.source(id("11111111-1111-4111-8111-111111111111"))->sceneID,
              id("66666666-6666-4666-8666-666666666666"));
}

// The inserted scene moves the group to index 1, so positions must not be remembered across
// reading. The active id is left alone, and activeScene() accepts a group when the id names one.
TEST(SceneCollectionDocument, AllGroupsGetSceneOneInFront) {
    auto c = readSceneCollection(R"({"scenes":[{"id":"66666666-6666-4666-8666-666666666666","isGroup":true}],
                                     "activeSceneID":"66666666-6666-4666-8666-666666666666"})")
                 .value();
    ASSERT_EQ(c.scenes.size(), 2u);
    EXPECT_EQ(c.scenes[0].name, "Scene 1");
    EXPECT_EQ(c.visibleScenes().size(), 1u);
    EXPECT_TRUE(c.activeScene()->isGroup) << "the stored id still names the group";
}
