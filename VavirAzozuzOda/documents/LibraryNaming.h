#pragma once
/// The rule that keeps the names within a library distinct regardless of letter case.

#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

struct LibraryNaming {
    /// The wished name trimmed, or `fallback` when nothing is left; when that is taken (in any
    /// letter case), the first free "<base> N" for N = 2, 3, …, where a trailing " <integer>" of the
    /// wished name is replaced rather than extended ("Take 3" → "Take 2").
    static std::string unique(std::string_view wished, const std::vector<std::string>& inUse,
                              std::string_view fallback);
};

} // namespace divezuz
