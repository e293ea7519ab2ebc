#pragma once
/// Decodes one slideshow picture for display: regular files only, size-capped, dimensions checked
/// before any pixel is decoded, EXIF orientation applied, fitted and centred in the show's box.

#include "platform/geometry/Geometry.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace divezuz {

struct SlideDecoder {
    /// Larger files are not opened at all.
    static constexpr std::uint64_t maxFileBytes = 256ull << 20;

    /// The picture upright, scaled to fit `box` and centred in it; none when the file cannot be
    /// opened or decoded.
    static std::optional<Image> fit(const std::filesystem::path& path, Size box);

    /// The EXIF orientation (1…8) of a JPEG's leading bytes; 1 when there is none.
    static int exifOrientation(std::string_view bytes);
    /// Turns and mirrors a bitmap so that a picture stored with `orientation` shows upright.
    static Bitmap oriented(const Bitmap& bitmap, int orientation);
};

} // namespace divezuz
