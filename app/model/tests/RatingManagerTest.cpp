/*
 * Runs the rating manager over a defaults file in a temporary folder and checks what reaches that
 * file, not only what the manager holds in memory. Calling the fixture's make again on the same
 * folder stands for the next run of the application. Launch options decide whether the user's own
 * record or a separate volatile one is used. Submitted ratings are followed further, through the
 * usage statistics into a backend that keeps the events.
 */
#include "app/model/RatingManager.h"
#include "app/model/LaunchOptions.h"
#include "app/model/UsageStatistics.h"

#include "VavirAzozuzOda/rating/RatingJson.h"
#include "VavirAzozuzOda/rating/RatingPolicy.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// Keeps each event as one string, with the stars after the name when that parameter is present, as
// in "rating_submitted 5". std::get throws unless stars is a 64-bit integer, so the parameter's
// type is checked along with its value.
struct LoggedNames final : TelemetryBackend {
    std::vector<std::string> events;
    void start(bool) override {}
    void setCollectionEnabled(bool) override {}
    void setConsent(bool) override {}
    void log(const std::string& name, const Parameters& parameters) override {
        auto stars = parameters.find("stars");
        events.push_back(name + (stars == parameters.end()
                                     ? ""
                                     : " " + std::to_string(std::get<std::int64_t>(stars->second))));
    }
    void setUserProperty(const std::optional<std::string>&, const std::string&) override {}
};

// The folder is declared first because the defaults file lies in it: it is created before the
// store and removed after it. Each fixture has its own folder and clock, so two fixtures in one
// test share no record.
struct RatingFixture {
    TempDir dir{"divezuz-rating"};
    VirtualMainQueue queue{Date{800'000'000}};
    std::shared_ptr<UserDefaults> standard = std::make_shared<UserDefaults>(dir / "defaults.json");

    std::shared_ptr<RatingManager> make(LaunchOptions launch = {},
                                        std::shared_ptr<UsageStatistics> statistics = nullptr) {
        return RatingManager::make(queue, standard, launch, dir.path(), std::move(statistics));
    }
    // Reads the record from the store, past any manager. A missing value and one that does not
    // decode both give nullopt.
    std::optional<RatingState> stored(UserDefaults& defaults) const {
        auto value = defaults.value(RatingManager::key);
        if (!value) return std::nullopt;
        auto state = decodeRatingState(*value);
        return state ? std::optional(*state) : std::nullopt;
    }
};

} // namespace

TEST(RatingManager, CountsAndSavesEveryChange) {
    RatingFixture f;
    auto manager = f.make();
    int changes = 0;
    manager->setOnChange([&] { ++changes; });
    EXPECT_EQ(manager->state(), RatingState{});
    manager->countLaunch();
    manager->countInteraction();
    EXPECT_EQ(f.stored(*f.standard)->launches, 1);
    EXPECT_EQ(f.stored(*f.standard)->interactions, 1);
    EXPECT_EQ(changes, 2);
    manager->setState(manager->state());
    EXPECT_EQ(changes, 2) << "an equal record is stored silently";

    // The next run reads it back.
    EXPECT_EQ(f.make()->state().launches, 1);
}

TEST(RatingManager, ScriptedAndFreshRunsUseTheVolatileSuite) {
    RatingFixture f;
    f.make()->countLaunch(); // the user's own record: one launch
    const auto suite = f.dir / "rurezov.rating.volatile.json";
    // Each option alone must be enough to choose the volatile suite. All three passes share one
    // folder, so from the second pass on the suite holds the two launches of the pass before;
    // without clearing, the count would reach 4 instead of 2.
    for (int kind = 0; kind < 3; ++kind) {
        LaunchOptions launch;
        if (kind == 0) launch.fresh = true;
        if (kind == 1) launch.scenarioPath = "run.json";
        if (kind == 2) launch.route = "output";
        auto manager = f.make(launch);
        EXPECT_EQ(manager->state(), RatingState{}) << "an earlier scripted run's record is gone";
        manager->countLaunch();
        manager->countLaunch();
        // A store opened anew on the file, so the counts must have been written there by now.
        UserDefaults volatileStore(suite);
        EXPECT_EQ(f.stored(volatileStore)->launches, 2);
    }
    EXPECT_EQ(f.stored(*f.standard)->launches, 1) << "the user's record is neither read nor changed";
}

TEST(RatingManager, ADamagedValueIsReplacedAtTheFirstSave) {
    RatingFixture f;
    Json damaged = toJson(RatingState{});
    // One missing field makes the whole record unreadable: the manager starts from an empty state
    // instead of keeping the fields that remain.
    damaged.erase("launches");
    (void)f.standard->setValue(RatingManager::key, damaged);
    auto manager = f.make();
    EXPECT_EQ(manager->state(), RatingState{});
    EXPECT_EQ(f.standard->value(RatingManager::key), damaged) << "kept until the next save";
    manager->countLaunch();
    EXPECT_EQ(f.stored(*f.standard)->launches, 1);

    (void)f.standard->setString(RatingManager::key, "not a record");
    EXPECT_EQ(f.make()->state(), RatingState{});
}

TEST(RatingManager, SubmitAndDismiss) {
    RatingFixture f;
    auto backend = std::make_shared<LoggedNames>();
    (void)f.standard->setBool(UsageStatistics::allowKey, true);
    auto statistics = UsageStatistics::make(f.queue, f.standard, backend, {});
    statistics->start();
    auto manager = f.make({}, statistics);

    manager->setShowPrompt(true);
    manager->submit(5, "");
    EXPECT_FALSE(manager->showPrompt());
    EXPECT_TRUE(f.stored(*f.standard)->hasRated);
    EXPECT_EQ(backend->events, std::vector<std::string>{"rating_submitted 5"});

    // A low rating takes the other path: two stars count as a dismissal, and the text is kept as
    // feedback.
    RatingFixture g;
    auto low = g.make();
    low->setShowPrompt(true);
    low->submit(2, "the meters flicker");
    EXPECT_FALSE(low->showPrompt());
    auto stored = g.stored(*g.standard);
    EXPECT_EQ(stored->dismissals, 1);
    ASSERT_EQ(stored->feedback.size(), 1u);
    // The virtual clock stands still unless advanced, so the time can be compared exactly.
    EXPECT_EQ(stored->feedback[0], (RatingState::Feedback{2, "the meters flicker", g.queue.wallNow()}));

    RatingFixture h;
    // This manager reports through the first fixture's statistics, whose backend already holds an
    // event, so the check is that the count does not grow.
    auto dismissing = h.make({}, statistics);
    const auto before = backend->events.size();
    dismissing->dismiss();
    dismissing->dismiss();
    EXPECT_EQ(h.stored(*h.standard)->dismissals, 2);
    EXPECT_EQ(h.stored(*h.standard)->lastPrompt, h.queue.wallNow());
    EXPECT_EQ(backend->events.size(), before) << "a dismissal reports nothing";
}
