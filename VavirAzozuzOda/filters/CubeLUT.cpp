/*
 * Turns the text of a .cube file into a checked colour table and looks colours up in it. Parsing
 * cuts the bytes into lines, strips comments and sends each line down either the data path or the
 * keyword path. The size must come before the first data line, while domain lines may stand
 * anywhere because the domain is checked after the last line. Both paths read their numbers with
 * one scanner that moves a shared position forward. Sampling and the identity table depend on the
 * same entry order as the file, with red varying fastest.
 */
#include "VavirAzozuzOda/filters/CubeLUT.h"

#include "platform/text/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace divezuz {
namespace {

// Carriage return and line feed are left out because parse has already cut the text at them.
bool isSpace(unsigned char c) {
    return c == 9 || c == 11 || c == 12 || c == 32;
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

double powerOfTen(int exponent) {
    return std::pow(10.0, double(exponent));
}

/// Reads one number at `pos` by the file format's grammar; advances `pos` past it. None when no
/// number starts there, or when its value is not finite in double precision.
std::optional<float> readNumber(std::string_view s, std::size_t& pos) {
    std::size_t i = pos;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint64_t mantissa = 0;
    long exponent = 0;
    int digits = 0;
    auto takeDigit = [&](unsigned char c, bool fraction) {
        ++digits;
        // Up to 16 significant digits are kept, so the mantissa cannot overflow 64 bits. Each kept
        // fraction digit lowers the exponent: "0.25" becomes 25 with exponent -2. Past the cap, an
        // integer digit only raises the exponent and a fraction digit is dropped.
        if (mantissa <= 999'999'999'999'999ull) {
            mantissa = mantissa * 10 + (c - '0');
            if (fraction) --exponent;
        } else if (!fraction) {
            ++exponent;
        }
    };
    while (i < s.size() && isDigit(s[i]))
        takeDigit(s[i++], false);
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            takeDigit(s[i++], true);
    }
    // A lone sign or point has no digits and is refused, while "5." and ".5" both pass.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool minus = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) minus = s[j++] == '-';
        // An exponent mark without digits spoils the whole number: "1e" is refused, not read as 1.
        if (j >= s.size() || !isDigit(s[j])) return std::nullopt;
        long e = 0;
        while (j < s.size() && isDigit(s[j])) {
            // Capping at 1000 keeps a long run of exponent digits from overflowing, while the loop
            // still consumes them all.
            if (e < 1000) e = std::min(1000L, e * 10 + (s[j] - '0'));
            ++j;
        }
        exponent += minus ? -e : e;
        i = j;
    }
    double value = double(mantissa) * powerOfTen(int(std::clamp(exponent, -100000L, 100000L)));
    if (!std::isfinite(value)) return std::nullopt;
    // The caller's position moves only on success; every refusal above leaves it where it was.
    pos = i;
    return float(negative ? -value : value);
}

/// Every number of a keyword's argument; none when any byte cannot start a number.
std::optional<std::vector<float>> readNumbers(std::string_view s) {
    std::vector<float> out;
    std::size_t pos = 0;
    // Whitespace between numbers is optional here, unlike in readTriple: "0-1" gives 0 and -1.
    while (true) {
        while (pos < s.size() && isSpace(s[pos]))
            ++pos;
        if (pos >= s.size()) return out;
        auto n = readNumber(s, pos);
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
}

/// Three numbers separated by whitespace and nothing else.
std::optional<RGBFloat> readTriple(std::string_view s) {
    RGBFloat v{};
    std::size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            // Without this check "0.5.5 1" would pass as the three numbers 0.5, .5 and 1.
            if (pos >= s.size() || !isSpace(s[pos])) return std::nullopt;
            while (pos < s.size() && isSpace(s[pos]))
                ++pos;
        }
        auto n = readNumber(s, pos);
        if (!n) return std::nullopt;
        v[std::size_t(k)] = *n;
    }
    while (pos < s.size() && isSpace(s[pos]))
        ++pos;
    if (pos != s.size()) return std::nullopt;
    return v;
}

std::string upperASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

/// The first UTF-8 sequence of a keyword, for the letter test.
std::string_view firstCharacter(std::string_view s) {
    // The text must not be empty. parse guarantees that, since its line is trimmed and not blank,
    // so the keyword has at least one byte.
    auto lead = static_cast<unsigned char>(s[0]);
    // The lead byte's high bits give the sequence length; a byte that cannot lead a sequence
    // counts as one. The min below guards against a sequence cut off by the end of the text.
    std::size_t n = lead < 0x80         ? 1
                    : (lead >> 5) == 6  ? 2
                    : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4
                                        : 1;
    return s.substr(0, std::min(n, s.size()));
}

std::string_view cutComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A '#' inside quotes is text, so a title such as "Look #2" survives. After an unclosed
        // quote, the rest of the line is kept whole.
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

CubeLUTError lineError(std::int64_t line) {
    return {CubeLUTError::Kind::invalidLine, line, 0};
}

} // namespace

std::string CubeLUTError::message() const {
    switch (kind) {
    case Kind::invalidSize:
        return fmt::format("LUT_3D_SIZE {} is not supported (2 to {}).", value, CubeLUT::maxSize);
    case Kind::wrongDataCount:
        return fmt::format("The LUT needs {} colour lines but the file has {}.", value, found);
    case Kind::invalidLine:
        return fmt::format("Line {} is not a valid .cube line.", value);
    case Kind::oneDimensional:
        return "1D LUTs are not supported. Export a 3D .cube LUT.";
    case Kind::missingSize:
        return "The file has no LUT_3D_SIZE line.";
    case Kind::invalidDomain:
        return "DOMAIN_MIN must be below DOMAIN_MAX.";
    }
    return "Invalid LUT.";
}

std::expected<CubeLUT, CubeLUTError> CubeLUT::parse(std::string_view bytes) {
    CubeLUT lut;
    std::optional<std::int64_t> size;
    std::int64_t lineNumber = 0;
    std::int64_t found = 0;
    std::size_t expected = 0;
    bool dataSeen = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        std::string_view raw = bytes.substr(pos, end - pos);
        pos = end;
        if (pos < bytes.size()) {
            // A CR LF pair is one line end; a lone CR or LF also ends a line. Taking the pair as
            // two would double the line numbers in error messages.
            if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n')
                pos += 2;
            else
                pos += 1;
        }
        ++lineNumber;
        std::string_view line = trim(cutComment(raw));
        if (line.empty()) continue;

        auto first = static_cast<unsigned char>(line[0]);
        if (isDigit(first) || first == '+' || first == '-' || first == '.') {
            if (!size) return std::unexpected(CubeLUTError{CubeLUTError::Kind::missingSize, 0, 0});
            auto triple = readTriple(line);
            if (!triple) return std::unexpected(lineError(lineNumber));
            // The table's length is fixed at the first data line, for example 33 × 33 × 33 =
            // 35937. A later LUT_3D_SIZE is refused, so this length and the final count check use
            // the same size.
            if (!dataSeen) {
                expected = std::size_t(*size) * std::size_t(*size) * std::size_t(*size);
                lut.values.reserve(expected);
                dataSeen = true;
            }
            // Lines beyond the table are only counted: a broken file cannot grow the table.
            if (lut.values.size() < expected) lut.values.push_back(*triple);
            ++found;
            continue;
        }

        std::size_t k = 0;
        while (k < line.size() && !isSpace(line[k]))
            ++k;
        std::string_view keywordText = line.substr(0, k);
        std::string_view argument = line.substr(k);
        while (!argument.empty() && isSpace(argument.front()))
            argument.remove_prefix(1);
        std::string keyword = upperASCII(keywordText);

        if (keyword == "TITLE") {
            std::string title(argument);
            if (!title.empty() && title.front() == '"') title.erase(0, 1);
            // The emptiness test is repeated because a title of a single quote is already empty
            // after the first erase.
            if (!title.empty() && title.back() == '"') title.pop_back();
            lut.title = std::move(title);
        } else if (keyword == "LUT_3D_SIZE") {
            if (dataSeen) return std::unexpected(lineError(lineNumber));
            auto numbers = readNumbers(argument);
            if (!numbers || numbers->size() != 1) return std::unexpected(lineError(lineNumber));
            double n = (*numbers)[0];
            // These tests come before the conversion to an integer, which is undefined for
            // infinite or out-of-range values. A fraction such as 2.5 is an invalid line, whereas
            // a whole number such as 1 or 66 is reported as an unsupported size.
            if (!std::isfinite(n) || std::round(n) != n || std::abs(n) > 9.0e18)
                return std::unexpected(lineError(lineNumber));
            auto value = std::int64_t(n);
            if (value < 2 || value > maxSize)
                return std::unexpected(CubeLUTError{CubeLUTError::Kind::invalidSize, value, 0});
            size = value;
        } else if (keyword == "LUT_1D_SIZE" || keyword == "LUT_1D_INPUT_RANGE") {
            return std::unexpected(CubeLUTError{CubeLUTError::Kind::oneDimensional, 0, 0});
        } else if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
            auto numbers = readNumbers(argument);
            if (!numbers || numbers->size() != 3) return std::unexpected(lineError(lineNumber));
            RGBFloat v{(*numbers)[0], (*numbers)[1], (*numbers)[2]};
            (keyword == "DOMAIN_MIN" ? lut.domainMin : lut.domainMax) = v;
        } else if (keyword == "LUT_3D_INPUT_RANGE") {
            auto numbers = readNumbers(argument);
            if (!numbers || numbers->size() != 2) return std::unexpected(lineError(lineNumber));
            float lo = (*numbers)[0], hi = (*numbers)[1];
            lut.domainMin = {lo, lo, lo};
            lut.domainMax = {hi, hi, hi};
        } else if (!containsLetter(firstCharacter(keywordText))) {
            // Unknown keywords that begin with a letter are skipped, so extra header lines do not
            // make a file unusable.
            return std::unexpected(lineError(lineNumber));
        }
    }
    if (!size) return std::unexpected(CubeLUTError{CubeLUTError::Kind::missingSize, 0, 0});
    auto n3 = *size * *size * *size;
    // This catches both too few and too many data lines, since found also counts those not stored.
    // Size 2 needs exactly 8.
    if (found != n3) return std::unexpected(CubeLUTError{CubeLUTError::Kind::wrongDataCount, n3, found});
    // Each channel needs a domain wider than zero, because sample divides by that width. The
    // negated comparison also refuses NaN.
    for (std::size_t c = 0; c < 3; ++c)
        if (!(lut.domainMax[c] > lut.domainMin[c]))
            return std::unexpected(CubeLUTError{CubeLUTError::Kind::invalidDomain, 0, 0});
    lut.size = *size;
    return lut;
}

CubeLUT CubeLUT::identity(std::int64_t size) {
    CubeLUT lut;
    std::int64_t n = std::max<std::int64_t>(size, 2);
    lut.size = n;
    lut.values.reserve(std::size_t(n * n * n));
    // Dividing by n - 1 puts the last index at 1. With n = 3 the steps are 0, 0.5 and 1, and the
    // second entry pushed is (0.5, 0, 0).
    float scale = 1.0f / float(n - 1);
    for (std::int64_t b = 0; b < n; ++b)
        for (std::int64_t g = 0; g < n; ++g)
            for (std::int64_t r = 0; r < n; ++r)
                lut.values.push_back({float(r) * scale, float(g) * scale, float(b) * scale});
    return lut;
}

RGBFloat CubeLUT::sample(RGBFloat rgb) const {
    const std::int64_t n = size;
    // A table too small to index returns the colour unchanged instead of reading past its end.
    if (n < 2 || values.size() < std::size_t(n * n * n)) return rgb;
    std::array<std::int64_t, 3> i0{}, i1{};
    std::array<float, 3> f{};
    for (std::size_t c = 0; c < 3; ++c) {
        float t = (rgb[c] - domainMin[c]) / (domainMax[c] - domainMin[c]);
        // Colours outside the domain take the nearest edge. NaN needs its own case because clamp
        // lets it through, and it would then reach the integer conversion below.
        t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
        float p = std::clamp(t * float(n - 1), 0.0f, float(n - 1));
        i0[c] = std::int64_t(std::floor(p));
        // With n = 3, t = 0.75 gives p = 1.5, so indices 1 and 2 are mixed half and half. At t =
        // 1, p is 2 and both indices are 2, which keeps the upper neighbour inside the table.
        i1[c] = std::min(i0[c] + 1, n - 1);
        f[c] = p - float(i0[c]);
    }
    auto at = [&](std::int64_t r, std::int64_t g, std::int64_t b) -> const RGBFloat& {
        return values[std::size_t(r + n * g + n * n * b)];
    };
    auto lerp = [](const RGBFloat& a, const RGBFloat& b, float t) {
        return RGBFloat{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
    };
    // Eight surrounding entries are reduced to four along red, then to two along green, then to
    // one along blue. The two digits in each name are the green and blue corner, 0 for lower and 1
    // for upper.
    RGBFloat c00 = lerp(at(i0[0], i0[1], i0[2]), at(i1[0], i0[1], i0[2]), f[0]);
    RGBFloat c10 = lerp(at(i0[0], i1[1], i0[2]), at(i1[0], i1[1], i0[2]), f[0]);
    RGBFloat c01 = lerp(at(i0[0], i0[1], i1[2]), at(i1[0], i0[1], i1[2]), f[0]);
    RGBFloat c11 = lerp(at(i0[0], i1[1], i1[2]), at(i1[0], i1[1], i1[2]), f[0]);
    RGBFloat c0 = lerp(c00, c10, f[1]);
    RGBFloat c1 = lerp(c01, c11, f[1]);
    return lerp(c0, c1, f[2]);
}

std::vector<float> CubeLUT::colorCubeData() const {
    std::vector<float> out;
    out.reserve(values.size() * 4);
    for (const RGBFloat& v : values) {
        out.insert(out.end(), v.begin(), v.end());
        // The added alpha makes four floats per entry, so a size 2 table gives 8 × 4 = 32.
        out.push_back(1.0f);
    }
    return out;
}

bool CubeLUT::hasDomain() const {
    // The comparison is exact, and one differing channel is enough to return true.
    return domainMin != RGBFloat{0, 0, 0} || domainMax != RGBFloat{1, 1, 1};
}

} // namespace divezuz
