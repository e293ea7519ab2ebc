/*
 * Converts the rating record to and from JSON through one field list per record, so reading and
 * writing share the same keys.
 */
#include "VavirAzozuzOda/rating/RatingJson.h"

#include "platform/foundation/JsonFields.h"

namespace divezuz {

namespace {
constexpr auto feedbackFields = [](auto& io, auto& f) {
    io.field("stars", f.stars);
    io.field("note", f.note);
    io.field("date", f.date);
};

// The strings are the stored keys: with strict reading, renaming a required one makes existing
// records fail to decode.
constexpr auto ratingFields = [](auto& io, auto& s) {
    io.field("interactions", s.interactions);
    io.field("lastPrompt", s.lastPrompt);
    io.field("hasRated", s.hasRated);
    io.field("dismissals", s.dismissals);
    io.field("launches", s.launches);
    io.field("feedback", s.feedback, feedbackFields);
};
} // namespace

std::expected<RatingState, JsonError> decodeRatingState(const Json& value) {
    return json::readFields<RatingState>(value, ratingFields, json::Reading::strict);
}
Json toJson(const RatingState& state) {
    return json::writeFields(state, ratingFields);
}

} // namespace divezuz
