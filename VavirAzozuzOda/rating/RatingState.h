#pragma once
/// Everything the rating prompt remembers: what was counted, when it was last answered, and the low
/// ratings with their notes (kept on this computer only).

#include "platform/foundation/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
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

/// "lastPrompt" is left out when there is none.
nlohmann::json toJson(const RatingState& state);
/// Strict: every key but "lastPrompt" (which may also be null) must be there with its type, in the record
/// and in every feedback element; otherwise nothing is read at all.
std::expected<RatingState, std::string> decodeRatingState(const nlohmann::json& value);

} // namespace divezuz
