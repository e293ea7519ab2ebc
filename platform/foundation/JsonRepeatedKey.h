#pragma once
/// Finding a member name that one JSON object holds twice, which a parser silently settles by keeping
/// the last: for the files a person writes by hand, where the other value was meant just as much.

#include <optional>
#include <string>
#include <string_view>

namespace divezuz::json {

/// The path of the first member that repeats a name of its object (`destinations`,
/// `destinations[1].key`), in the form of `JsonError::where`; none when there is none. Meant for text
/// that parses: it stops at the first repeat, and says nothing of what is wrong with text that does not.
std::optional<std::string> firstRepeatedKey(std::string_view text);

} // namespace divezuz::json
