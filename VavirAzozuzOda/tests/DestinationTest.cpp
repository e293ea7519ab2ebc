/*
 * Checks the settings of a streaming destination: their defaults, their JSON form, and the advice
 * given before going live. Reading is lenient about everything except the id and the platform,
 * without which there is no destination. Two views of the same state are tested side by side:
 * problems() lists what blocks a broadcast, while setupStep() names the single next thing to do
 * and also takes the key's age into account. The current time is passed in, so the results do not
 * depend on the clock.
 */
#include "VavirAzozuzOda/destinations/Destination.h"
#include "VavirAzozuzOda/destinations/DestinationsJson.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace divezuz;
using Step = Destination::SetupStep;

namespace {

// Upper case, because ids are written that way and the JSON comparisons below are exact. It must
// stay above someID, which is initialised from it.
const std::string uuidText = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
const Uuid someID = *Uuid::parse(uuidText);

// The text must be valid JSON, since the parse result is dereferenced unchecked. If decoding
// fails, the test is marked as failed and a plain custom destination is returned, so the caller
// can carry on without touching an empty optional.
Destination read(const std::string& text) {
    auto d = decodeDestination(*json::parse(text));
    EXPECT_TRUE(d.has_value());
    return d.value_or(Destination(someID, Platform::custom));
}

Destination withServer(Platform platform, std::string serverURL) {
    return Destination(someID, platform, std::nullopt, std::move(serverURL));
}

} // namespace

TEST(Destination, ConstructorTakesPlatformDefaults) {
    const Destination twitch(someID, Platform::twitch);
    EXPECT_EQ(twitch.name, "Twitch");
    EXPECT_EQ(twitch.serverURL, spec(Platform::twitch).defaultServerURL);
    EXPECT_EQ(twitch.canvas, CanvasID::landscape);
    EXPECT_TRUE(twitch.enabled);
    EXPECT_EQ(twitch.codec, VideoCodec::h264);
    EXPECT_EQ(twitch.audioTrack, 1);
    // One check covers all three optionals: it fails as soon as any of them holds a value.
    EXPECT_FALSE(twitch.maxKbps || twitch.keyUpdatedAt || twitch.audioKbps);
    // Platforms without a default server get an empty string, which problems() later reports as a
    // missing URL.
    for (auto p : {Platform::kick, Platform::tiktok, Platform::instagram})
        EXPECT_EQ(Destination(someID, p).serverURL, "");
    EXPECT_EQ(Destination(someID, Platform::tiktok).canvas, CanvasID::vertical);
    const Destination mine(someID, Platform::custom, "Mine", "rtmp://127.0.0.1/live", false,
                           CanvasID::vertical, VideoCodec::hevc);
    EXPECT_EQ(mine.name, "Mine");
    EXPECT_EQ(mine.serverURL, "rtmp://127.0.0.1/live");
    EXPECT_FALSE(mine.enabled);
    EXPECT_EQ(mine.canvas, CanvasID::vertical);
    EXPECT_EQ(mine.codec, VideoCodec::hevc);
    // Compares addresses: the member must return the shared table entry, not a copy of it.
    EXPECT_EQ(&mine.spec(), &spec(Platform::custom));
}

TEST(Destination, ReadsLenientlyAndWritesEveryRequiredMember) {
    // Id and platform alone are enough; the rest comes from the same defaults as the
    // constructor's.
    const auto twitch = read(R"({"id": ")" + uuidText + R"(", "platform": "twitch"})");
    EXPECT_EQ(twitch, Destination(someID, Platform::twitch));
    const Json written = toJson(twitch);
    // The unset optionals maxKbps, keyUpdatedAt and audioKbps are left out of the output, not
    // written as null.
    EXPECT_EQ(written,
              Json::parse(R"({"id": ")" + uuidText + R"(", "platform": "twitch", "name": "Twitch",
        "serverURL": ")" + *spec(Platform::twitch).defaultServerURL +
                          R"(", "enabled": true, "canvas": "landscape", "codec": "h264", "audioTrack": 1})"));

    EXPECT_EQ(read(R"({"id": ")" + uuidText + R"(", "platform": "kick"})").serverURL, "");
    // Each member here has the wrong type or an unusable value: 1.5 is not a whole number,
    // 99999999999 does not fit 32 bits, and vp9 is not a known codec. Each falls back to its
    // default on its own, and unknown members are ignored.
    const auto odd = read(R"({"id": ")" + uuidText + R"(", "platform": "tiktok", "codec": "vp9", "canvas": 7,
        "name": null, "enabled": "yes", "maxKbps": 1.5, "audioTrack": "two", "audioKbps": 99999999999,
        "unknown": [1, 2]})");
    EXPECT_EQ(odd, Destination(someID, Platform::tiktok));

    // A lower-case id is read; every optional member round-trips.
    auto full = read(R"({"id": "6f9619ff-8b86-d011-b42d-00cf4fc964ff", "platform": "youtube", "name": "Main",
        "serverURL": "rtmp://example/app", "enabled": false, "canvas": "vertical", "codec": "hevc",
        "maxKbps": 9000, "keyUpdatedAt": 786000000.5, "audioTrack": 3, "audioKbps": 192})");
    EXPECT_EQ(full.id, someID);
    EXPECT_EQ(full.maxKbps, 9000);
    EXPECT_EQ(full.keyUpdatedAt, Date{786000000.5});
    EXPECT_EQ(full.audioTrack, 3);
    EXPECT_EQ(full.audioKbps, 192);
    EXPECT_EQ(full.codec, VideoCodec::hevc);
    EXPECT_EQ(full.canvas, CanvasID::vertical);
    EXPECT_FALSE(full.enabled);
    // The id was read in lower case but is written in upper case.
    EXPECT_EQ(toJson(full)["id"], uuidText);
    EXPECT_EQ(decodeDestination(toJson(full)), full);
}

TEST(Destination, WithoutIdentityTheDestinationFailsToRead) {
    // Platform names must match exactly, so "Twitch" with a capital fails. JSON that is not an
    // object is refused as well.
    const std::string rejected[] = {
        R"({"platform": "twitch"})",
        R"({"id": "not-a-uuid", "platform": "twitch"})",
        R"({"id": 5, "platform": "twitch"})",
        R"({"id": ")" + uuidText + R"("})",
        R"({"id": ")" + uuidText + R"(", "platform": "youtube2"})",
        R"({"id": ")" + uuidText + R"(", "platform": "Twitch"})",
        R"({"id": ")" + uuidText + R"(", "platform": null})",
        R"([])",
        R"("twitch")",
    };
    for (const auto& text : rejected) {
        SCOPED_TRACE(text);
        // Every text is valid JSON, so the refusal comes from decoding and not from parsing.
        EXPECT_FALSE(decodeDestination(*json::parse(text)));
    }
    // One bad entry must not cost the user the whole list: it is dropped and the good one stays.
    const auto list = json::lossyArray(*json::parse(R"([{"id": ")" + uuidText + R"(", "platform": "kick"},
        {"id": ")" + uuidText + R"(", "platform": "youtube2"}])"),
                                       decodeDestination);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].platform, Platform::kick);
}

TEST(Destination, ProblemsAndSetupSteps) {
    const Date now{800000000};
    struct Case {
        Platform platform;
        std::string serverURL;
        // An absent key and an empty one give the same result.
        std::optional<std::string> key;
        // Compared as a whole, so the order counts: server shape first, then the need for TLS,
        // then the key.
        std::vector<std::string> problems;
        Step step;
    };
    const std::string badShape = "Server URL must look like rtmp(s)://host/app";
    const Case cases[] = {
        {Platform::kick, "", "k", {"Server URL is missing"}, Step::addServer},
        {Platform::kick,
         "rtmp://example-ingest/app",
         "k",
         {"Kick needs an rtmps:// URL"},
         Step::useSecureURL},
        {Platform::kick,
         "RTMP://example-ingest/app",
         "k",
         {"Kick needs an rtmps:// URL"},
         Step::useSecureURL},
        {Platform::kick, "rtmps://example-ingest/app", "k", {}, Step::ready},
        {Platform::custom, "rtmps://host", "k", {badShape}, Step::addServer},
        {Platform::custom, "srt://host/app", "k", {badShape}, Step::addServer},
        {Platform::custom, "rtmp://host:99999/app", "k", {badShape}, Step::addServer},
        {Platform::custom, " \t ", "k", {"Server URL is missing"}, Step::addServer},
        {Platform::custom, "", "", {"Server URL is missing", "Stream key is missing"}, Step::addKey},
        {Platform::custom,
         "",
         std::nullopt,
         {"Server URL is missing", "Stream key is missing"},
         Step::addKey},
        {Platform::facebook,
         "rtmp://host",
         " ",
         {badShape, "Facebook needs an rtmps:// URL", "Stream key is missing"},
         Step::addKey},
        {Platform::custom, "rtmp://127.0.0.1:1935/live", "k", {}, Step::ready},
        {Platform::custom, "  rtmp://127.0.0.1/live  ", "k", {}, Step::ready},
        // Spaces, tabs and line breaks alone make a key missing: the connection would send none.
        {Platform::custom, "rtmp://h/app", " \t", {"Stream key is missing"}, Step::addKey},
        {Platform::custom, "rtmp://h/app", "\n", {"Stream key is missing"}, Step::addKey},
        {Platform::custom, "rtmp://h/app", "ab\ncd", {"Stream key holds a control character"}, Step::addKey},
        {Platform::custom,
         "rtmp://h/app",
         std::string("ab\0cd", 5),
         {"Stream key holds a control character"},
         Step::addKey},
        {Platform::custom,
         "rtmp://h/app",
         "live_\x7f",
         {"Stream key holds a control character"},
         Step::addKey},
        {Platform::custom, "rtmp://h/app", "  sk_ab-12?x=ü  ", {}, Step::ready},
        {Platform::custom,
         "rtmp://me:s3cret@h/app",
         "k",
         {"Server URLs with a user name or password are not supported"},
         Step::addServer},
        // White space or a line break in front cannot hide a plain address from a platform that needs TLS.
        {Platform::instagram,
         " rtmp://host/rtmp/",
         "k",
         {"Instagram needs an rtmps:// URL"},
         Step::useSecureURL},
        {Platform::instagram,
         "\nrtmp://host/rtmp/",
         "k",
         {"Instagram needs an rtmps:// URL"},
         Step::useSecureURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.platform)) + " '" + c.serverURL + "'");
        auto d = withServer(c.platform, c.serverURL);
        d.keyUpdatedAt = now; // fresh, so per-broadcast keys never decide these cases
        EXPECT_EQ(d.problems(c.key), c.problems);
        // An empty problem list goes with Step::ready here only because the key date is fresh.
        EXPECT_EQ(d.setupStep(c.key, now), c.step);
    }
}

TEST(Destination, PerBroadcastKeysGoStaleAfterSixHours) {
    const Date now{800000000};
    struct Case {
        Platform platform;
        std::optional<double> age; // seconds; absent: no key date
        bool stale;
    };
    // The limit is 6 * 3600 = 21600 seconds, and a key of exactly that age is still fresh. TikTok
    // and Instagram keys without a date count as stale, while Twitch and custom keys do not age,
    // even after 1e9 seconds.
    const Case cases[] = {
        {Platform::tiktok, std::nullopt, true},
        {Platform::tiktok, 21601, true},
        {Platform::tiktok, 21600, false},
        {Platform::tiktok, 0, false},
        {Platform::instagram, std::nullopt, true},
        {Platform::instagram, 21600.5, true},
        {Platform::instagram, 21600, false},
        {Platform::twitch, std::nullopt, false},
        {Platform::twitch, 1e9, false},
        {Platform::custom, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.platform));
        // Each platform gets an address it accepts, so only the key's age can decide the step.
        // TikTok takes plain rtmp, Instagram needs rtmps.
        const std::string server = c.platform == Platform::tiktok      ? "rtmp://push.example/game/"
                                   : c.platform == Platform::instagram ? "rtmps://upload.example:443/rtmp/"
                                                                       : "rtmps://ingest.example/app";
        auto d = withServer(c.platform, server);
        // Subtracting the age puts the key date in the past; without an age the date stays unset.
        if (c.age) d.keyUpdatedAt = now.addingTimeInterval(-*c.age);
        EXPECT_EQ(d.keyLooksStale(now), c.stale);
        EXPECT_EQ(d.setupStep("key", now), c.stale ? Step::freshKey : Step::ready);
        EXPECT_TRUE(d.problems("key").empty()); // a stale key is a setup step, not a blocking problem
    }
}

TEST(Destination, ActionTitlesEqualityAndHash) {
    EXPECT_EQ(actionTitle(Step::ready), "Ready");
    EXPECT_EQ(actionTitle(Step::addKey), "Add stream key");
    EXPECT_EQ(actionTitle(Step::addServer), "Add server URL");
    EXPECT_EQ(actionTitle(Step::useSecureURL), "Use rtmps:// address");
    EXPECT_EQ(actionTitle(Step::freshKey), "Paste new key");

    const Destination a(someID, Platform::youtube);
    auto b = a;
    // Equal destinations must hash alike, or unordered containers could not find them.
    EXPECT_EQ(std::hash<Destination>()(a), std::hash<Destination>()(b));
    b.audioKbps = 128;
    EXPECT_NE(a, b);
    // Differing hashes are not guaranteed for unequal values in general; this one shows that
    // audioKbps takes part in the hash.
    EXPECT_NE(std::hash<Destination>()(a), std::hash<Destination>()(b));
    // Starts again from a, so that the key date is the only difference in the last check.
    b = a;
    // A date of zero is still a date and differs from having none.
    b.keyUpdatedAt = Date{0};
    EXPECT_NE(a, b);
}
