#pragma once
/// The modules of a QR code (error correction M) for a text's UTF-8 bytes, and their picture at a whole
/// number of pixels per module.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace divezuz::companion {

struct QRCodeMatrix {
    /// Modules per side; no quiet zone.
    int side = 0;
    /// Row by row, true for a dark module.
    std::vector<bool> dark;

    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y * side + x)]; }

    /// None when the text cannot be encoded (empty, or too long for any version).
    static std::optional<QRCodeMatrix> encode(std::string_view text);

    /// One byte per pixel, 0 for dark and 255 for light, each module `moduleSize` pixels square.
    std::vector<std::uint8_t> pixels(int moduleSize) const;
};

} // namespace divezuz::companion
