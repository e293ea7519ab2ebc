/*
 * Copies well-formed UTF-8 through unchanged and writes U+FFFD for each ill-formed stretch. The
 * scanner returns either a length to copy or 0 plus the count of bytes to step over; whichever is
 * used is at least 1, so the loop always ends.
 */
#include "rtmp/UTF8.h"

namespace divezuz {

namespace {
constexpr char replacement[] = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the maximal invalid
// subpart to replace as one character.
std::size_t validLength(std::span<const std::uint8_t> b, std::size_t i, std::size_t& bad) {
    auto c = b[i];
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // Narrowing the second byte bars overlong forms after E0 and F0, surrogates after ED and
        // values above U+10FFFF after F4.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= b.size()) return 0;
        auto d = b[i + k];
        bool ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
        if (!ok) return 0;
        // A trailing E2 82 ends with bad = 2 and becomes one replacement. A byte that breaks a
        // sequence isn't counted, so it is scanned again as a lead.
        bad = k + 1;
    }
    return n;
}
} // namespace

std::string utf8Lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 1;
        auto n = validLength(bytes, i, bad);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n;
        } else {
            out.append(replacement);
            i += bad;
        }
    }
    return out;
}

} // namespace divezuz
