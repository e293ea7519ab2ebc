#include "VavirAzozuzOda/sources/ImageSource.h"

#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/image/GPUTextures.h"

namespace divezuz {

ImageSource::ImageSource(const Uuid& id, const std::filesystem::path& path) : id_(id) {
    if (auto bitmap = decodeStillImage(path)) load(std::make_shared<const Bitmap>(std::move(*bitmap)));
}

ImageSource::ImageSource(const Uuid& id, BitmapRef bitmap) : id_(id) {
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
