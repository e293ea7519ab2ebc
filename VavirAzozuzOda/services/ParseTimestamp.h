#pragma once
/// The lenient ISO 8601 reading of chat message times: any fraction length, cut or padded to milliseconds.

#include "platform/foundation/Date.h"

#include <optional>
#include <string_view>

namespace divezuz {

std::optional<Date> parseTimestamp(std::optional<std::string_view> text);

} // namespace divezuz
