/*
 * Answers questions about UTF-8 text with ICU: trimming, letter case, grapheme clusters,
 * collation, percent-encoding and normalization. Code point questions walk the bytes directly with
 * ICU's decoding macros, while cluster questions share one boundary walker that reports byte
 * offsets. Functions that return views point into the caller's text, which must therefore outlive
 * the result. The two comparison functions each keep their own collator behind a lock, and fall
 * back to byte order when ICU fails.
 */
#include "platform/text/UnicodeText.h"

#include <memory>
#include <mutex>

#include <unicode/coll.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <vector>

namespace divezuz {

namespace {

bool isSpace(UChar32 c) {
    // Tab is named separately because its general category is control, not space separator.
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isSpaceOrNewline(UChar32 c) {
    return isSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Invalid UTF-8 decodes as a negative value, which no predicate accepts, so trimming stops there.
template <typename Predicate> std::string_view trim(std::string_view text, Predicate matches) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    // `next` moves ahead of `begin`, so `begin` stays on the first character that is kept. For "
    // \tab " the two loops stop at 2 and 4, leaving "ab".
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!matches(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    // Stepping back is bounded by `begin`, so text made only of matches yields an empty view and
    // the two ends can't cross.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!matches(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

struct UTextCloser {
    // A UText opened on a null pointer is allocated by ICU and has to be released with its own
    // close function.
    void operator()(UText* t) const { utext_close(t); }
};

/// Visits the grapheme boundaries of `text` (UTF-8 offsets, the end included); false when ICU fails.
template <typename Visit> bool forEachBoundary(std::string_view text, Visit visit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    if (U_FAILURE(status)) return false;
    // Declared after `utext` so that it is destroyed first, while the text it reads is still open.
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return false;
    it->setText(utext.get(), status);
    if (U_FAILURE(status)) return false;
    // The first `next` already moves past offset 0, so the start is not visited: "ab" reports 1
    // and 2, and empty text reports nothing.
    for (auto b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        visit(static_cast<std::size_t>(b));
    return true;
}

} // namespace

std::string_view trimWhitespace(std::string_view text) {
    return trim(text, isSpace);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isSpaceOrNewline);
}

std::string lowercased(std::string_view text) {
    // Malformed bytes become U+FFFD in this conversion, so the result then differs from the input
    // in more than case.
    auto u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string out;
    // The root locale keeps the result the same on each system; under Turkish rules "I" would
    // become a dotless i.
    u.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

/// The only scalar of `character`, or none when it has more (or is not UTF-8).
std::optional<UChar32> singleScalar(std::string_view character) {
    if (character.empty()) return std::nullopt;
    const auto* s = reinterpret_cast<const std::uint8_t*>(character.data());
    const auto length = static_cast<std::int32_t>(character.size());
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // A leftover byte means a second scalar: "e" with a combining acute has 3 bytes but decoding
    // stops at 1, so the callers turn to `caseMappings`.
    if (c < 0 || i != length) return std::nullopt;
    return c;
}

/// Whether upper-casing and lower-casing leave a cluster of several scalars as it is.
struct CaseMappings {
    bool upperUnchanged = false;
    bool lowerUnchanged = false;
};

CaseMappings caseMappings(std::string_view character) {
    const auto original = unicode(character);
    // ICU maps strings in place, so each direction works on its own copy.
    auto upper = original, lower = original;
    upper.toUpper(icu::Locale::getRoot());
    lower.toLower(icu::Locale::getRoot());
    return {upper == original, lower == original};
}

} // namespace

bool isUppercaseCharacter(std::string_view character) {
    if (character.empty()) return false;
    if (auto c = singleScalar(character)) return u_hasBinaryProperty(*c, UCHAR_UPPERCASE);
    const auto m = caseMappings(character);
    // "E" with a combining acute survives upper-casing but not lower-casing, so it is upper case.
    // A keycap digit survives both and is neither upper nor lower case.
    return m.upperUnchanged && !m.lowerUnchanged;
}

bool isLowercaseCharacter(std::string_view character) {
    if (character.empty()) return false;
    if (auto c = singleScalar(character)) return u_hasBinaryProperty(*c, UCHAR_LOWERCASE);
    const auto m = caseMappings(character);
    return m.lowerUnchanged && !m.upperUnchanged;
}

bool isNumberCharacter(std::string_view character) {
    if (character.empty()) return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(character.data());
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, static_cast<std::int32_t>(character.size()), c);
    // The sign test comes first, so a malformed start never reaches the property lookup.
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    // Counts bytes when ICU fails, which agrees with the one-view-per-byte fallback of
    // `characters`.
    if (!forEachBoundary(text, [&](std::size_t) { ++count; })) return text.size();
    return count;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Each boundary closes one cluster and opens the next, so the views join up without gaps.
    const bool ok = forEachBoundary(text, [&](std::size_t end) {
        out.push_back(text.substr(start, end - start));
        start = end;
    });
    if (!ok) {
        out.clear();
        for (std::size_t i = 0; i < text.size(); ++i)
            out.push_back(text.substr(i, 1));
    }
    return out;
}

namespace {
template <typename Predicate> bool anyCodePoint(std::string_view text, Predicate matches) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // A malformed sequence is skipped and the search goes on, unlike in `trim`, where it ends
        // the walk.
        if (c >= 0 && matches(c)) return true;
    }
    return false;
}
} // namespace

bool containsLetter(std::string_view text) {
    return anyCodePoint(text, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0; });
}

bool containsNumber(std::string_view text) {
    return anyCodePoint(text,
                        [](UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; });
}

std::string_view lastCharacters(std::string_view text, std::size_t count) {
    // For "abc" this becomes {0, 1, 2, 3}, which is 3 clusters; a count of 2 starts at `starts[1]`
    // and gives "bc". A count of 0 starts at the end offset and gives an empty view.
    std::vector<std::size_t> starts{0};
    if (!forEachBoundary(text, [&](std::size_t b) { starts.push_back(b); }))
        return text.substr(text.size() - std::min(count, text.size()));
    // starts holds every cluster start plus the end offset.
    const std::size_t clusters = starts.size() - 1;
    if (count >= clusters) return text;
    return text.substr(starts[clusters - count]);
}

namespace {

// Collators are costly to open and not safe to share between threads without a lock; names are
// sorted rarely, so one guarded instance is enough.
struct SharedCollator {
    std::mutex lock;
    std::unique_ptr<icu::Collator> collator;

    enum class Use { fileNames, ignoringCase };

    explicit SharedCollator(Use use = Use::fileNames) {
        UErrorCode status = U_ZERO_ERROR;
        // Under LANG=C ICU picks "en_US_POSIX", whose order puts every capital before every small
        // letter; no file browser lists names that way.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        collator.reset(icu::Collator::createInstance(locale, status));
        // Without a collator the object stays usable, since `compare` then orders by bytes.
        if (U_FAILURE(status) || !collator) {
            collator.reset();
            return;
        }
        if (use == Use::ignoringCase) {
            // Secondary strength keeps accents apart and lets case decide nothing.
            collator->setStrength(icu::Collator::SECONDARY);
            // Leaves before numeric collation is switched on, so here "file 10" sorts before "file
            // 2".
            return;
        }
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Case is weighed only after base letters and accents have tied.
        collator->setStrength(icu::Collator::TERTIARY);
    }

    int compare(std::string_view a, std::string_view b) {
        std::lock_guard guard(lock);
        if (!collator) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
        return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
    }
};

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
    // Built on the first call, which C++ makes thread-safe. The default locale is read at that
    // moment, so a later change to it has no effect on the order.
    static SharedCollator shared;
    return shared.compare(a, b);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    static SharedCollator shared(SharedCollator::Use::ignoringCase);
    return shared.compare(a, b);
}

std::optional<std::string> percentEncodeKeepingAlphanumerics(std::string_view text,
                                                             std::string_view alsoKept) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(s, at, length, c);
        // One malformed sequence discards the whole result, so callers never get a partly encoded
        // string.
        if (c < 0) return std::nullopt;
        // The ASCII test must precede the cast to `char`: U+2026 would otherwise shrink to 0x26
        // and be taken for "&".
        const bool kept = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 ||
                          (c < 0x80 && alsoKept.find(static_cast<char>(c)) != std::string_view::npos);
        if (kept) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            continue;
        }
        // Works on the bytes of the character, not its code point: the euro sign, U+20AC, is
        // stored as E2 82 AC and becomes "%E2%82%AC".
        for (std::int32_t i = start; i < at; ++i) {
            out += '%';
            out += hex[s[i] >> 4];
            out += hex[s[i] & 0x0F];
        }
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    // The macro advances by at least one byte even on bad input, so the loop ends. Empty input is
    // valid.
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(s, at, length, c);
        if (c < 0) return false;
    }
    return true;
}

} // namespace divezuz

namespace divezuz {

std::string normalizedNFC(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Validity is tested before converting, because the conversion would replace bad bytes with
    // U+FFFD and the text could no longer be returned unchanged. The normalizer belongs to ICU and
    // must not be deleted.
    if (U_FAILURE(status) || !isValidUTF8(text)) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // "e" followed by U+0301, 3 bytes in UTF-8, is composed to the 2 bytes of U+00E9.
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

} // namespace divezuz
