/*
 * Fixes how an output's state and figures look to the outside: labels, keys, JSON and the health
 * colour. A state is written as an object with a single key that names it and holds its payload,
 * and the statistics embed that object under `state`. Values are sent through JSON and back and
 * compared whole, so a field lost on the way shows up as a difference.
 */
#include "VavirAzozuzOda/output/OutputJson.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

using namespace divezuz;

TEST(OutputState, LabelsKeysAndOnAir) {
    struct Row {
        OutputState state;
        const char* label;
        const char* key;
        bool onAir;
    };
    // Congested still counts as on air because the stream is getting through, only slowly; stalled
    // and reconnecting don't. Retry 12 shows that the label takes its number from the attempt and
    // leaves out the 30 seconds.
    for (const Row& r : std::initializer_list<Row>{
             {OutputState::idle(), "Ready", "idle", false},
             {OutputState::connecting(), "Connecting", "connecting", false},
             {OutputState::live(), "LIVE", "live", true},
             {OutputState::congested(), "Slow link", "congested", true},
             {OutputState::stalled(), "Stalled", "stalled", false},
             {OutputState::reconnecting(12, 30), "Retry 12", "reconnecting", false},
             {OutputState::failed("x"), "Failed", "failed", false},
             {OutputState::stopped(), "Stopped", "stopped", false},
         }) {
        EXPECT_EQ(r.state.label(), r.label);
        EXPECT_EQ(r.state.key(), r.key);
        EXPECT_EQ(r.state.isOnAir(), r.onAir) << r.key;
        auto back = decodeOutputState(toJson(r.state));
        ASSERT_TRUE(back) << r.key;
        EXPECT_EQ(*back, r.state);
    }
}

TEST(OutputState, EqualityComparesPayloads) {
    EXPECT_EQ(OutputState::failed("x"), OutputState::failed("x"));
    EXPECT_NE(OutputState::failed("x"), OutputState::failed("y"));
    EXPECT_NE(OutputState::reconnecting(1, 0.5), OutputState::reconnecting(1, 0.6));
    EXPECT_NE(OutputState::live(), OutputState::congested());
}

TEST(OutputState, JsonShape) {
    EXPECT_EQ(toJson(OutputState::reconnecting(2, 0.93)),
              (Json{{"reconnecting", {{"attempt", 2}, {"inSeconds", 0.93}}}}));
    // A payload without a name of its own is stored under `_0`.
    EXPECT_EQ(toJson(OutputState::failed("boom")), (Json{{"failed", {{"_0", "boom"}}}}));
    // Two state names in one object can't be told apart as the intended one, so decoding fails. An
    // unknown name alone fails too, but next to a known one it is ignored, as the `note` case
    // shows.
    auto both = decodeOutputState(Json{{"live", Json::object()}, {"stopped", Json::object()}});
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().detail, json::invalidKeyCountMessage);
    EXPECT_FALSE(decodeOutputState(Json{{"paused", Json::object()}}));
    auto extra = decodeOutputState(Json{{"live", Json::object()}, {"note", 1}});
    ASSERT_TRUE(extra);
    EXPECT_EQ(*extra, OutputState::live());
}

TEST(OutputStats, HealthRules) {
    struct Row {
        OutputState state;
        double queueMs;
        double droppedPercent;
        Health health;
    };
    // For a live output the marks are exclusive: 1,500 ms with 5 % dropped is still yellow, and
    // 1,500.1 ms or 5.1 % is red. 400 ms with 1 % is green. In the other states listed the state
    // decides: a stopped output stays idle even with 9,000 ms queued.
    for (const Row& r : std::initializer_list<Row>{
             {OutputState::live(), 1500, 5, Health::yellow},
             {OutputState::live(), 1500.1, 0, Health::red},
             {OutputState::live(), 0, 5.1, Health::red},
             {OutputState::live(), 400, 1, Health::green},
             {OutputState::live(), 500.5, 0, Health::yellow},
             {OutputState::live(), 0, 1.5, Health::yellow},
             {OutputState::congested(), 0, 0, Health::yellow},
             {OutputState::connecting(), 0, 0, Health::yellow},
             {OutputState::stopped(), 9000, 50, Health::idle},
             {OutputState::idle(), 0, 0, Health::idle},
             {OutputState::stalled(), 0, 0, Health::red},
             {OutputState::reconnecting(1, 1), 0, 0, Health::red},
             {OutputState::failed("x"), 0, 0, Health::red},
         }) {
        OutputStats s("d", "n", "twitch");
        s.state = r.state;
        s.queueMs = r.queueMs;
        s.droppedPercent = r.droppedPercent;
        EXPECT_EQ(s.health(), r.health) << r.state.key() << " " << r.queueMs << " " << r.droppedPercent;
    }
    EXPECT_EQ(healthFromString("yellow"), Health::yellow);
    // Names are matched by exact case, so "Green" is refused rather than read as green.
    EXPECT_FALSE(healthFromString("Green"));
}

TEST(OutputStats, JsonLeavesOutAbsentOptionalsAndReadsStrictly) {
    OutputStats fresh("dest-1", "My channel", "youtube");
    Json j = toJson(fresh);
    // Absent optionals have no key at all, which keeps "no limit known" apart from a limit of 0.
    EXPECT_FALSE(j.contains("limitKbps"));
    EXPECT_FALSE(j.contains("epochSeconds"));
    EXPECT_FALSE(j.contains("lastError"));
    EXPECT_EQ(j["state"], (Json{{"idle", Json::object()}}));
    EXPECT_EQ(decodeOutputStats(j), fresh);

    OutputStats full = fresh;
    full.state = OutputState::reconnecting(3, 2.1);
    full.limitKbps = 6000;
    full.epochSeconds = 12.5;
    full.lastError = "Connection refused";
    // Five billion doesn't fit in 32 bits, so a narrower type anywhere on the way would change the
    // value.
    full.bytesSent = 5'000'000'000;
    full.droppedPercent = 1.25;
    // Goes through written text and the parser, not just the JSON object, so number formatting is
    // covered as well.
    auto text = json::write(toJson(full));
    ASSERT_TRUE(text);
    auto back = decodeOutputStats(*json::parse(*text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);

    // `fps` is not optional: without it decoding fails instead of filling in a zero.
    j.erase("fps");
    EXPECT_FALSE(decodeOutputStats(j));
}
