#pragma once
/// One still picture read from an image file, uploaded to the GPU once.

#include "VavirAzozuzOda/compositor/VideoSource.h"
#include "VavirAzozuzOda/sources/SourceProblemReporter.h"
#include "platform/image/Bitmap.h"

#include <filesystem>
#include <optional>
#include <string>

namespace divezuz {

class ImageSource final : public VideoSource, public SourceProblemReporter {
public:
    /// Largest image file read.
    static constexpr std::uint64_t kMaxFileBytes = 256ull << 20;

    /// Opened as a regular file only, so a device or FIFO in its place never blocks. A file that
    /// cannot be read or decoded leaves the source without a picture, 16 × 16, and says why in
    /// `problem()`.
    ImageSource(const Uuid& id, const std::filesystem::path& path);
    ImageSource(const Uuid& id, BitmapRef bitmap);

    Uuid id() const override { return id_; }
    Size nativeSize() const override { return size_; }
    std::optional<Image> image(const SourceTime& time) const override;
    std::optional<std::string> problem() const override { return problem_; }

private:
    void load(const BitmapRef& bitmap);

    Uuid id_;
    Size size_{16, 16};
    std::optional<Image> image_;
    std::optional<std::string> problem_;
};

} // namespace divezuz
