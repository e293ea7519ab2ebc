/*
 * Holds two pure decisions for the chat: turning an author's colour text into a number, and
 * finding the smallest change from the rows shown to a new list. Neither keeps state.
 */
#include "app/chat/ChatRules.h"

#include <algorithm>

namespace divezuz::chat {

namespace {

std::optional<unsigned> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> authorColor(const std::optional<std::string>& color) {
    if (!color || color->size() != 7 || (*color)[0] != '#') return std::nullopt;
    std::string_view digits = std::string_view(*color).substr(1);
    // A sign takes the place of one digit: "#+12345" gives 0x012345, "#-00000" gives 0 and
    // "#-00001" gives none.
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        auto digit = hexDigit(c);
        if (!digit) return std::nullopt;
        value = value * 16 + *digit;
    }
    // An unsigned parse takes "-0" but no other negative number.
    if (negative && value != 0) return std::nullopt;
    return value & 0xFFFFFFu;
}

// Rows are matched by id alone. With a, b, c, d shown and c, d, e next, c is found at 2, so two
// rows are trimmed, two are kept and appending starts at index 2 with e.
ChatDelta chatDelta(std::span<const ChatMessage> shown, std::span<const ChatMessage> next) {
    if (shown.empty()) return {0, 0, false};
    if (next.empty()) return {0, 0, true};
    // Where the new list's first message sits among the shown rows: everything before it was trimmed.
    const auto& firstID = next.front().id;
    auto start =
        std::find_if(shown.begin(), shown.end(), [&](const ChatMessage& m) { return m.id == firstID; });
    if (start == shown.end()) return {0, 0, true};
    const auto trim = static_cast<std::size_t>(start - shown.begin());
    const std::size_t kept = shown.size() - trim;
    // The shown rows from the match on must all reappear at the start of the new list; if it is
    // shorter than they are, some were removed.
    if (kept > next.size()) return {0, 0, true};
    for (std::size_t i = 0; i < kept; ++i)
        if (shown[trim + i].id != next[i].id) return {0, 0, true};
    return {trim, kept, false};
}

} // namespace divezuz::chat
