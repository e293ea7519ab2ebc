/*
 * Checks how filters, plug-in references, channel values and master settings turn into JSON and
 * back. Decoding is lenient about optional fields, where a missing or mistyped value becomes a
 * default, and strict about identity and the outer JSON type, where it returns nothing. Most tests
 * decode a short literal and compare fields; the round trips encode a value and expect an equal
 * one back.
 */
#include "VavirAzozuzOda/model/AudioJson.h"
#include "platform/foundation/Json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace divezuz;

namespace {
// For literals that are valid JSON: the parse result is unwrapped without a check.
Json parsed(std::string_view text) {
    return json::parse(text).value();
}
const char* const filterId = "0A1B2C3D-0000-4000-8000-00000000ABCD";
} // namespace

TEST(AudioFilterSpecJson, RoundTripsEveryField) {
    AudioUnitRef unit{0x61756678, 0x72766262, 0x6D616B72, "Verb", "Maker", Bytes{1, 2, 3}};
    // `full` sets each optional field, while `plain` leaves them out. The unknown parameter with
    // its huge value must survive too, so encoding neither filters keys nor limits ranges.
    AudioFilterSpec full(Uuid::random(), AudioFilterKind::audioUnit, std::string("My verb"), false,
                         {{"mix", 0.5}, {"unknown", 1e9}}, Uuid::random(), unit);
    AudioFilterSpec plain(Uuid::random(), AudioFilterKind::compressor);
    for (const auto& spec : {full, plain}) {
        // Goes through written text and not just the JSON tree, so number and string formatting
        // are covered as well.
        auto back = decodeAudioFilterSpec(parsed(json::write(toJson(spec)).value()));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, spec);
    }
    auto written = toJson(full);
    EXPECT_EQ(written["id"], full.id.uuidString());
    // The state bytes 1, 2, 3 are stored as base64 text.
    EXPECT_EQ(written["audioUnit"]["state"], "AQID");

    auto keys = toJson(plain);
    std::vector<std::string> names;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        names.push_back(it.key());
    // Missing optional fields are left out rather than written as null, while empty params still
    // appear as an object.
    EXPECT_EQ(names, (std::vector<std::string>{"enabled", "id", "kind", "name", "params"}));
    EXPECT_TRUE(keys["params"].is_object());
    unit.state.reset();
    EXPECT_FALSE(toJson(unit).contains("state"));
}

TEST(AudioFilterSpecJson, LenientFieldsAndIdentityFailures) {
    auto spec = decodeAudioFilterSpec(parsed(fmt::format(R"({{"id":"{}","kind":"limiter"}})", filterId)));
    ASSERT_TRUE(spec);
    // A missing name falls back to the display name of the kind.
    EXPECT_EQ(spec->name, "Limiter");
    EXPECT_TRUE(spec->enabled);
    EXPECT_TRUE(spec->params.empty());
    EXPECT_FALSE(spec->sidechainSourceID);
    EXPECT_FALSE(spec->audioUnit);

    // The wrong types here fall back to defaults: the name to that of the kind, `enabled` to true
    // and the sidechain to none.
    spec = decodeAudioFilterSpec(parsed(fmt::format(
        R"({{"id":"{}","kind":"gain","name":5,"enabled":"no","params":{{"gain":3,"x":"y"}},
            "sidechainSourceID":"nope","extra":true}})",
        filterId)));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->name, "Gain");
    EXPECT_TRUE(spec->enabled);
    EXPECT_TRUE(spec->params.empty()) << "one non-number empties the whole map";
    EXPECT_FALSE(spec->sidechainSourceID);

    // The unit has no `type`, which makes it unreadable, but only that field is dropped.
    spec = decodeAudioFilterSpec(parsed(fmt::format(
        R"({{"id":"{}","kind":"audioUnit","audioUnit":{{"subtype":1,"manufacturer":2,"name":"Lost"}}}})",
        filterId)));
    ASSERT_TRUE(spec) << "an unreadable unit keeps the filter";
    EXPECT_FALSE(spec->audioUnit);
    EXPECT_EQ(spec->name, "Audio Unit") << "the unit's name is not consulted when reading";

    // Apart from the missing or malformed ids and the non-objects, each text has a valid id, so
    // the kind alone causes the failure. Kinds are case-sensitive: "gain" is known and "Gain" is
    // not.
    const char* failing[] = {
        R"({"kind":"gain"})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","kind":"reverb"})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD","kind":"Gain"})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000ABCD"})",
        R"({"id":"not-a-uuid","kind":"gain"})",
        R"([1])",
        R"("gain")",
    };
    for (const char* text : failing)
        EXPECT_FALSE(decodeAudioFilterSpec(parsed(text))) << text;
}

TEST(AudioUnitRefJson, ComponentCodesAreRequiredUnsigned32BitNumbers) {
    auto ref = decodeAudioUnitRef(parsed(R"({"type":1,"subtype":2,"manufacturer":4294967295})"));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->manufacturer, 4294967295u);
    EXPECT_EQ(ref->name, "Audio Unit");
    EXPECT_EQ(ref->manufacturerName, "");
    EXPECT_FALSE(ref->state);
    // One above the largest 32-bit value must fail instead of wrapping round to 0.
    EXPECT_FALSE(decodeAudioUnitRef(parsed(R"({"type":1,"subtype":2,"manufacturer":4294967296})")));
    EXPECT_FALSE(decodeAudioUnitRef(parsed(R"({"type":-1,"subtype":2,"manufacturer":3})")));
    EXPECT_FALSE(decodeAudioUnitRef(parsed(R"({"type":1.5,"subtype":2,"manufacturer":3})")));
    EXPECT_FALSE(decodeAudioUnitRef(parsed(R"({"type":"aufx","subtype":2,"manufacturer":3})")));
    ref = decodeAudioUnitRef(parsed(R"({"type":1,"subtype":2,"manufacturer":3,"state":"!!"})"));
    ASSERT_TRUE(ref);
    EXPECT_FALSE(ref->state) << "bad base64 leaves the state out";
}

TEST(ChannelValueJson, TrackMaskMonitoringAndPush) {
    // Whole numbers from 0 to 255 are accepted and cut to their low six bits: 255 becomes 63 and
    // 64 becomes 0. 256 is refused outright, even though its low six bits are 0 as well. 5.0
    // counts as whole, 2.5 does not.
    const std::pair<const char*, std::optional<int>> masks[] = {
        {"63", 63},
        {"255", 63},
        {"64", 0},
        {"0", 0},
        {"5.0", 5},
        {"256", std::nullopt},
        {"-1", std::nullopt},
        {"\"3\"", std::nullopt},
        {"true", std::nullopt},
        {"2.5", std::nullopt},
    };
    for (auto [text, raw] : masks) {
        auto mask = decodeTrackMask(parsed(text));
        // Compared first so that a valid mask of 0 is not confused with a failed decode.
        EXPECT_EQ(mask.has_value(), raw.has_value()) << text;
        if (mask && raw) {
            EXPECT_EQ(mask->rawValue, *raw) << text;
        }
    }
    EXPECT_EQ(toJson(TrackMask(9)), 9);

    EXPECT_EQ(decodeMonitoringMode(parsed(R"("monitorOnly")")), MonitoringMode::monitorOnly);
    // An unknown word means off, but a value that is not a string fails.
    EXPECT_EQ(decodeMonitoringMode(parsed(R"("sometimes")")), MonitoringMode::off);
    EXPECT_FALSE(decodeMonitoringMode(parsed("2")));

    EXPECT_EQ(decodePushToSettings(parsed("{}")), PushToSettings{});
    EXPECT_EQ(decodePushToSettings(parsed(R"({"pushToTalk":true})")), (PushToSettings{true, false, 0}));
    // The number 1 does not pass for true, and a delay given as text becomes 0.
    EXPECT_EQ(decodePushToSettings(parsed(R"({"pushToMute":1,"releaseDelayMs":"x"})")), PushToSettings{});
    EXPECT_FALSE(decodePushToSettings(parsed("[]")));
    PushToSettings push{true, true, 250};
    EXPECT_EQ(decodePushToSettings(toJson(push)), push);
    // All three keys are written even when they hold defaults.
    EXPECT_EQ(toJson(PushToSettings{}).size(), 3u);
}

TEST(MasterSettingsJson, DefaultsPerKey) {
    EXPECT_EQ(decodeMasterSettings(parsed("{}")), MasterSettings{});
    auto loud = decodeMasterSettings(parsed(R"({"limiterCeilingDB":"loud","gainDB":-3})"));
    ASSERT_TRUE(loud);
    // Only the bad key falls back to its default of -1; the gain beside it is kept, unlike a
    // filter's params, where one bad value empties the map.
    EXPECT_EQ(loud->limiterCeilingDB, -1);
    EXPECT_EQ(loud->gainDB, -3);
    EXPECT_FALSE(decodeMasterSettings(parsed("3")));
    // The five values all differ, so a field read from another field's key would break the
    // equality.
    MasterSettings master{2, false, -3, 120, -6};
    EXPECT_EQ(decodeMasterSettings(toJson(master)), master);
    EXPECT_EQ(toJson(master).size(), 5u);
}
