#pragma once
/// One still picture read from an image file, uploaded to the GPU once.

#include "VavirAzozuzOda/compositor/VideoSource.h"
#include "platform/image/Bitmap.h"

#include <filesystem>

namespace divezuz {

class ImageSource final : public VideoSource {
public:
    /// A file that cannot be read or decoded leaves the source without a picture, 16 × 16.
    ImageSource(const Uuid& id, const std::filesystem::path& path);
    ImageSource(const Uuid& id, BitmapRef bitmap);

    Uuid id() const override { return id_; }
    Size nativeSize() const override { return size_; }
    std::optional<Image> image(const SourceTime& time) const override;

private:
    void load(const BitmapRef& bitmap);

    Uuid id_;
    Size size_{16, 16};
    std::optional<Image> image_;
};

} // namespace divezuz
