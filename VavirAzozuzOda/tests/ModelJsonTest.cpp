/*
 * Pins down how model values are written to JSON and how forgiving each decoder is when reading
 * them back. Values built in code go through the writer, the parser and a decoder and must come
 * back equal, while hand-written literals go straight to a decoder to show what a missing,
 * mistyped or unknown entry turns into. The outcomes differ by type: a field may take its default,
 * an optional may stay empty, a list may drop one entry or be replaced whole, or the entire value
 * may be refused. Key counts and key lists fix what gets written.
 */
#include "VavirAzozuzOda/model/ModelJson.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace divezuz;

namespace {
// The parse result is unwrapped without a check, so even literals meant to be refused must be
// well-formed JSON; the refusal under test is the decoder's.
Json parsed(std::string_view text) {
    return json::parse(text).value();
}

/// Writes through the real writer and reads back, so a value survives the document form exactly.
template <class T, class Decode> auto roundTrip(const T& value, Decode decode) {
    // The decoder's result is returned still wrapped, so comparing it with the plain value also
    // fails when decoding gave nothing.
    auto text = json::write(toJson(value));
    EXPECT_TRUE(text) << (text ? "" : text.error().message());
    return decode(parsed(*text));
}

// Names come in the object's iteration order, and the expected lists count on that being
// alphabetical.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it)
        names.push_back(it.key());
    return names;
}
} // namespace

TEST(LeafJson, RoundTrips) {
    NormRect rect{-0.2, 0.3, 1.5, 0.25};
    EXPECT_EQ(roundTrip(rect, decodeNormRect), rect);
    EdgeCrop crop{0.1, 0.2, 0.3, 0.4};
    EXPECT_EQ(roundTrip(crop, decodeEdgeCrop), crop);
    FileRef withBookmark("/a/b.mov", Bytes{0, 255, 7});
    EXPECT_EQ(roundTrip(withBookmark, decodeFileRef), withBookmark);
    // Bookmarks are written as base64: the bytes 0, 255, 7 split into the six-bit groups 0, 15,
    // 60, 7, which spell A, P, 8, H.
    EXPECT_EQ(toJson(withBookmark)["bookmark"], "AP8H");
    // Without a bookmark the key is left out altogether, not written as null.
    EXPECT_EQ(keys(toJson(FileRef("/x"))), std::vector<std::string>{"path"});
    ItemLayout odd{-0.2, 0, 1.5, 1, BoundsType::none, {0.1, 0, 0, 0.2}, 2, false, 0.3, 725, 0.5};
    EXPECT_EQ(roundTrip(odd, decodeItemLayout), odd);
    for (auto fit : allBoundsTypes)
        EXPECT_EQ(decodeBoundsType(json::writeEnum(fit)), fit);
}

TEST(LeafJson, LenientAndStrictReading) {
    // A crop edge that is mistyped, null or missing becomes 0 on its own, so only top survives
    // here. The value must still be an object; four numbers in an array are refused.
    EXPECT_EQ(decodeEdgeCrop(parsed(R"({"left":"a","top":0.1,"right":null})")), (EdgeCrop{0, 0.1, 0, 0}));
    EXPECT_FALSE(decodeEdgeCrop(parsed("[0,0,0,0]")));
    // A rectangle has no such fallback: one missing or mistyped side refuses the whole of it, and
    // the text "1" is not converted to a number.
    EXPECT_FALSE(decodeNormRect(parsed(R"({"x":0,"y":0,"width":1})")));
    EXPECT_FALSE(decodeNormRect(parsed(R"({"x":0,"y":0,"width":1,"height":"1"})")));
    // An unknown name falls back to fill, but a value that is no string at all is refused. Callers
    // can thus tell a strange name from the wrong type.
    EXPECT_EQ(decodeBoundsType(parsed(R"("zoom")")), BoundsType::fill);
    EXPECT_FALSE(decodeBoundsType(parsed("3")));

    // A null bookmark counts as absent, whereas one that is present but undecodable refuses the
    // whole reference, even though the path is good. The path itself is required and must be a
    // string.
    EXPECT_EQ(decodeFileRef(parsed(R"({"path":"/p","bookmark":null})")), FileRef("/p"));
    EXPECT_FALSE(decodeFileRef(parsed(R"({"path":"/p","bookmark":"not base64!"})")));
    EXPECT_FALSE(decodeFileRef(parsed(R"({"path":"/p","bookmark":5})")));
    EXPECT_FALSE(decodeFileRef(parsed(R"({"bookmark":"AAAA"})")));
    EXPECT_FALSE(decodeFileRef(parsed(R"({"path":3})")));
}

TEST(ItemLayoutJson, EachKeyFallsBackOnItsOwn) {
    auto empty = decodeItemLayout(parsed("{}"));
    EXPECT_EQ(empty, ItemLayout::full());
    // A layout writes all eleven keys even when each holds its default.
    EXPECT_EQ(toJson(*empty).size(), 11u);

    struct Case {
        const char* text;
        ItemLayout expected;
    };
    // Starts from a default layout and changes only the named fields, so each expectation also
    // asserts that the other fields kept their defaults.
    auto with = [](auto change) {
        ItemLayout l;
        change(l);
        return l;
    };
    // Every bad entry costs only its own field. In the last case opacity is a boolean and scale is
    // text, so both keep their defaults, the unknown key is ignored, and rotation still arrives as
    // -90.
    const Case cases[] = {
        {R"({"x":"left","width":0.5})", with([](ItemLayout& l) { l.width = 0.5; })},
        {R"({"visible":null})", ItemLayout::full()},
        {R"({"visible":false})", ItemLayout::hidden()},
        {R"({"fit":"zoom","crop":3})", ItemLayout::full()},
        {R"({"fit":"fit","crop":{"bottom":0.5}})", with([](ItemLayout& l) {
             l.fit = BoundsType::fit;
             l.crop.bottom = 0.5;
         })},
        {R"({"opacity":true,"scale":"2","rotation":-90,"unknown":[1]})",
         with([](ItemLayout& l) { l.rotation = -90; })},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeItemLayout(parsed(c.text)), c.expected) << c.text;
    EXPECT_FALSE(decodeItemLayout(parsed("[]")));
    EXPECT_FALSE(decodeItemLayout(parsed(R"("full")")));
}

TEST(TextStyleJson, OptionalsAreWrittenOnlyWhenPresentAndReadLeniently) {
    auto empty = decodeTextStyle(parsed("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, TextStyle());
    EXPECT_EQ(empty->fontSize, 64);
    // Only these three keys are written for a default style; the optional ones appear once they
    // hold a value.
    EXPECT_EQ(keys(toJson(*empty)), (std::vector<std::string>{"colorHex", "fontSize", "text"}));

    TextStyle full("Hi", 40, "#00FF00", std::string("#000000"));
    full.fontName = "Inter";
    full.alignment = TextAlignment::right;
    full.outlineWidth = 2;
    full.outlineHex = "#FF0000";
    full.shadow = TextShadow{"#112233", 1, 2, 3};
    full.padding = 4;
    full.cornerRadius = 5;
    full.lineSpacing = 6;
    full.wrapWidth = 700;
    // A false held by an optional must come back as false and not as absent.
    full.readFromFile = false;
    full.file = FileRef("/t.txt", Bytes{1});
    full.ticker = TickerSettings{true, 60, 800, 20};
    EXPECT_EQ(roundTrip(full, decodeTextStyle), full);
    // The constructor sets four fields and the assignments twelve more, so sixteen keys show that
    // none was dropped on writing.
    EXPECT_EQ(toJson(full).size(), 16u);

    // Any unmatched string, including a wrong capital or an empty one, reads as left, while a
    // value that is no string leaves the alignment unset.
    const std::pair<const char*, std::optional<TextAlignment>> alignments[] = {
        {R"("center")", TextAlignment::center},  {R"("right")", TextAlignment::right},
        {R"("Center")", TextAlignment::left},    {R"("")", TextAlignment::left},
        {R"("justified")", TextAlignment::left}, {"3", std::nullopt},
    };
    for (auto [text, expected] : alignments) {
        auto style = decodeTextStyle(parsed(std::string(R"({"alignment":)") + text + "}"));
        EXPECT_EQ(style->alignment, expected) << text;
    }
    // The name lookup itself reports no match, so the fallback to left seen above is not its
    // answer.
    EXPECT_FALSE(textAlignmentFromString("justified"));

    // Nested objects fill their own gaps: an empty shadow object yields a default shadow, and a
    // ticker with only enabled set takes 120, 1600 and 160 for the rest.
    auto style =
        decodeTextStyle(parsed(R"({"shadow":{},"ticker":{"enabled":true},"fontSize":"big","text":"x"})"));
    EXPECT_EQ(style->shadow, TextShadow());
    EXPECT_EQ(style->ticker, (TickerSettings{true, 120, 1600, 160}));
    EXPECT_EQ(style->fontSize, 64);
    EXPECT_EQ(style->text, "x");
    // A shadow that is no object leaves the optional empty instead of creating a default one.
    EXPECT_FALSE(decodeTextStyle(parsed(R"({"shadow":true})"))->shadow);

    // Reading from a file needs both the flag and a file reference; either one alone is not
    // enough.
    EXPECT_FALSE(decodeTextStyle(parsed(R"({"readFromFile":true})"))->usesFile());
    EXPECT_TRUE(decodeTextStyle(parsed(R"({"readFromFile":true,"file":{"path":"/a"}})"))->usesFile());
    EXPECT_FALSE(decodeTextStyle(parsed(R"({"readFromFile":false,"file":{"path":"/a"}})"))->usesFile());
    EXPECT_FALSE(decodeTextStyle(parsed("[]")));
}

TEST(GeneratedSettingsJson, SlideshowBrowserTone) {
    auto slides = decodeSlideshowSettings(parsed("{}"));
    EXPECT_EQ(slides, SlideshowSettings());
    EXPECT_EQ(toJson(*slides).size(), 8u);
    EXPECT_EQ(SlideshowSettings({}, std::nullopt), *slides);
    // The file list drops the entry it can't read and keeps the good one. For sizes, 720.0 passes
    // as an integer because it has no fraction, while 1280.5 gives way to the default width.
    slides =
        decodeSlideshowSettings(parsed(R"({"files":[{"path":"/a.png"},3],"width":1280.5,"height":720.0})"));
    ASSERT_EQ(slides->files.size(), 1u);
    EXPECT_EQ(slides->width, 1920) << "a fractional size is no integer";
    EXPECT_EQ(slides->height, 720);
    // Unlike text alignment, a transition of the wrong type gets the same fallback as an unknown
    // name, fade. Matching is case-sensitive, so "Fade" reaches fade only through that fallback.
    const std::pair<const char*, SlideTransition> transitions[] = {{R"("Fade")", SlideTransition::fade},
                                                                   {R"("wipe")", SlideTransition::fade},
                                                                   {"2", SlideTransition::fade},
                                                                   {R"("slide")", SlideTransition::slide},
                                                                   {R"("cut")", SlideTransition::cut}};
    for (auto [text, expected] : transitions)
        EXPECT_EQ(decodeSlideshowSettings(parsed(std::string(R"({"transition":)") + text + "}"))->transition,
                  expected)
            << text;
    SlideshowSettings full({FileRef("/1.png"), FileRef("/2.png", Bytes{3})}, FileRef("/dir"));
    // The negative interval and the zero width below come back unchanged: decoding checks types,
    // not ranges, so code using these settings can meet such values.
    full.intervalSeconds = -1;
    full.transition = SlideTransition::slide;
    full.shuffle = true;
    full.loop = false;
    full.width = 0;
    EXPECT_EQ(roundTrip(full, decodeSlideshowSettings), full);

    auto browser = decodeBrowserSettings(parsed("{}"));
    EXPECT_EQ(browser, BrowserSettings());
    EXPECT_EQ(browser->css.size(), 80u);
    EXPECT_EQ(toJson(*browser).size(), 6u);
    EXPECT_EQ(BrowserSettings("https://", 1280, 720, 30), *browser);
    // Null brings back the default style sheet, but an empty string is kept, which lets a page
    // have no extra CSS.
    EXPECT_EQ(decodeBrowserSettings(parsed(R"({"css":null})"))->css, BrowserSettings::defaultCSS);
    EXPECT_EQ(decodeBrowserSettings(parsed(R"({"css":""})"))->css, "");
    BrowserSettings page("https://example.org/overlay", 1920, 1080, 60);
    page.localFile = FileRef("/page.html");
    page.pageAudio = false;
    EXPECT_EQ(roundTrip(page, decodeBrowserSettings), page);

    EXPECT_EQ(decodeToneSettings(parsed("{}")), ToneSettings());
    // The unreadable frequency falls back to 1000 while the level beside it is still taken.
    EXPECT_EQ(decodeToneSettings(parsed(R"({"frequency":"high","levelDBFS":-6})")), (ToneSettings{1000, -6}));
    EXPECT_EQ(roundTrip(ToneSettings{440, -12}, decodeToneSettings), (ToneSettings{440, -12}));
    EXPECT_FALSE(decodeToneSettings(parsed("1")));
}

TEST(TransitionJson, SpecDefaultsAndFallbacks) {
    auto a = decodeTransitionSpec(parsed("{}")), b = decodeTransitionSpec(parsed("{}"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id) << "each read without an id gets a fresh one";
    // Copying the value carries its freshly made id along, so the comparison below can turn on the
    // kind alone.
    TransitionSpec expected = *a;
    expected.kind = TransitionKind::fade;
    EXPECT_EQ(*a, expected);
    EXPECT_EQ(a->durationMs, 300);
    EXPECT_EQ(a->stingerCutMs, 500);

    // Text, null and unknown names each cost just their own field; "500" is not converted, so the
    // duration stays at 300.
    auto odd = decodeTransitionSpec(parsed(
        R"({"kind":2,"direction":"diagonal","lumaPattern":"spiral","durationMs":"500","stingerCutMs":null,
            "lumaSoftness":null})"));
    EXPECT_EQ(odd->kind, TransitionKind::fade);
    EXPECT_EQ(odd->direction, TransitionDirection::left);
    EXPECT_EQ(odd->lumaPattern, LumaPattern::linearLeft);
    EXPECT_EQ(odd->durationMs, 300);
    EXPECT_EQ(odd->stingerCutMs, 500);
    EXPECT_EQ(odd->lumaSoftness, 0.1);
    EXPECT_EQ(decodeTransitionSpec(parsed(R"({"kind":"dissolve"})"))->kind, TransitionKind::fade);
    EXPECT_FALSE(decodeTransitionSpec(parsed("5")));

    TransitionSpec stinger;
    stinger.kind = TransitionKind::stinger;
    stinger.direction = TransitionDirection::down;
    stinger.lumaPattern = LumaPattern::clock;
    stinger.lumaSoftness = 0.3;
    stinger.lumaInvert = true;
    stinger.stinger = FileRef("/s.mov");
    stinger.stingerCutMs = 1200;
    EXPECT_EQ(roundTrip(stinger, decodeTransitionSpec), stinger);
    TransitionSpec plain = TransitionSpec::fade(700);
    // The stinger file is optional, so a plain fade has no such key, although the stinger cut time
    // has a default in every spec.
    EXPECT_FALSE(toJson(plain).contains("stinger"));
    EXPECT_EQ(roundTrip(plain, decodeTransitionSpec), plain);
}

TEST(TransitionJson, SettingsQuickListIsAllOrNothing) {
    // An empty list is a valid choice and stays empty; only a missing or unreadable list brings
    // back the default buttons.
    auto settings = decodeTransitionSettings(parsed(R"({"quick":[]})"));
    EXPECT_TRUE(settings->quick.empty());
    EXPECT_EQ(settings->current.kind, TransitionKind::fade);
    EXPECT_EQ(settings->current.durationMs, 300);
    // One bad entry replaces the entire list, unlike slideshow files or source filters, where only
    // the bad entry is dropped.
    EXPECT_EQ(decodeTransitionSettings(parsed(R"({"quick":[{}, 5]})"))->quick,
              TransitionSettings::defaultQuick());
    EXPECT_EQ(decodeTransitionSettings(parsed("{}"))->quick, TransitionSettings::defaultQuick());
    EXPECT_EQ(decodeTransitionSettings(parsed(R"({"quick":{"a":1}})"))->quick,
              TransitionSettings::defaultQuick());
    // An empty object is a readable entry and becomes a default fade, so the list is kept with one
    // element. The text given for current is no object, so it falls back too.
    auto one = decodeTransitionSettings(parsed(R"({"quick":[{}],"current":"fade"})"));
    ASSERT_EQ(one->quick.size(), 1u);
    EXPECT_EQ(one->quick[0].durationMs, 300);
    EXPECT_EQ(one->current.kind, TransitionKind::fade);
    EXPECT_FALSE(decodeTransitionSettings(parsed("[]")));

    TransitionSettings custom{TransitionSpec::fade(900), {TransitionSpec::cut(), TransitionSpec::fade(100)}};
    EXPECT_EQ(roundTrip(custom, decodeTransitionSettings), custom);
}

TEST(FilterSpecJson, KindIsTheOnlyRequiredKey) {
    auto blur = decodeFilterSpec(parsed(R"({"kind":"blur"})"));
    ASSERT_TRUE(blur);
    EXPECT_EQ(blur->name, "Blur");
    EXPECT_TRUE(blur->enabled);
    // The maps hold only what was stored. The lookups below still answer 8 and gaussian, so a
    // default comes from the filter kind and not from the map.
    EXPECT_TRUE(blur->params.empty() && blur->colors.empty() && blur->options.empty());
    EXPECT_EQ(blur->value("radius"), 8);
    EXPECT_EQ(blur->option("type"), "gaussian");

    // A missing or unknown kind refuses the filter, where a transition would fall back to fade.
    // The key is matched exactly, so neither another case nor the display name will do.
    EXPECT_FALSE(decodeFilterSpec(parsed("{}")));
    EXPECT_FALSE(decodeFilterSpec(parsed(R"({"kind":"Blur"})")));
    EXPECT_FALSE(decodeFilterSpec(parsed(R"({"kind":"Chroma Key"})")));
    // Each remaining key fails alone, even the malformed id. The file lacks its path, so the
    // reference is refused and the optional stays empty while the filter survives.
    auto lenient = decodeFilterSpec(parsed(
        R"({"kind":"chromaKey","enabled":"no","id":"x","name":null,"params":{"similarity":300,"spill":"a"},
            "colors":{"key":"#0000FF"},"options":[1],"file":{"bookmark":"AAAA"}})"));
    ASSERT_TRUE(lenient);
    EXPECT_TRUE(lenient->enabled);
    EXPECT_EQ(lenient->name, "Chroma Key");
    EXPECT_TRUE(lenient->params.empty()) << "one text among the numbers empties the map";
    EXPECT_EQ(lenient->colors.at("key"), "#0000FF");
    EXPECT_TRUE(lenient->options.empty());
    EXPECT_FALSE(lenient->file);

    FilterSpec full(FilterKind::imageMask, std::string("Mask"));
    full.enabled = false;
    // Names the kind may not know, such as custom, must survive the trip along with their values.
    full.params = {{"opacity", 50}, {"custom", -3}};
    full.colors = {{"color", "#FF0000"}};
    full.options = {{"mode", "blendAdd"}};
    full.file = FileRef("/mask.png", Bytes{1, 2});
    EXPECT_EQ(roundTrip(full, decodeFilterSpec), full);
    auto written = toJson(FilterSpec(FilterKind::sharpen));
    EXPECT_FALSE(written.contains("file"));
    EXPECT_TRUE(written["params"].is_object() && written["params"].empty());
}

TEST(SourceDescriptorJson, IdentityFieldsAndPerFieldFallbacks) {
    auto camera =
        decodeSourceDescriptor(parsed(R"({"id":"11111111-1111-4111-8111-111111111111","kind":"camera"})"));
    ASSERT_TRUE(camera);
    // Without a name the source takes the text of its kind.
    EXPECT_EQ(camera->name, "camera");
    EXPECT_EQ(camera->channelSettings(), (AudioChannelSettings{}));
    // These ten keys are written even when they hold defaults; unset optionals add none.
    EXPECT_EQ(keys(toJson(*camera)),
              (std::vector<std::string>{"balance", "gainDB", "id", "kind", "monitoring", "muted", "name",
                                        "push", "syncOffsetMs", "tracks"}));

    // Both id and kind must be present and readable, since neither has a fallback: a changed
    // capital, an unknown kind and a shortened id are all refused.
    const char* failing[] = {
        R"({"id":"11111111-1111-4111-8111-111111111111","kind":"Camera"})",
        R"({"id":"11111111-1111-4111-8111-111111111111","kind":"hologram"})",
        R"({"id":"11111111-1111-4111-8111-111111111111"})",
        R"({"kind":"camera"})",
        R"({"id":"11111111-1111","kind":"camera"})",
        R"(["camera"])",
    };
    for (const char* text : failing)
        EXPECT_FALSE(decodeSourceDescriptor(parsed(text))) << text;

    // Fields with defaults return to them, so a track mask of 256 becomes all tracks, while
    // optionals such as width and text end up empty. The filter list loses only the 42, which
    // moves sharpen to index 1.
    auto odd = decodeSourceDescriptor(parsed(
        R"({"id":"11111111-1111-4111-8111-111111111111","kind":"microphone","gainDB":"loud","syncOffsetMs":12,
            "monitoring":2,"tracks":256,"push":[],"filters":[{"kind":"blur"},42,{"kind":"sharpen"}],
            "audioFilters":{"kind":"gain"},"width":1.5,"sceneID":"x","text":"hello","stress":"yes"})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->gainDB, 0);
    EXPECT_EQ(odd->syncOffsetMs, 12);
    EXPECT_EQ(odd->monitoring, MonitoringMode::off);
    EXPECT_EQ(odd->tracks, TrackMask::all());
    EXPECT_EQ(odd->push, PushToSettings{});
    ASSERT_TRUE(odd->filters);
    ASSERT_EQ(odd->filters->size(), 2u);
    EXPECT_EQ((*odd->filters)[1].kind, FilterKind::sharpen);
    EXPECT_FALSE(odd->audioFilters);
    EXPECT_FALSE(odd->width || odd->sceneID || odd->text || odd->stress);
    // An empty filter list reads as no list at all, so the optional must be checked before use
    // even when the key was there.
    EXPECT_FALSE(decodeSourceDescriptor(
                     parsed(R"({"id":"11111111-1111-4111-8111-111111111111","kind":"color","filters":[]})"))
                     ->filters);
}

TEST(SourceDescriptorJson, RoundTripsEveryField) {
    // A field added to the descriptor should be set here too, or its loss on writing or reading
    // would go unseen.
    SourceDescriptor d(Uuid::random(), "Everything", SourceKind::browser, std::string("#FF00FF"),
                       std::string("/m/clip.mov"), TextStyle("t", 20, "#FFFFFF"), std::string("cam-1"), true);
    d.bookmark = Bytes{9, 8, 7};
    d.bundleID = "org.example.player";
    d.stress = false;
    d.loop = true;
    d.captureAudio = false;
    d.gainDB = -4.5;
    d.muted = true;
    d.syncOffsetMs = -120;
    d.filters = std::vector<FilterSpec>{FilterSpec(FilterKind::lut), FilterSpec(FilterKind::roundedCorners)};
    d.width = 640;
    d.height = 360;
    d.sceneID = Uuid::random();
    d.slideshow = SlideshowSettings({FileRef("/s/1.png")}, std::nullopt);
    d.browser = BrowserSettings("https://example.org/a/b", 800, 600, 24);
    d.balance = 0.25;
    d.monitoring = MonitoringMode::monitorAndOutput;
    d.tracks = TrackMask(0b101010);
    d.push = PushToSettings{true, false, 300};
    d.audioFilters = std::vector<AudioFilterSpec>{AudioFilterSpec(Uuid::random(), AudioFilterKind::eq3)};
    d.tone = ToneSettings{250, -3};
    auto back = roundTrip(d, decodeSourceDescriptor);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
    // The ten keys that are always written plus the eighteen optionals set here make 28.
    EXPECT_EQ(toJson(d).size(), 28u);
    EXPECT_EQ(toJson(d)["id"], d.id.uuidString());
}

TEST(SceneJson, ItemsScenesAndCanvasMaps) {
    SceneItem item(Uuid::random(), Uuid::random(), ItemLayout::fitted(),
                   ItemLayout::pip(ItemLayout::Corner::topLeft, 0.3, 9.0 / 16, 0.02));
    item.locked = true;
    EXPECT_EQ(roundTrip(item, decodeSceneItem), item);
    // Removing one canvas shows that reading doesn't fill in the missing one when the map itself
    // is readable.
    item.layouts.erase(CanvasID::vertical);
    EXPECT_EQ(roundTrip(item, decodeSceneItem), item) << "one canvas stays one entry";
    EXPECT_EQ(keys(toJson(item)["layouts"]), std::vector<std::string>{"landscape"});

    // The unknown canvas name spoils the whole map: even the readable x of 0.5 is lost, and both
    // canvases get the full layout.
    auto bare = decodeSceneItem(parsed(
        R"({"id":"55555555-5555-4555-8555-555555555555","sourceID":"11111111-1111-4111-8111-111111111111",
            "layouts":{"landscape":{"x":0.5},"square":{}}})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->layouts, (CanvasMap<ItemLayout>{{CanvasID::landscape, ItemLayout::full()},
                                                    {CanvasID::vertical, ItemLayout::full()}}));
    EXPECT_FALSE(decodeSceneItem(parsed(R"({"id":"55555555-5555-4555-8555-555555555555"})")));

    StudioScene group{Uuid::random(), "Group", {item}, true, {{CanvasID::landscape, {0.1, 0.2, 0.3, 0.4}}}};
    EXPECT_EQ(roundTrip(group, decodeStudioScene), group);
    // Only the id is required of a scene. The rectangle lacks its height, which the strict
    // rectangle decoder refuses.
    auto scene = decodeStudioScene(parsed(
        R"({"id":"44444444-4444-4444-8444-444444444444","groupBounds":{"landscape":{"x":0,"y":0,"width":1}}})"));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->name, "Scene");
    EXPECT_FALSE(scene->isGroup);
    EXPECT_TRUE(scene->items.empty());
    EXPECT_TRUE(scene->groupBounds.empty()) << "an unreadable rectangle empties the whole map";
    EXPECT_FALSE(decodeStudioScene(parsed(R"({"name":"x"})")));
}
