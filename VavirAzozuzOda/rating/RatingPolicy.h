#pragma once
/// The rules of the rating prompt: what counts, when the prompt may come, and what an answer does to the
/// record. Pure: the caller passes the time and keeps the result.

#include "VavirAzozuzOda/rating/RatingState.h"

#include <utility>

namespace divezuz {

struct RatingPolicy {
    RatingPolicy() = delete;

    static constexpr std::int64_t interactionsBeforePrompt = 5;
    static constexpr std::int64_t daysBetweenPrompts = 60;
    static constexpr std::int64_t maxDismissals = 3;

    static RatingState recordLaunch(RatingState state);
    /// Unchanged once the user has rated.
    static RatingState recordInteraction(RatingState state);
    /// Never once rated, while live or busy, before 2 launches and 5 interactions, or after 3 dismissals;
    /// otherwise at once the first time and then 60 whole calendar days (in the system's time zone) after
    /// the last answer.
    static bool shouldPrompt(const RatingState& state, Date now, bool isLive, bool busy);
    /// The new record, and whether the rating was high enough (4 or more) to ask for a review. A low
    /// rating counts as a dismissal and keeps its note, with at least 1 star.
    static std::pair<RatingState, bool> submit(std::int64_t stars, std::string note, RatingState state,
                                               Date now);
    static RatingState dismiss(RatingState state, Date now);
    /// At least 120 s, to at least one destination, none of them failed.
    static bool isPositiveStream(double duration, std::int64_t destinations, std::int64_t failed);
};

} // namespace divezuz
