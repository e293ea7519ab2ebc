#pragma once
/// Unicode rules for names shown to the user: trimming, case-insensitive keys and file-browser order.

#include <string>
#include <string_view>

namespace divezuz {

/// `text` without white space and line breaks (any Unicode white space) at either end.
std::string trimmingWhitespace(std::string_view text);

/// `text` with every letter in lower case (full Unicode mapping, no locale tailoring); used as the
/// key when names must differ regardless of case.
std::string lowercased(std::string_view text);

/// Orders names the way a file browser lists them: by the user's locale, ignoring case differences
/// only as a tie-break, and with runs of digits compared by value ("file 2" before "file 10").
/// Negative, zero or positive like `strcmp`.
int localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace divezuz
