/*
 * Holds the rating record in memory and mirrors it in a user-defaults store. Answers and counts
 * take the same path: RatingPolicy works out the next record from the current one, setState takes
 * it over and tells the observer, then save writes it. Saving must come last, since it writes
 * whatever the member holds.
 */
#include "app/model/RatingManager.h"

#include "app/model/LaunchOptions.h"
#include "app/model/UsageStatistics.h"

#include "VavirAzozuzOda/rating/RatingJson.h"
#include "VavirAzozuzOda/rating/RatingPolicy.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"

namespace divezuz {

std::shared_ptr<RatingManager> RatingManager::make(MainQueue& queue, std::shared_ptr<UserDefaults> standard,
                                                   const LaunchOptions& launch,
                                                   const std::filesystem::path& suiteFolder,
                                                   std::shared_ptr<UsageStatistics> statistics) {
    auto defaults = std::move(standard);
    if (launch.isScriptedRun()) {
        // Scripted and fresh runs never see or change the user's own record.
        defaults = std::make_shared<UserDefaults>(suiteFolder / (std::string(volatileSuite) + ".json"));
        (void)defaults->remove(key);
    }
    return std::make_shared<RatingManager>(queue, std::move(defaults), std::move(statistics));
}

RatingManager::RatingManager(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                             std::shared_ptr<UsageStatistics> statistics)
    : queue_(queue), defaults_(std::move(defaults)), statistics_(std::move(statistics)) {
    if (auto stored = defaults_->value(key))
        if (auto decoded = decodeRatingState(*stored)) state_ = std::move(*decoded);
}

void RatingManager::setState(RatingState state) {
    if (state == state_) return;
    state_ = std::move(state);
    // Called once the new record is in place but before it is saved, so an observer sees it in
    // `state` while the store may still hold the old one.
    if (onChange_) onChange_();
}

void RatingManager::save() {
    (void)defaults_->setValue(key, toJson(state_));
}

void RatingManager::setShowPrompt(bool show) {
    if (show == showPrompt_) return;
    showPrompt_ = show;
    if (onChange_) onChange_();
}

bool RatingManager::mayPrompt(bool isLive, bool busy) const {
    return RatingPolicy::shouldPrompt(state_, queue_.wallNow(), isLive, busy);
}

void RatingManager::submit(std::int64_t stars, std::string note) {
    // Reported before the policy runs, and skipped when the manager was made without statistics.
    if (statistics_) statistics_->log(TelemetryEvent::RatingSubmitted{stars});
    auto [next, requestReview] = RatingPolicy::submit(stars, std::move(note), state_, queue_.wallNow());
    (void)requestReview; // nothing here asks the desktop for a review
    // An observer may hear twice: first for the record, while the prompt still counts as shown,
    // then for the prompt going away.
    setState(std::move(next));
    save();
    setShowPrompt(false);
}

void RatingManager::dismiss() {
    // Closing the prompt changes the record too, so that the policy can take it into account in
    // `mayPrompt`.
    setState(RatingPolicy::dismiss(state_, queue_.wallNow()));
    save();
    setShowPrompt(false);
}

void RatingManager::countLaunch() {
    setState(RatingPolicy::recordLaunch(state_));
    save();
}

void RatingManager::countInteraction() {
    setState(RatingPolicy::recordInteraction(state_));
    save();
}

} // namespace divezuz
