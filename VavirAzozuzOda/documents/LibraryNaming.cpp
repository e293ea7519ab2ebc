/*
 * Finds a free name by collecting the lowercased names in use, testing the trimmed wish, then
 * counting up on a base without its trailing number.
 */
#include "VavirAzozuzOda/documents/LibraryNaming.h"

#include "platform/text/UnicodeText.h"

#include <charconv>
#include <cstdint>
#include <unordered_set>

#include <fmt/format.h>

namespace divezuz {

namespace {

bool isDecimalInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // Only digits are left here, so the conversion can fail only by overflow.
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A "-" sign was removed above, so the magnitude may be one more than INT64_MAX and still fit.
    if (ec == std::errc::result_out_of_range) return text == "9223372036854775808";
    return ec == std::errc() && end == text.data() + text.size();
}

std::string trimmingTrailingWhitespace(std::string_view text) {
    // Trimming a leading marker keeps leading white space intact.
    std::string marked = "x" + std::string(text);
    // "Take " becomes "xTake ", then "xTake", then "Take". The marker also keeps substr(1) valid
    // when the text is all white space.
    return std::string(trimWhitespaceAndNewlines(marked)).substr(1);
}

} // namespace

std::string LibraryNaming::unique(std::string_view wished, const std::vector<std::string>& inUse,
                                  std::string_view fallback) {
    std::string candidate = std::string(trimWhitespaceAndNewlines(wished));
    // The fallback goes through the same collision check and may get a number too.
    if (candidate.empty()) candidate = std::string(fallback);

    std::unordered_set<std::string> taken;
    for (const std::string& name : inUse)
        taken.insert(lowercased(name));
    if (!taken.contains(lowercased(candidate))) return candidate;

    std::string base = candidate;
    if (auto blank = candidate.rfind(' '); blank != std::string::npos) {
        std::string_view tail = std::string_view(candidate).substr(blank + 1);
        if (isDecimalInteger(tail)) {
            std::string head = trimmingTrailingWhitespace(std::string_view(candidate).substr(0, blank));
            // With an empty head the whole candidate stays the base, so no result is a bare
            // number.
            if (!head.empty()) base = head;
        }
    }
    // With "Take 3" wished and "take 2" and "take 3" in use, this returns "Take 4". The set is
    // finite, so a free number turns up.
    for (std::int64_t n = 2;; ++n) {
        std::string next = fmt::format("{} {}", base, n);
        if (!taken.contains(lowercased(next))) return next;
    }
}

} // namespace divezuz
