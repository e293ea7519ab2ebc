#pragma once
/// Reads the first picture of an image file (PNG, JPEG, …) into premultiplied sRGB RGBA.

#include "platform/image/Bitmap.h"

#include <filesystem>
#include <optional>

namespace divezuz {

/// Larger pictures are refused before any pixel is decoded.
inline constexpr int kMaxStillImageSide = 16384;

/// Nothing when the file is missing, unreadable, not a picture or too large.
std::optional<Bitmap> decodeStillImage(const std::filesystem::path& path);

} // namespace divezuz
