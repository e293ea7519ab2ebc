#pragma once
/// Why a JSON text could not be read or written, or why a field that must read did not.

#include <cstddef>
#include <string>
#include <string_view>

namespace divezuz {

struct JsonError {
    enum class Kind {
        syntax,          ///< the text is not JSON; `line`/`column` say where
        missingKey,      ///< a required member is absent (or null)
        wrongType,       ///< a required member holds another type or an unreadable value
        unknownCase,     ///< an enumeration's text names no case this program knows; `detail` is the text
        nonFiniteNumber, ///< the writer met NaN or ±infinity at `where`
        invalidText,     ///< the writer met a string that is not UTF-8 at `where`
    };

    Kind kind = Kind::syntax;
    /// Where the offending value lies: for reader errors the path of members and list positions from
    /// the value read (`destinations[1].server`), for writer errors its JSON pointer.
    std::string where;
    /// What the parser or the reader expected.
    std::string detail;
    std::size_t line = 0;
    std::size_t column = 0;

    std::string message() const;
};

namespace json {
/// Why an object that names no case of an enumeration, or several, is refused (`readCaseObject`).
inline constexpr std::string_view invalidKeyCountMessage = "Invalid number of keys found, expected one.";

JsonError missingKey(std::string_view key);
JsonError wrongType(std::string_view key, std::string_view expected);
JsonError unknownCase(std::string_view key, std::string_view text);
/// The error of a value found at `step` (a member name or "[index]") inside the value read.
JsonError nestedError(std::string_view step, JsonError inner);
} // namespace json

} // namespace divezuz
