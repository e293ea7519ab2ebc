#include "platform/image/PixelBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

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

PixelBuffer::PixelBuffer(int width, int height, PixelFormat format, Storage storage)
    : width_(width), height_(height), format_(format), bytesPerRow_(rowBytes(width, format)),
      data_(nullptr, Release{}) {
    const std::size_t bytes = dataSize();
    if (storage == Storage::heap) {
        data_.reset(new std::uint8_t[bytes]());
        return;
    }
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
    // Fresh anonymous pages read as zero, as the heap buffer is cleared.
    void* data = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    data_ = std::unique_ptr<std::uint8_t[], Release>(static_cast<std::uint8_t*>(data), Release{mapped});
}

PixelBuffer::PixelBuffer(View, PixelFormat format)
    : width_(0), height_(0), format_(format), bytesPerRow_(0), data_(nullptr, Release{0, true}) {}

void PixelBuffer::setView(const std::uint8_t* base, std::size_t bytesPerRow, int width, int height) {
    if (!data_.get_deleter().view) return;
    // Never written through: a view's reader asks for its pixels through a const buffer.
    data_.reset(const_cast<std::uint8_t*>(base));
    bytesPerRow_ = bytesPerRow;
    width_ = width;
    height_ = height;
    drawnStamp_.store(0, std::memory_order_relaxed);
}

PixelBuffer::~PixelBuffer() = default;

void PixelBuffer::Release::operator()(std::uint8_t* data) const {
    if (view) return;
    if (mapped == 0)
        delete[] data;
    else
        ::munmap(data, mapped);
}

std::size_t PixelBuffer::dataSize() const {
    std::size_t rows = std::size_t(height_);
    if (format_ == PixelFormat::nv12VideoRange) rows += std::size_t(planeHeight(1));
    return rows * bytesPerRow_;
}

std::uint8_t* PixelBuffer::baseAddress(int plane) {
    drawnStamp_.store(0, std::memory_order_relaxed);
    return data_.get() + (plane == 0 ? 0 : std::size_t(height_) * bytesPerRow_);
}

const std::uint8_t* PixelBuffer::baseAddress(int plane) const {
    return data_.get() + (plane == 0 ? 0 : std::size_t(height_) * bytesPerRow_);
}

} // namespace divezuz
