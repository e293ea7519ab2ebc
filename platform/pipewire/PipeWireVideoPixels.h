#pragma once
/// The byte orders a shared screen's pixels arrive in, and their rows turned into premultiplied BGRA
/// without allocating: what the PipeWire video reader runs for every frame on its processing thread.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace divezuz {

/// Where blue, green, red and alpha sit in a four-byte pixel; `alpha` < 0 for an unused fourth byte
/// (the pixel is opaque, whatever the byte holds). Colours with alpha are straight, not premultiplied.
struct VideoPixelOrder {
    int blue = 0;
    int green = 1;
    int red = 2;
    int alpha = 3;

    /// The order of a PipeWire (SPA) video format id, for the four-byte RGB formats we read.
    static std::optional<VideoPixelOrder> fromSpaFormat(std::uint32_t spaFormat);
    bool operator==(const VideoPixelOrder&) const = default;
};

/// A rectangle of frame pixels.
struct VideoPixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const VideoPixelRect&) const = default;
};

/// Writes `width` pixels of `in` as premultiplied BGRA to `out` (opaque for formats without alpha).
void convertVideoRow(VideoPixelOrder order, const std::uint8_t* in, std::uint8_t* out, int width);

/// Whether every pixel of a row of `width` four-byte pixels has 255 in its fourth byte: such a row of
/// BGRx or BGRA is already premultiplied BGRA as it stands.
bool videoRowOpaque(const std::uint8_t* row, int width);

/// Whether a converted row equals the row `previous` of the frame handed out before, where that frame
/// had the pointer drawn over `covered` (its columns in this row) and `under` holds what it covered.
bool videoRowEquals(const std::uint8_t* row, const std::uint8_t* previous, int width, int coveredX,
                    int coveredWidth, const std::uint8_t* under);

/// Draws premultiplied BGRA `over` (`width` pixels) over the premultiplied BGRA row `row`.
void blendVideoRow(std::uint8_t* row, const std::uint8_t* over, int width);

} // namespace divezuz
