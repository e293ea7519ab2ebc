#include "platform/foundation/TextRules.h"

#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace divezuz {

std::string trimmingWhitespace(std::string_view text) {
    auto isSpaceAt = [&](std::size_t offset, std::size_t& length) {
        int32_t i = static_cast<int32_t>(offset);
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
        length = static_cast<std::size_t>(i) - offset;
        return c >= 0 && u_isUWhiteSpace(c);
    };
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && isSpaceAt(begin, length))
        begin += length;
    // Walk forward remembering where the last non-space character ended: UTF-8 cannot be scanned
    // backwards character by character without re-synchronising anyway.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size(); i += length) {
        if (!isSpaceAt(i, length)) end = i + length;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

namespace {

// Collators are costly to open and not safe to share between threads without a lock; names are
// sorted rarely, so one guarded instance is enough.
struct SharedCollator {
    std::mutex lock;
    std::unique_ptr<icu::Collator> collator;

    SharedCollator() {
        UErrorCode status = U_ZERO_ERROR;
        // Under LANG=C ICU picks "en_US_POSIX", whose order puts every capital before every small
        // letter; no file browser lists names that way.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        collator.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator) {
            collator.reset();
            return;
        }
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator->setStrength(icu::Collator::TERTIARY);
    }
};

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
    static SharedCollator shared;
    std::lock_guard guard(shared.lock);
    if (!shared.collator) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        shared.collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

} // namespace divezuz
