/*
 * Checks the recording settings, the split policy derived from them and the container type, mostly
 * through their JSON forms. Reading is lenient: an unreadable field takes a fallback without
 * spoiling its neighbours, and the settings as a whole are refused when the value is not an
 * object. Two helpers turn text into JSON and then into settings, and the tests compare the result
 * with defaults or expected values. Other tests set the fields directly to check what split() and
 * effectiveContainer() derive from them.
 */
#include "VavirAzozuzOda/recording/RecordingSettings.h"
#include "VavirAzozuzOda/recording/RecordingContainer.h"
#include "VavirAzozuzOda/recording/RecordingJson.h"
#include "VavirAzozuzOda/recording/SplitPolicy.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace divezuz {
namespace {

// Text that does not parse marks the test as failed and yields a null value, so the caller can go
// on without reading an empty result.
Json parsed(std::string_view text) {
    auto j = json::parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j.value_or(Json());
}

// A refused document gives default settings, which could match what a caller expects, so the check
// here is what makes the test fail.
RecordingSettings decoded(std::string_view text) {
    auto s = decodeRecordingSettings(parsed(text));
    EXPECT_TRUE(s) << text;
    return s.value_or(RecordingSettings{});
}

TEST(RecordingSettings, DefaultsRoundTripWithAllFourteenKeys) {
    const RecordingSettings d;
    EXPECT_EQ(d.filenameTemplate, "Divezuz %CCYY-%MM-%DD %hh.%mm.%ss %canvas");
    EXPECT_EQ(d.container, RecordingContainer::mp4);
    EXPECT_EQ(d.canvases, (std::vector{CanvasID::landscape, CanvasID::vertical}));
    EXPECT_EQ(d.tracks.rawValue, 1);
    EXPECT_EQ(d.mode, RecordingMode::passthrough);
    EXPECT_EQ(d.codec, VideoCodec::hevc);
    EXPECT_EQ(d.rateControl, RateControl::quality);
    EXPECT_EQ(d.quality, 0.75);
    EXPECT_EQ(d.bitrateKbps, 20000);
    EXPECT_EQ(d.audioKbps, 256);
    EXPECT_EQ(d.splitMinutes, 0);
    EXPECT_EQ(d.splitMegabytes, 0);
    EXPECT_EQ(d.replaySeconds, 30);
    EXPECT_FALSE(d.replayAutoStart);

    const Json j = toJson(d);
    // The count catches a new key that is written without being added to the expected text below.
    EXPECT_EQ(j.size(), 14u);
    EXPECT_EQ(j, parsed(R"({"filenameTemplate":"Divezuz %CCYY-%MM-%DD %hh.%mm.%ss %canvas",
        "container":"mp4","canvases":["landscape","vertical"],"tracks":1,"mode":"passthrough",
        "codec":"hevc","rateControl":"quality","quality":0.75,"bitrateKbps":20000,"audioKbps":256,
        "splitMinutes":0.0,"splitMegabytes":0.0,"replaySeconds":30.0,"replayAutoStart":false})"));
    EXPECT_EQ(decodeRecordingSettings(j), d);
    // An empty object reads as the defaults, but an array or null is refused, so a caller can tell
    // absent fields from a wrong document.
    EXPECT_EQ(decoded("{}"), d);
    EXPECT_FALSE(decodeRecordingSettings(parsed("[]")));
    EXPECT_FALSE(decodeRecordingSettings(Json()));
}

// Each of the fourteen fields differs from its default, so a field lost in writing or reading
// would come back as the default and break the comparison.
TEST(RecordingSettings, EveryFieldChangedRoundTripsThroughText) {
    RecordingSettings s;
    s.filenameTemplate = "Show %scene %profile";
    s.container = RecordingContainer::mov;
    s.canvases = {CanvasID::vertical};
    s.tracks = TrackMask{TrackMask::track(1), TrackMask::track(3), TrackMask::track(6)};
    s.mode = RecordingMode::separate;
    s.codec = VideoCodec::prores422;
    s.rateControl = RateControl::vbr;
    s.quality = 0.5;
    s.bitrateKbps = 50000;
    s.audioKbps = 320;
    s.splitMinutes = 15.5;
    s.splitMegabytes = 4000;
    s.replaySeconds = 90;
    s.replayAutoStart = true;
    auto text = json::write(toJson(s));
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeRecordingSettings(parsed(*text)), s);
    // Track n sets bit n − 1: tracks 1, 3 and 6 give 1 + 4 + 32 = 37.
    EXPECT_EQ(toJson(s)["tracks"], 0b100101);
    EXPECT_NE(s, RecordingSettings{});
    EXPECT_NE(std::hash<RecordingSettings>()(s), std::hash<RecordingSettings>()(RecordingSettings{}));
}

// The old default gives way to the current one, but a template differing in a single letter counts
// as the user's own and is kept. An empty template is kept too; expanding it later yields the name
// "Divezuz".
TEST(RecordingSettings, TheLegacyDefaultTemplateIsReplacedOnlyWhenExact) {
    EXPECT_EQ(decoded(R"({"filenameTemplate":"Rurezov %CCYY-%MM-%DD %hh.%mm.%ss %canvas"})").filenameTemplate,
              RecordingSettings::defaultTemplate);
    EXPECT_EQ(decoded(R"({"filenameTemplate":"Rurezov %CCYY-%MM-%DD %hh.%mm.%ss %canvaS"})").filenameTemplate,
              "Rurezov %CCYY-%MM-%DD %hh.%mm.%ss %canvaS");
    EXPECT_EQ(decoded(R"({"filenameTemplate":""})").filenameTemplate, "");
}

TEST(RecordingSettings, ModeReadsSeparateOnlyForTheExactText) {
    const std::pair<const char*, RecordingMode> cases[] = {
        {R"({"mode":"separate"})", RecordingMode::separate},
        {R"({"mode":"Separate"})", RecordingMode::passthrough},
        {R"({"mode":""})", RecordingMode::passthrough},
        {R"({"mode":3})", RecordingMode::passthrough},
        {R"({"mode":null})", RecordingMode::passthrough},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(decoded(text).mode, mode) << text;
    // The lookup by name returns nothing for an unknown text; it is the settings decoder that
    // turns this into passthrough.
    EXPECT_FALSE(recordingModeFromString("Separate"));
    EXPECT_EQ(recordingModeFromString("separate"), RecordingMode::separate);
}

// One object mixes bad and good fields, so a decoder that gave up at the first bad one would lose
// the readable values checked at the end.
TEST(RecordingSettings, AnUnreadableFieldFallsBackAloneAndTheOthersKeepTheirValues) {
    auto s = decoded(R"({"codec":"av1","container":"MOV","canvases":["vertical","square"],
        "tracks":300,"rateControl":"crf","quality":"high","bitrateKbps":1e12,"audioKbps":128.5,
        "splitMinutes":"ten","replaySeconds":45,"replayAutoStart":"yes","mode":"separate",
        "filenameTemplate":7,"splitMegabytes":250})");
    EXPECT_EQ(s.codec, VideoCodec::hevc);
    EXPECT_EQ(s.container, RecordingContainer::mp4);
    // One unknown canvas discards the whole list, so "vertical" is not kept on its own.
    EXPECT_EQ(s.canvases, RecordingSettings{}.canvases);
    EXPECT_EQ(s.tracks, TrackMask::track(1));
    // An unknown rate control reads as cbr, whereas a missing one gives the default, quality. The
    // two fallbacks must not be merged.
    EXPECT_EQ(s.rateControl, RateControl::cbr);
    EXPECT_EQ(s.quality, 0.75);
    EXPECT_EQ(s.bitrateKbps, 20000);
    // A fractional rate such as 128.5 is not rounded; the field falls back to 256.
    EXPECT_EQ(s.audioKbps, 256);
    EXPECT_EQ(s.splitMinutes, 0);
    EXPECT_EQ(s.filenameTemplate, RecordingSettings::defaultTemplate);
    EXPECT_FALSE(s.replayAutoStart);
    // The readable members of the same object.
    EXPECT_EQ(s.replaySeconds, 45);
    EXPECT_EQ(s.mode, RecordingMode::separate);
    EXPECT_EQ(s.splitMegabytes, 250);

    EXPECT_EQ(decoded(R"({"container":"mov","tracks":0,"canvases":[]})").container, RecordingContainer::mov);
    // Zero tracks and an empty canvas list are readable values, so they are kept and not replaced
    // by the defaults.
    EXPECT_EQ(decoded(R"({"tracks":0})").tracks, TrackMask::none());
    EXPECT_TRUE(decoded(R"({"canvases":[]})").canvases.empty());
}

TEST(RecordingSettings, SplitPolicyFromTheLimits) {
    struct Case {
        double minutes, megabytes;
        SplitPolicy expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Minutes win when both limits are set: 30 minutes give 1800 seconds and the 4000 MB are
    // ignored. A megabyte is 1,000,000 bytes, and fractions are cut, so 0.0000015 MB is 1.5 bytes
    // and becomes 1. Zero, negative and NaN minutes count as no time limit, which lets the byte
    // limit apply. 1e13 MB would be 1e19 bytes, above the signed 64-bit top of about 9.22e18.
    const Case cases[] = {
        {30, 4000, SplitPolicy::everySeconds(1800)},
        {0, 2000, SplitPolicy::everyBytes(2'000'000'000)},
        {0, 0, SplitPolicy::never()},
        {-5, 0, SplitPolicy::never()},
        {0, 0.0000015, SplitPolicy::everyBytes(1)},
        {nan, 10, SplitPolicy::everyBytes(10'000'000)},
        {0, nan, SplitPolicy::never()},
        // A byte limit past 64 bits could never be reached: no splitting.
        {0, 1e13, SplitPolicy::never()},
        {0, inf, SplitPolicy::never()},
    };
    for (const Case& c : cases) {
        RecordingSettings s;
        s.splitMinutes = c.minutes;
        s.splitMegabytes = c.megabytes;
        EXPECT_EQ(s.split(), c.expected) << c.minutes << " min, " << c.megabytes << " MB";
    }
}

// The codec matters here only when the recording is encoded separately, so passthrough keeps mp4
// even with ProRes selected. The override is worked out on each call and leaves the stored
// container alone, which is why switching to h264 gives mp4 again.
TEST(RecordingSettings, ProResFromASeparateEncodeIsAlwaysQuickTime) {
    RecordingSettings s;
    s.mode = RecordingMode::separate;
    s.codec = VideoCodec::prores422;
    s.container = RecordingContainer::mp4;
    EXPECT_EQ(s.effectiveContainer(), RecordingContainer::mov);
    s.mode = RecordingMode::passthrough;
    EXPECT_EQ(s.effectiveContainer(), RecordingContainer::mp4);
    s.mode = RecordingMode::separate;
    s.codec = VideoCodec::h264;
    EXPECT_EQ(s.effectiveContainer(), RecordingContainer::mp4);
}

TEST(SplitPolicy, ReadsLenientlyAndWritesKindAndValue) {
    // Zero, negative or too large values, an unknown or missing kind and a non-object all read as
    // never, so a damaged policy means one unsplit file rather than an error. A fractional byte
    // count is cut down, not rounded: 1500000000.9 becomes 1500000000.
    const std::pair<const char*, SplitPolicy> cases[] = {
        {R"({"kind":"seconds","value":0})", SplitPolicy::never()},
        {R"({"kind":"seconds","value":90})", SplitPolicy::everySeconds(90)},
        {R"({"kind":"bytes","value":1500000000.9})", SplitPolicy::everyBytes(1'500'000'000)},
        {R"({"kind":"bytes","value":-1})", SplitPolicy::never()},
        {R"({"kind":"bytes","value":1e19})", SplitPolicy::never()},
        {R"({"value":60})", SplitPolicy::never()},
        {R"({"kind":"minutes","value":60})", SplitPolicy::never()},
        {R"({})", SplitPolicy::never()},
        {R"([1])", SplitPolicy::never()},
    };
    for (const auto& [text, policy] : cases)
        EXPECT_EQ(decodeSplitPolicy(parsed(text)), policy) << text;

    const Json bytes = toJson(SplitPolicy::everyBytes(2'000'000'000));
    // Byte limits are written as floating point although they are held as whole numbers, so both
    // kinds share one number form.
    EXPECT_TRUE(bytes["value"].is_number_float());
    EXPECT_EQ(bytes["value"].get<double>(), 2e9);
    EXPECT_EQ(toJson(SplitPolicy::never()), parsed(R"({"kind":"none"})"));
    for (const SplitPolicy& p :
         {SplitPolicy::everySeconds(1.5), SplitPolicy::everyBytes(7), SplitPolicy::never()})
        EXPECT_EQ(decodeSplitPolicy(toJson(p)), p);
    // Only the payload of the policy's kind is compared.
    EXPECT_EQ((SplitPolicy{SplitPolicy::Kind::none, 3, 4}), SplitPolicy::never());
}

TEST(RecordingContainer, NamesAndLenientReading) {
    EXPECT_EQ(fileExtension(RecordingContainer::mov), "mov");
    EXPECT_EQ(displayName(RecordingContainer::mov), "MOV (QuickTime)");
    EXPECT_EQ(displayName(RecordingContainer::mp4), "MP4");
    // Names are case-sensitive: "MOV" finds no container, and the decoder then settles on mp4, as
    // it does for a number.
    EXPECT_FALSE(recordingContainerFromString("MOV"));
    EXPECT_EQ(decodeRecordingContainer(Json("MOV")), RecordingContainer::mp4);
    EXPECT_EQ(decodeRecordingContainer(Json("mov")), RecordingContainer::mov);
    EXPECT_EQ(decodeRecordingContainer(Json(1)), RecordingContainer::mp4);
}

} // namespace
} // namespace divezuz
