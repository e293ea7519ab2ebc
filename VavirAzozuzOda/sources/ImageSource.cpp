/*
 * Loads a still picture once, at construction, and afterwards only returns it. Either constructor
 * ends in load() on success; on failure image_ stays empty and size_ keeps its default.
 */
#include "VavirAzozuzOda/sources/ImageSource.h"

#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/foundation/RegularFile.h"
#include "platform/image/GPUTextures.h"

#include <fmt/format.h>

namespace divezuz {

ImageSource::ImageSource(const Uuid& id, const std::filesystem::path& path) : id_(id) {
    const std::string name = path.filename().string();
    auto file = RegularFile::open(path, kMaxFileBytes);
    if (!file) {
        problem_ = fmt::format("“{}” can’t be opened: {}.", name, file.error().message());
        return;
    }
    // Decoding goes through the path the open file provides, so `file` has to outlive this call.
    auto bitmap = readStillImage(file->procPath());
    if (!bitmap) {
        problem_ = bitmap.error().message(name);
        return;
    }
    load(std::make_shared<const Bitmap>(std::move(*bitmap)));
}

ImageSource::ImageSource(const Uuid& id, BitmapRef bitmap) : id_(id) {
    // A null or zero-sized bitmap is skipped without setting problem_.
    if (bitmap && bitmap->width > 0 && bitmap->height > 0) load(bitmap);
}

void ImageSource::load(const BitmapRef& bitmap) {
    image_ = GPUTextures::image(bitmap);
    size_ = Size{double(bitmap->width), double(bitmap->height)};
}

std::optional<Image> ImageSource::image(const SourceTime&) const {
    return image_;
}

} // namespace divezuz
