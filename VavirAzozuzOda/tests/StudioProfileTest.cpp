#include "VavirAzozuzOda/documents/StudioProfile.h"
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "platform/foundation/Json.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace divezuz {
namespace {

Json parsed(std::string_view text) {
    auto j = json::parse(text);
    EXPECT_TRUE(j.has_value()) << text;
    return j.value_or(Json());
}

StudioProfile decoded(std::string_view text) {
    auto p = decodeStudioProfile(parsed(text));
    EXPECT_TRUE(p) << text;
    return p.value_or(StudioProfile{});
}

Json profileFixture(const char* name) {
    return parsed(testing::readFile(std::filesystem::path(DIVEZUZ_FIXTURES_DIR) / "profiles" / name));
}

StudioProfile sample() {
    StudioProfile p;
    p.id = *Uuid::parse("0F0F0F0F-1111-4222-8333-444444444444");
    p.name = "Evening show";
    p.encoding.landscape.bitrateKbps = 9000;
    p.encoding.vertical.rateControl = RateControl::quality;
    p.encoding.policy = EncodePolicy::maxQuality;
    p.encoding.audioKbps = 192;
    p.recordingEnabled = true;
    Destination twitch(*Uuid::parse("AAAAAAAA-1111-4222-8333-444444444444"), Platform::twitch);
    twitch.keyUpdatedAt = Date{800'000'000};
    twitch.maxKbps = 6000;
    Destination own(*Uuid::parse("BBBBBBBB-1111-4222-8333-444444444444"), Platform::custom, "Own",
                    "rtmp://127.0.0.1/live", false, CanvasID::vertical, VideoCodec::hevc);
    own.audioTrack = 3;
    own.audioKbps = 128;
    p.destinations = {twitch, own};
    p.recording.mode = RecordingMode::separate;
    p.recording.splitMinutes = 30;
    p.master = MasterSettings{-2, false, -3, 120, -6};
    return p;
}

TEST(StudioProfile, AnEmptyObjectTakesEveryDefault) {
    const StudioProfile p = decoded("{}");
    EXPECT_NE(p.id, Uuid());
    EXPECT_EQ(p.name, "Profile");
    EXPECT_EQ(p.encoding, EncodingSettings{});
    EXPECT_EQ(p.encoding.landscape, CanvasOutputSettings::landscapeDefault);
    EXPECT_EQ(p.encoding.vertical, CanvasOutputSettings::verticalDefault);
    EXPECT_EQ(p.encoding.audioKbps, 160);
    EXPECT_FALSE(p.recordingEnabled);
    EXPECT_TRUE(p.destinations.empty());
    EXPECT_EQ(p.recording, RecordingSettings{});
    EXPECT_EQ(p.master, (MasterSettings{0, true, -1, 60, 0}));

    // Without a stored id every read is a new profile; once written, the id stays.
    EXPECT_NE(decoded("{}").id, p.id);
    EXPECT_EQ(decodeStudioProfile(toJson(p)), p);
}

TEST(StudioProfile, EveryFieldRoundTripsThroughText) {
    const StudioProfile p = sample();
    const Json j = toJson(p);
    EXPECT_EQ(j.size(), 7u);
    for (const char* key :
         {"id", "name", "encoding", "recordingEnabled", "destinations", "recording", "master"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["id"], "0F0F0F0F-1111-4222-8333-444444444444");
    auto text = json::write(j);
    ASSERT_TRUE(text);
    EXPECT_EQ(decodeStudioProfile(parsed(*text)), p);
}

TEST(StudioProfile, WrongTypesFallBackFieldByField) {
    const StudioProfile p = decoded(R"({"name": 12, "recordingEnabled": "yes", "id": "not-a-uuid",
        "encoding": "fast", "destinations": {"a": 1}, "recording": [], "master": null})");
    EXPECT_EQ(p.name, "Profile");
    EXPECT_FALSE(p.recordingEnabled);
    EXPECT_NE(p.id, Uuid());
    EXPECT_EQ(p.encoding, EncodingSettings{});
    EXPECT_TRUE(p.destinations.empty());
    EXPECT_EQ(p.recording, RecordingSettings{});
    EXPECT_EQ(p.master, MasterSettings{});
    EXPECT_NE(decoded(R"({"id": "not-a-uuid"})").id, p.id);
}

TEST(StudioProfile, AMalformedDestinationIsSkippedAndTheOthersKeepTheirOrder) {
    const StudioProfile p = decoded(R"({"destinations": [
        {"id": "AAAAAAAA-1111-4222-8333-444444444444", "platform": "twitch", "name": "First"},
        {"id": "AAAAAAAA-1111-4222-8333-444444444445", "platform": 7},
        {"id": "AAAAAAAA-1111-4222-8333-444444444446", "platform": "kick", "name": "Third"}]})");
    ASSERT_EQ(p.destinations.size(), 2u);
    EXPECT_EQ(p.destinations[0].name, "First");
    EXPECT_EQ(p.destinations[1].name, "Third");
}

TEST(StudioProfile, ADamagedDocumentKeepsWhatCanBeRead) {
    const StudioProfile p = decoded(profileFixture("damaged.json").dump());
    EXPECT_EQ(p.id, *Uuid::parse("D0D0D0D0-1234-4567-89AB-CDEF01234567"));
    EXPECT_EQ(p.name, "Profile");
    EXPECT_FALSE(p.recordingEnabled);

    EXPECT_EQ(p.encoding.landscape.bitrateKbps, 8000);
    EXPECT_EQ(p.encoding.landscape.fps, 30);
    EXPECT_EQ(p.encoding.landscape.rateControl, RateControl::cbr);
    EXPECT_EQ(p.encoding.vertical, CanvasOutputSettings::verticalDefault);
    EXPECT_EQ(p.encoding.policy, EncodePolicy::maxQuality);
    EXPECT_EQ(p.encoding.audioKbps, 160);

    ASSERT_EQ(p.destinations.size(), 2u);
    const Destination& shorts = p.destinations[0];
    EXPECT_EQ(shorts.name, "Shorts");
    EXPECT_EQ(shorts.platform, Platform::youtubeVertical);
    EXPECT_EQ(shorts.canvas, CanvasID::vertical);
    EXPECT_EQ(shorts.maxKbps, 3500);
    EXPECT_FALSE(shorts.enabled);
    const Destination& custom = p.destinations[1];
    EXPECT_EQ(custom.platform, Platform::custom);
    EXPECT_FALSE(custom.keyUpdatedAt);

    EXPECT_EQ(p.recording.filenameTemplate, RecordingSettings::defaultTemplate);
    EXPECT_EQ(p.recording.container, RecordingContainer::mov);
    EXPECT_EQ(p.recording.codec, VideoCodec::hevc);
    EXPECT_EQ(p.recording.mode, RecordingMode::separate);
    EXPECT_EQ(p.recording.tracks.rawValue, 5);

    EXPECT_EQ(p.master.gainDB, -3.5);
    EXPECT_TRUE(p.master.limiterEnabled);
    EXPECT_EQ(p.master.limiterCeilingDB, -1);
}

TEST(StudioProfile, OnlyANonObjectFails) {
    EXPECT_FALSE(decodeStudioProfile(profileFixture("not-an-object.json")));
    for (const Json& value : {Json("profile"), Json(3), Json(), Json::array()})
        EXPECT_FALSE(decodeStudioProfile(value)) << value.dump();
    EXPECT_FALSE(json::parse(
        testing::readFile(std::filesystem::path(DIVEZUZ_FIXTURES_DIR) / "profiles" / "truncated.json")));
}

TEST(StudioProfile, DestinationOrderCountsForEqualityAndHash) {
    const StudioProfile p = sample();
    StudioProfile reordered = p;
    std::swap(reordered.destinations[0], reordered.destinations[1]);
    EXPECT_NE(p, reordered);
    EXPECT_NE(std::hash<StudioProfile>()(p), std::hash<StudioProfile>()(reordered));
    StudioProfile copy = p;
    EXPECT_EQ(std::hash<StudioProfile>()(p), std::hash<StudioProfile>()(copy));
    copy.master.monitorGainDB = 1;
    EXPECT_NE(p, copy);
    EXPECT_NE(std::hash<StudioProfile>()(p), std::hash<StudioProfile>()(copy));
}

} // namespace
} // namespace divezuz
