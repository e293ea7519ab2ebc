#pragma once
/// Unicode-aware trimming, letter case and user-perceived character counts for UTF-8 text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

/// Trims spaces and tabs (Unicode space separators and U+0009) from both ends; line breaks stay.
std::string_view trimWhitespace(std::string_view text);

/// Trims spaces, tabs and line breaks (space separators, U+0009–U+000D, U+0085, U+2028, U+2029).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

/// The text in lower case by the Unicode root rules.
std::string lowercased(std::string_view text);

/// The number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

/// The text cut into user-perceived characters, in order; one per byte when ICU cannot tell.
std::vector<std::string_view> characters(std::string_view text);
/// Letter case and number class of one user-perceived character (as `characters` cuts them). A single
/// scalar goes by its Unicode Uppercase, Lowercase and numeric-type properties; a longer cluster is upper
/// case when upper-casing leaves it alone and lower-casing does not (lower case the other way round), and
/// a number when its first scalar is.
bool isUppercaseCharacter(std::string_view character);
bool isLowercaseCharacter(std::string_view character);
bool isNumberCharacter(std::string_view character);

/// Whether any character is a letter (Unicode Alphabetic) or a number (any Unicode numeric type), in
/// any script.
bool containsLetter(std::string_view text);
bool containsNumber(std::string_view text);

/// The text in Unicode normalization form C (composed); unchanged when it is not UTF-8.
std::string normalizedNFC(std::string_view text);

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

/// Percent-encodes every character except letters, marks and numbers of any script (Unicode general
/// categories L, M and N) and the ASCII characters in `alsoKept`: each other character becomes the escapes
/// of its UTF-8 bytes, two upper-case hexadecimal digits each. No value when the text is not UTF-8.
std::optional<std::string> percentEncodeKeepingAlphanumerics(std::string_view text,
                                                             std::string_view alsoKept);

/// The last `count` user-perceived characters, or the whole text when it is shorter.
std::string_view lastCharacters(std::string_view text, std::size_t count);

/// Orders names the way a file browser lists them: by the user's locale, ignoring case differences
/// only as a tie-break, and with runs of digits compared by value ("file 2" before "file 10").
/// Negative, zero or positive like `strcmp`.
int localizedStandardCompare(std::string_view a, std::string_view b);

/// Orders names by the user's locale with letter case ignored altogether ("alpha" < "Beta" < "zeta");
/// digits compare as characters. Negative, zero or positive like `strcmp`.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

} // namespace divezuz
