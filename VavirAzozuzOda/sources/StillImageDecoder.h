#pragma once
/// Reads the first picture of an image file (PNG, JPEG, …) into premultiplied sRGB RGBA.

#include "platform/image/Bitmap.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace divezuz {

/// Larger pictures are refused before any pixel is decoded.
inline constexpr int kMaxStillImageSide = 16384;

/// Why a file gave no picture.
struct StillImageError {
    enum class Kind {
        empty,       ///< the file holds no byte
        notAPicture, ///< no image format could be read from it, or its picture could not be decoded
        tooLarge,    ///< a side beyond kMaxStillImageSide; `width` and `height` say how large
        unreadable,  ///< opening or reading failed; `reason` says why
    };
    Kind kind = Kind::notAPicture;
    int width = 0;
    int height = 0;
    std::string reason;

    /// The sentence a user reads, naming the file by `fileName`: "“logo.png” is empty (0 bytes).",
    /// "“poster.png” is 30000 × 30000 pixels; pictures up to 16384 × 16384 can be shown."
    std::string message(const std::string& fileName) const;
};

/// The first picture of the file, or why there is none (missing, unreadable, empty, not a picture, too
/// large). Large pictures are refused before any pixel is decoded.
std::expected<Bitmap, StillImageError> readStillImage(const std::filesystem::path& path);
/// The same without the reason.
std::optional<Bitmap> decodeStillImage(const std::filesystem::path& path);

} // namespace divezuz
