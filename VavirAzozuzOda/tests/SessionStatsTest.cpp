// Encoder statistics records, user labels and the session's statistics views.
#include "VavirAzozuzOda/encoding/BandwidthBudget.h"
#include "VavirAzozuzOda/session/SessionJson.h"
#include "VavirAzozuzOda/tests/SessionTestSupport.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

using testing::SessionRig;

TEST(SessionStatsTest, EncoderStatsRoundTripAndRequireEveryKey) {
    EncoderStats s{"E3", "1280×720@30 H.264 2.5 Mb/s", 100, 98, 4, 1, 2400.5, 2, 3.25, 29.5,
                   2,    {"record", "stream"}};
    const auto json = toJson(s);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    // Twelve is one key for each value given to `s` above, so a field added to the record's JSON
    // has to raise this count too.
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_EQ(decodeEncoderStats(json), s);
    // One absent key makes the whole decode give nothing, not a record with a default in the gap.
    // The copy is fresh on each pass, so a single key is missing at a time.
    for (const auto* key : {"queueDepth", "users", "id", "outputKbps"}) {
        auto broken = json;
        broken.erase(key);
        EXPECT_FALSE(decodeEncoderStats(broken)) << key;
    }
    auto mistyped = json;
    // The key is present but holds text where a count belongs, and that also rejects the whole
    // record.
    mistyped["framesIn"] = "many";
    EXPECT_FALSE(decodeEncoderStats(mistyped));
}

TEST(SessionStatsTest, UsersShowAsWhatTheyAre) {
    // A prefix counts with its colon: "dest:abc" is a stream, while "destination" and the unknown
    // "extra" keep their own names.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"dest:abc", "stream"}, {"rec", "record"},  {"rec:4", "record"},
        {"replay:2", "replay"}, {"extra", "extra"}, {"destination", "destination"}};
    for (const auto& [user, label] : cases)
        EXPECT_EQ(userLabel(user), label) << user;
}

TEST(SessionStatsTest, ViewsOfARunningStream) {
    SessionRig rig;
    auto session = rig.make();
    EXPECT_TRUE(session->outputStats().empty());
    ASSERT_TRUE(session->startStreaming(
        {SessionRig::destination("b"), SessionRig::destination("a"), SessionRig::destination("C")}));
    // Started as b, a, C, yet the view comes back ordered: 'C' is byte 67 and 'a' is byte 97, so C
    // leads.
    auto outputs = session->outputStats();
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0].name, "Name C") << "upper case sorts first";
    EXPECT_EQ(outputs[1].name, "Name a");
    EXPECT_EQ(outputs[0].limitKbps, spec(Platform::custom).maxTotalKbps);

    auto encoders = session->encoderStats();
    // The three destinations ask for the same video, so they share one encoder, and their uses
    // collapse into a single "stream" label.
    ASSERT_EQ(encoders.size(), 1u);
    EXPECT_EQ(encoders[0].users, std::vector<std::string>{"stream"});
    EXPECT_EQ(encoders[0].summary, session->encoderSlots().video().begin()->second.profile.summary());
    auto audio = session->audioEncodes();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].users, std::vector<std::string>{"stream"});
    EXPECT_NEAR(session->uploadBudgetMbps(),
                BandwidthBudget::mbps(session->plan(), session->destinationIDs()), 1e-12);
    EXPECT_GT(session->uploadBudgetMbps(), 0);
    SessionRig::stopAndWait(*session);
}

} // namespace
} // namespace divezuz
