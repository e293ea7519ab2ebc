/*
 * Turns a RatingState into a JSON object and back, both sides using the same key names, so a key
 * renamed in one must be renamed in the other. Decoding stops at the first value that does not fit
 * and returns a message instead of a partly filled state. Keys it does not look up are ignored.
 */
#include "VavirAzozuzOda/rating/RatingState.h"

#include "platform/foundation/Json.h"

namespace divezuz {

Json toJson(const RatingState& state) {
    Json feedback = Json::array();
    for (const auto& f : state.feedback)
        feedback.push_back(Json{{"stars", f.stars}, {"note", f.note}, {"date", json::toJson(f.date)}});
    Json out{{"interactions", state.interactions},
             {"hasRated", state.hasRated},
             {"dismissals", state.dismissals},
             {"launches", state.launches},
             {"feedback", std::move(feedback)}};
    json::setOptional(out, "lastPrompt", state.lastPrompt);
    return out;
}

std::expected<RatingState, std::string> decodeRatingState(const Json& value) {
    if (!value.is_object()) return std::unexpected(std::string("not an object"));
    RatingState state;
    // Each key is paired with the field it fills, so a further counter needs only another pair
    // here and a line in toJson. All three are required: a state without one of them is refused,
    // not read as zero.
    for (auto [key, field] :
         {std::pair{"interactions", &state.interactions}, std::pair{"dismissals", &state.dismissals},
          std::pair{"launches", &state.launches}}) {
        auto n = json::requireInt(value, key);
        if (!n) return std::unexpected(n.error().message());
        *field = *n;
    }
    auto hasRated = json::requireBool(value, "hasRated");
    if (!hasRated) return std::unexpected(hasRated.error().message());
    state.hasRated = *hasRated;
    // The only optional key: absent or null leaves lastPrompt empty, while a value that is no date
    // fails the decoding.
    if (const Json* last = json::member(value, "lastPrompt"); last && !last->is_null()) {
        auto date = json::asDate(*last);
        if (!date) return std::unexpected(json::wrongType("lastPrompt", "a date").message());
        state.lastPrompt = *date;
    }
    const Json* feedback = json::member(value, "feedback");
    if (!feedback) return std::unexpected(json::missingKey("feedback").message());
    if (!feedback->is_array()) return std::unexpected(json::wrongType("feedback", "an array").message());
    // One bad entry rejects the whole state. Appending in array order keeps the oldest entry
    // first.
    for (const Json& element : *feedback) {
        if (!element.is_object()) return std::unexpected(std::string("feedback: not an object"));
        auto stars = json::requireInt(element, "stars");
        auto note = json::requireString(element, "note");
        auto date = json::requireDate(element, "date");
        if (!stars) return std::unexpected(stars.error().message());
        if (!note) return std::unexpected(note.error().message());
        if (!date) return std::unexpected(date.error().message());
        state.feedback.push_back({*stars, std::move(*note), *date});
    }
    return state;
}

} // namespace divezuz
