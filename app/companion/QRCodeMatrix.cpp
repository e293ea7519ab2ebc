/*
 * Encodes text as a QR module grid through libqrencode and enlarges that grid to greyscale pixels.
 */
#include "app/companion/QRCodeMatrix.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace divezuz::companion {

std::optional<QRCodeMatrix> QRCodeMatrix::encode(std::string_view text) {
    // The library reads a C string, so an embedded null would silently cut the text short.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string bytes(text);
    // Version 0 lets the library pick a size that fits, and the deleter frees its result on every
    // return.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QRCodeMatrix matrix;
    matrix.side = code->width;
    matrix.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    for (std::size_t i = 0; i < matrix.dark.size(); ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

std::vector<std::uint8_t> QRCodeMatrix::pixels(int moduleSize) const {
    // 21 modules at 10 pixels give 210 by 210, where pixel 37 belongs to module 3.
    const int width = side * moduleSize;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(width), 255);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (isDark(x / moduleSize, y / moduleSize)) out[static_cast<std::size_t>(y * width + x)] = 0;
    return out;
}

} // namespace divezuz::companion
