/*
 * Decides when to ask for a rating and how each answer changes the record. Every function works on
 * the state it is given and returns a result without storing anything, so a caller must keep the
 * returned state for counts and dates to take effect.
 */
#include "VavirAzozuzOda/rating/RatingPolicy.h"

#include "platform/foundation/CalendarDifference.h"

#include <algorithm>
#include <limits>

namespace divezuz {

namespace {

/// Counters stay at their largest value rather than wrap.
std::int64_t incremented(std::int64_t n) {
    return n == std::numeric_limits<std::int64_t>::max() ? n : n + 1;
}

} // namespace

RatingState RatingPolicy::recordLaunch(RatingState state) {
    state.launches = incremented(state.launches);
    return state;
}

RatingState RatingPolicy::recordInteraction(RatingState state) {
    if (!state.hasRated) state.interactions = incremented(state.interactions);
    return state;
}

bool RatingPolicy::shouldPrompt(const RatingState& state, Date now, bool isLive, bool busy) {
    if (state.hasRated || isLive || busy) return false;
    if (state.launches < 2 || state.interactions < interactionsBeforePrompt) return false;
    if (state.dismissals >= maxDismissals) return false;
    // With no earlier prompt there is no waiting period.
    if (!state.lastPrompt) return true;
    const auto days = calendarDaysBetween(*state.lastPrompt, now);
    // If the day difference can't be computed, the answer is no prompt.
    return days && *days >= daysBetweenPrompts;
}

std::pair<RatingState, bool> RatingPolicy::submit(std::int64_t stars, std::string note, RatingState state,
                                                  Date now) {
    // Set for high and low ratings alike, so a low one also starts the 60-day wait.
    state.lastPrompt = now;
    if (stars >= 4) {
        state.hasRated = true;
        return {std::move(state), true};
    }
    state.dismissals = incremented(state.dismissals);
    // A rating of 0 is stored as 1; 3 stays 3.
    state.feedback.push_back({std::max<std::int64_t>(stars, 1), std::move(note), now});
    return {std::move(state), false};
}

RatingState RatingPolicy::dismiss(RatingState state, Date now) {
    state.dismissals = incremented(state.dismissals);
    state.lastPrompt = now;
    return state;
}

bool RatingPolicy::isPositiveStream(double duration, std::int64_t destinations, std::int64_t failed) {
    return duration >= 120 && destinations > 0 && failed == 0;
}

} // namespace divezuz
