// Alerts raised while one is up wait their turn, and each is told once, in order; lines of a damage
// report join the alert not yet on screen and never one the user has read already.
#include "ModelTestSupport.h"

#include "app/model/AlertQueue.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;

TEST(AlertQueue, KeepsEachAlertInOrderUntilDismissed) {
    struct Step {
        const char* what;
        std::function<bool(AlertQueue&)> act;
        bool currentChanged;
        std::optional<std::string> current;
        std::size_t waiting;
    };
    const std::vector<Step> steps = {
        {"the first is current", [](AlertQueue& q) { return q.raise("A"); }, true, "A", 0},
        {"a second waits", [](AlertQueue& q) { return q.raise("B"); }, false, "A", 1},
        {"the same text again is not told twice", [](AlertQueue& q) { return q.raise("B"); }, false, "A", 1},
        {"nor the current one", [](AlertQueue& q) { return q.raise("A"); }, false, "A", 1},
        {"a line after an alert of its own waits apart", [](AlertQueue& q) { return q.addLine("c1"); }, false,
         "A", 2},
        {"lines join each other", [](AlertQueue& q) { return q.addLine("c2"); }, false, "A", 2},
        {"OK brings the next", [](AlertQueue& q) { return q.dismiss(); }, true, "B", 1},
        {"and the next", [](AlertQueue& q) { return q.dismiss(); }, true, "c1\nc2", 0},
        {"lines join a current one not on screen yet", [](AlertQueue& q) { return q.addLine("c3"); }, true,
         "c1\nc2\nc3", 0},
        {"once on screen it takes no more lines",
         [](AlertQueue& q) {
             q.shown();
             return q.addLine("D");
         },
         false, "c1\nc2\nc3", 1},
        {"the line waits as an alert of its own", [](AlertQueue& q) { return q.dismiss(); }, true, "D", 0},
        {"the last goes", [](AlertQueue& q) { return q.dismiss(); }, true, std::nullopt, 0},
        {"nothing to dismiss", [](AlertQueue& q) { return q.dismiss(); }, false, std::nullopt, 0},
        {"a line alone is an alert", [](AlertQueue& q) { return q.addLine("E"); }, true, "E", 0},
    };
    AlertQueue queue;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(queue), step.currentChanged);
        EXPECT_EQ(queue.current(), step.current);
        EXPECT_EQ(queue.waiting(), step.waiting);
    }
}

TEST(AppModelAlerts, ASecondFailureWaitsForTheFirstAndIsToldAfterIt) {
    ModelFixture f;
    AppModel& m = f.start();
    ASSERT_FALSE(m.alertMessage());
    std::vector<std::optional<std::string>> seen;
    m.addObserver([&](ChangeSet changes) {
        if (changes.contains(ModelChange::alert)) seen.push_back(m.alertMessage());
    });

    // The window shows the first; a recording and a save fail while it is up.
    m.setAlertMessage("Recording failed: the disk is full.");
    m.alertShown();
    m.setAlertMessage("Couldn’t save the profile: denied");
    m.addStartAlert("The scene collection “Show” couldn’t be read.");
    EXPECT_EQ(m.alertMessage(), "Recording failed: the disk is full.") << "the box on screen is not changed";

    // An OK for an alert that is no longer current (dismissed elsewhere) lets the next one be.
    m.dismissAlert("an alert shown earlier");
    EXPECT_EQ(m.alertMessage(), "Recording failed: the disk is full.");

    m.dismissAlert("Recording failed: the disk is full.");
    EXPECT_EQ(m.alertMessage(), "Couldn’t save the profile: denied");
    m.alertShown();
    m.setAlertMessage(std::nullopt);
    m.addStartAlert("The profile “Show” couldn’t be read."); // joins the damage report not shown yet
    m.alertShown();
    m.setAlertMessage(std::nullopt);
    EXPECT_FALSE(m.alertMessage());
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{
                        "Recording failed: the disk is full.", "Couldn’t save the profile: denied",
                        "The scene collection “Show” couldn’t be read.",
                        "The scene collection “Show” couldn’t be read.\nThe profile “Show” couldn’t be read.",
                        std::nullopt}));
}
