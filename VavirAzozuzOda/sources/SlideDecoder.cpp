/*
 * Turns one picture file into an upright image placed in a box. fit passes the leading bytes to
 * exifOrientation, which walks the JPEG segments to the EXIF block and hands that to
 * orientationFromTiff; oriented then rearranges the decoded pixels, and only then is the scale
 * computed, since turning can swap the sides. With no orientation found the value is 1 and
 * oriented returns the bitmap as it is.
 */
#include "VavirAzozuzOda/sources/SlideDecoder.h"

#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/foundation/RegularFile.h"
#include "platform/image/GPUTextures.h"

#include <cmath>
#include <cstring>
#include <string>

namespace divezuz {
namespace {

// Does no bounds check, so the range must be checked before the call. The unsigned cast keeps
// bytes above 0x7F from sign-extending. Bytes 01 12 give 0x0112 big-endian and 0x1201
// little-endian.
std::uint32_t read(std::string_view b, std::size_t at, int bytes, bool little) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        std::uint32_t byte = std::uint8_t(b[at + std::size_t(i)]);
        v |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
    }
    return v;
}

int orientationFromTiff(std::string_view tiff) {
    if (tiff.size() < 8) return 1;
    bool little = tiff.substr(0, 2) == "II";
    if (!little && tiff.substr(0, 2) != "MM") return 1;
    std::uint32_t ifd = read(tiff, 4, 4, little);
    if (ifd + 2 > tiff.size()) return 1;
    std::uint32_t entries = read(tiff, ifd, 2, little);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow a 2-byte count: with the directory at 8, entry 2 starts at 8
        // + 2 + 24 = 34.
        std::size_t at = ifd + 2 + std::size_t(i) * 12;
        if (at + 12 > tiff.size()) break;
        if (read(tiff, at, 2, little) == 0x0112) {
            std::uint32_t value = read(tiff, at + 8, 2, little);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

} // namespace

int SlideDecoder::exifOrientation(std::string_view b) {
    if (b.size() < 4 || std::uint8_t(b[0]) != 0xFF || std::uint8_t(b[1]) != 0xD8) return 1;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (std::uint8_t(b[at]) != 0xFF) return 1;
        std::uint8_t marker = std::uint8_t(b[at + 1]);
        if (marker == 0xDA || marker == 0xD9) return 1; // image data begins: no EXIF before it
        std::uint32_t length = read(b, at + 2, 2, false);
        if (length < 2 || at + 2 + length > b.size()) return 1;
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // has 14 payload bytes from 6, and the next marker is at 20.
        std::string_view segment = b.substr(at + 4, length - 2);
        if (marker == 0xE1 && segment.size() > 6 && segment.substr(0, 6) == std::string_view("Exif\0\0", 6))
            return orientationFromTiff(segment.substr(6));
        at += 2 + length;
    }
    return 1;
}

// Looks up the source of each output pixel, so none is left unset. From 5 on the sides swap: with
// 6, a 4×2 input gives a 2×4 output whose pixel (1, 0) comes from input (0, 0).
Bitmap SlideDecoder::oriented(const Bitmap& in, int orientation) {
    if (orientation <= 1 || orientation > 8) return in;
    bool swap = orientation >= 5;
    Bitmap out(swap ? in.height : in.width, swap ? in.width : in.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = in.width - 1 - x;
                break;
            case 3:
                sx = in.width - 1 - x;
                sy = in.height - 1 - y;
                break;
            case 4:
                sy = in.height - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = in.height - 1 - x;
                break;
            case 7:
                sx = in.width - 1 - y;
                sy = in.height - 1 - x;
                break;
            case 8:
                sx = in.width - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            std::memcpy(out.pixel(x, y), in.pixel(sx, sy), 4);
        }
    }
    return out;
}

std::optional<Image> SlideDecoder::fit(const std::filesystem::path& path, Size box) {
    auto file = RegularFile::open(path, maxFileBytes);
    if (!file) return std::nullopt;
    int orientation = exifOrientation(file->read(256 * 1024).value_or(std::string()));
    auto decoded = decodeStillImage(file->procPath());
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    Bitmap upright = oriented(*decoded, orientation);
    double w = upright.width, h = upright.height;
    // The smaller ratio makes both sides fit: 4000×3000 in 1920×1080 takes 0.36 and becomes
    // 1440×1080.
    double scale = std::min(box.height / h, box.width / w);
    double fw = std::max(w * scale, 1.0), fh = std::max(h * scale, 1.0);
    Image image = GPUTextures::image(std::make_shared<const Bitmap>(std::move(upright)));
    // A near-exact fit is drawn unscaled at a whole-pixel offset, which avoids resampling blur:
    // 1921×1080 in 1920×1080 is shifted by -1, not shrunk.
    if (std::abs(w - fw) <= 1.5 && std::abs(h - fh) <= 1.5)
        return image.transformedBy(
            AffineTransform::translation(std::round((box.width - w) / 2), std::round((box.height - h) / 2)));
    return image.transformedBy(
        AffineTransform::scale(fw / w, fh / h)
            .concatenating(AffineTransform::translation((box.width - fw) / 2, (box.height - fh) / 2)));
}

} // namespace divezuz
