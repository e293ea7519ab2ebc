/*
 * Checks the rules for asking for a rating: when the prompt may appear, how an answer or dismissal
 * changes the stored counts, and how the record goes to JSON and back. The policy functions take a
 * state and return a new one, so the tests build a state, pass it on and compare the result. Tests
 * that count days set the time zone first, because the sixty-day wait is measured on the local
 * calendar.
 */
#include "VavirAzozuzOda/rating/RatingJson.h"
#include "VavirAzozuzOda/rating/RatingPolicy.h"

#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace divezuz;

namespace {

// Each count sits at the edge of what still lets the prompt come: one launch or interaction fewer,
// or one dismissal more, and it is refused.
RatingState eligible() {
    RatingState s;
    s.launches = 2;
    s.interactions = 5;
    s.dismissals = 2;
    return s;
}

/// Sets TZ for the test's lifetime; the calendar reads the zone at every call.
struct TimeZone {
    std::optional<std::string> previous;
    explicit TimeZone(const char* zone) {
        // The value is copied before setenv runs, as that call may invalidate the pointer getenv
        // returned.
        if (const char* tz = std::getenv("TZ")) previous = tz;
        ::setenv("TZ", zone, 1);
    }
    // A zone that was unset is unset again rather than left as an empty string, since the two can
    // select different zones.
    ~TimeZone() {
        if (previous)
            ::setenv("TZ", previous->c_str(), 1);
        else
            ::unsetenv("TZ");
    }
};

} // namespace

TEST(RatingPolicy, WhenThePromptMayCome) {
    const Date now{800'000'000};
    struct Case {
        const char* name;
        RatingState state;
        bool isLive = false;
        bool busy = false;
        bool prompt;
    };
    auto with = [](auto edit) {
        auto s = eligible();
        edit(s);
        return s;
    };
    // Each refusal after the first row breaks one rule of an otherwise eligible state. The counts
    // of 100 show that a surplus of launches does not make up for missing interactions, nor the
    // other way round.
    const Case cases[] = {
        {"fresh record", RatingState{}, false, false, false},
        {"eligible, never prompted", eligible(), false, false, true},
        {"live", eligible(), true, false, false},
        {"busy", eligible(), false, true, false},
        {"one launch", with([](auto& s) { s.launches = 1, s.interactions = 100; }), false, false, false},
        {"four interactions", with([](auto& s) { s.interactions = 4, s.launches = 100; }), false, false,
         false},
        {"three dismissals", with([](auto& s) { s.dismissals = 3; }), false, false, false},
        {"rated", with([](auto& s) { s.hasRated = true; }), false, false, false},
        {"clock set back", with([&](auto& s) { s.lastPrompt = now.addingTimeInterval(60); }), false, false,
         false},
        {"59 days", with([&](auto& s) { s.lastPrompt = now.addingTimeInterval(-59 * 86400.0); }), false,
         false, false},
    };
    // UTC has no clock changes, so 59 × 86400 seconds is exactly 59 calendar days.
    TimeZone utc("UTC");
    for (const auto& c : cases)
        EXPECT_EQ(RatingPolicy::shouldPrompt(c.state, now, c.isLive, c.busy), c.prompt) << c.name;
}

TEST(RatingPolicy, SixtyCalendarDaysAcrossAClockChange) {
    TimeZone berlin("Europe/Berlin");
    // 2024-02-01 12:00 CET, and 60 days on, 2024-04-01 12:00 CEST: an hour less than 60 × 24 hours.
    const Date last = Date::fromUnix(1706785200);
    const Date sixtyDays = Date::fromUnix(1711965600);
    ASSERT_EQ(sixtyDays.timeIntervalSince(last), 60 * 86400.0 - 3600);
    auto state = eligible();
    state.lastPrompt = last;
    EXPECT_TRUE(RatingPolicy::shouldPrompt(state, sixtyDays, false, false));
    // One second earlier it is 11:59:59 on the sixtieth day, still too soon: the wait ends at the
    // same local time of day, not at midnight.
    EXPECT_FALSE(RatingPolicy::shouldPrompt(state, sixtyDays.addingTimeInterval(-1), false, false));
}

TEST(RatingPolicy, AnswersAndCounts) {
    const Date now{5000};
    // Zero stars are stored as one, and a low answer counts as a dismissal: 2 becomes 3, which is
    // enough to stop further prompts.
    auto [low, reviewLow] = RatingPolicy::submit(0, "", eligible(), now);
    EXPECT_FALSE(reviewLow);
    EXPECT_EQ(low.dismissals, 3);
    EXPECT_EQ(low.lastPrompt, now);
    ASSERT_EQ(low.feedback.size(), 1u);
    EXPECT_EQ(low.feedback[0], (RatingState::Feedback{1, "", now}));

    auto [three, reviewThree] = RatingPolicy::submit(3, "more filters", RatingState{}, now);
    EXPECT_FALSE(reviewThree);
    EXPECT_EQ(three.dismissals, 1);
    EXPECT_EQ(three.feedback.at(0).note, "more filters");

    // Four is the lowest answer that leads to a review, and 9 is taken the same way rather than
    // refused. The dismissals stay at 2 and no feedback is kept.
    for (std::int64_t stars : {4, 5, 9}) {
        auto [high, review] = RatingPolicy::submit(stars, "", eligible(), now);
        EXPECT_TRUE(review);
        EXPECT_TRUE(high.hasRated);
        EXPECT_EQ(high.dismissals, 2);
        EXPECT_TRUE(high.feedback.empty());
        EXPECT_EQ(RatingPolicy::recordInteraction(high), high) << "nothing counts once rated";
        EXPECT_FALSE(RatingPolicy::shouldPrompt(high, now.addingTimeInterval(1e9), false, false));
        // Launches go on counting after a rating, unlike interactions.
        EXPECT_EQ(RatingPolicy::recordLaunch(high).launches, high.launches + 1);
    }

    auto dismissed = RatingPolicy::dismiss(RatingPolicy::dismiss(RatingState{}, now), now);
    EXPECT_EQ(dismissed.dismissals, 2);
    EXPECT_EQ(dismissed.lastPrompt, now);

    RatingState full;
    // Adding one to the largest signed value would be undefined behaviour, so the counter has to
    // stop there.
    full.launches = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(RatingPolicy::recordLaunch(full).launches, full.launches) << "counters stay at their top";

    // The first argument must reach 120, the second must not be zero and the third must be. NaN
    // compares false with any number, so a lone "less than 120" test would let it through.
    EXPECT_FALSE(RatingPolicy::isPositiveStream(119.9, 1, 0));
    EXPECT_TRUE(RatingPolicy::isPositiveStream(120, 1, 0));
    EXPECT_FALSE(RatingPolicy::isPositiveStream(600, 0, 0));
    EXPECT_FALSE(RatingPolicy::isPositiveStream(600, 2, 1));
    EXPECT_FALSE(RatingPolicy::isPositiveStream(std::nan(""), 1, 0));
}

TEST(RatingPolicy, StoredFormIsReadStrictly) {
    RatingState s = eligible();
    s.lastPrompt = Date{12.5};
    s.feedback = {{2, "too loud", Date{10}}};
    const Json json = toJson(s);
    // The exact text fixes the key names and number forms: dates keep a decimal point even when
    // whole, counts have none.
    EXPECT_EQ(json.dump(), R"({"dismissals":2,"feedback":[{"date":10.0,"note":"too loud","stars":2}],)"
                           R"("hasRated":false,"interactions":5,"lastPrompt":12.5,"launches":2})");
    EXPECT_EQ(decodeRatingState(json), s);
    EXPECT_FALSE(toJson(RatingState{}).contains("lastPrompt"));

    auto without = [&](const char* key) {
        Json j = json;
        j.erase(key);
        return j;
    };
    // A null and a missing lastPrompt both read as never prompted, while a missing count, flag or
    // feedback list makes the whole record unreadable.
    Json nullPrompt = json;
    nullPrompt["lastPrompt"] = nullptr;
    EXPECT_EQ(decodeRatingState(nullPrompt)->lastPrompt, std::nullopt);
    EXPECT_EQ(decodeRatingState(without("lastPrompt"))->lastPrompt, std::nullopt);

    Json badFeedback = json;
    badFeedback["feedback"][0].erase("note");
    Json textCount = json;
    textCount["launches"] = "2";
    for (const Json& bad : {without("launches"), without("feedback"), without("hasRated"), badFeedback,
                            textCount, Json::array()})
        EXPECT_FALSE(decodeRatingState(bad)) << bad.dump();
}
