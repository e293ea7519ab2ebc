#pragma once
/// The stored form of what the rating prompt remembers.

#include "VavirAzozuzOda/rating/RatingState.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// Strict: every key but "lastPrompt" (which may also be null) must be there with its type, in the record
/// and in every feedback element; otherwise nothing is read at all. "lastPrompt" is left out when there is
/// none.
std::expected<RatingState, JsonError> decodeRatingState(const Json& value);
Json toJson(const RatingState& state);

} // namespace divezuz
