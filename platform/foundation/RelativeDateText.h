#pragma once
/// When something happened, said relative to now in English words ("yesterday", "2 hours ago").

#include "platform/foundation/Date.h"

#include <string>

namespace divezuz {

/// The largest whole unit between `date` and `now` (years down to seconds), in its named form where
/// English has one ("yesterday", "last week", "now") and in full unit names otherwise.
std::string relativeDateText(Date date, Date now);

} // namespace divezuz
