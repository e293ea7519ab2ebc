#include "platform/image/PixelBuffer.h"

namespace divezuz {

std::string_view toString(PixelFormat format) {
    switch (format) {
    case PixelFormat::nv12VideoRange:
        return "420v";
    case PixelFormat::bgra:
        return "BGRA";
    }
    return "BGRA";
}

std::optional<PixelFormat> pixelFormatFromString(std::string_view text) {
    if (text == "420v") return PixelFormat::nv12VideoRange;
    if (text == "BGRA") return PixelFormat::bgra;
    return std::nullopt;
}

namespace {
// Rows are padded to 16 bytes so that the GPU can read NV12 back as whole RGBA texels.
std::size_t rowBytes(int width, PixelFormat format) {
    std::size_t bytes = format == PixelFormat::bgra ? std::size_t(width) * 4 : std::size_t(width);
    return (bytes + 15) / 16 * 16;
}
} // namespace

PixelBuffer::PixelBuffer(int width, int height, PixelFormat format)
    : width_(width), height_(height), format_(format), bytesPerRow_(rowBytes(width, format)),
      data_(new std::uint8_t[dataSize()]()) {}

PixelBuffer::~PixelBuffer() = default;

std::size_t PixelBuffer::dataSize() const {
    std::size_t rows = std::size_t(height_);
    if (format_ == PixelFormat::nv12VideoRange) rows += std::size_t(planeHeight(1));
    return rows * bytesPerRow_;
}

std::uint8_t* PixelBuffer::baseAddress(int plane) {
    return data_.get() + (plane == 0 ? 0 : std::size_t(height_) * bytesPerRow_);
}

const std::uint8_t* PixelBuffer::baseAddress(int plane) const {
    return data_.get() + (plane == 0 ? 0 : std::size_t(height_) * bytesPerRow_);
}

} // namespace divezuz
