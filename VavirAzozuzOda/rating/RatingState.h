#pragma once
/// Everything the rating prompt remembers: what was counted, when it was last answered, and the low
/// ratings with their notes (kept on this computer only).

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct RatingState {
    struct Feedback {
        /// 1 to 3.
        std::int64_t stars = 1;
        /// As typed, possibly empty.
        std::string note;
        Date date;
        friend bool operator==(const Feedback&, const Feedback&) = default;
    };

    /// Qualifying activities completed while the user had not rated.
    std::int64_t interactions = 0;
    /// When the prompt was last answered or dismissed.
    std::optional<Date> lastPrompt;
    /// Four or five stars were given: the prompt never comes again.
    bool hasRated = false;
    /// Dismissals and ratings of one to three stars.
    std::int64_t dismissals = 0;
    std::int64_t launches = 0;
    /// Every low rating, oldest first.
    std::vector<Feedback> feedback;

    friend bool operator==(const RatingState&, const RatingState&) = default;
};

} // namespace divezuz
