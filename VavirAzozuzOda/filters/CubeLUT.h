#pragma once
/// A three-dimensional colour look-up table read from a ".cube" file, checked, and turned into the
/// colour-cube data the image layer's cube filters take.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

using RGBFloat = std::array<float, 3>;

/// Why a .cube file was refused; `message()` is what the filter editor shows.
struct CubeLUTError {
    enum class Kind { invalidSize, wrongDataCount, invalidLine, oneDimensional, missingSize, invalidDomain };
    Kind kind = Kind::missingSize;
    /// The size read (invalidSize), the 1-based line (invalidLine) or the expected count.
    std::int64_t value = 0;
    /// The entries found (wrongDataCount).
    std::int64_t found = 0;

    std::string message() const;
    friend bool operator==(const CubeLUTError&, const CubeLUTError&) = default;
};

struct CubeLUT {
    static constexpr std::int64_t maxSize = 65;

    std::optional<std::string> title;
    std::int64_t size = 2;
    RGBFloat domainMin{0, 0, 0};
    RGBFloat domainMax{1, 1, 1};
    /// size³ colours, red index fastest, then green, then blue.
    std::vector<RGBFloat> values;

    /// One pass over the bytes of a file; the first fault ends it.
    static std::expected<CubeLUT, CubeLUTError> parse(std::string_view bytes);
    /// Edge max(size, 2); sizes above 65 are not limited here.
    static CubeLUT identity(std::int64_t size);

    /// Trilinear interpolation through the table.
    RGBFloat sample(RGBFloat rgb) const;
    /// size³ × 4 floats: each entry's r, g, b and an alpha of 1.
    std::vector<float> colorCubeData() const;
    /// True when the domain is something other than 0…1 on every channel.
    bool hasDomain() const;

    friend bool operator==(const CubeLUT&, const CubeLUT&) = default;
};

} // namespace divezuz
