#pragma once
/// A picture in CPU memory in one of the two layouts video frames travel in ('420v' NV12 or 'BGRA'),
/// with the colour attachments that tell encoders and views how to read it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace divezuz {

enum class PixelFormat {
    nv12VideoRange, ///< '420v': 8-bit Y plane, then interleaved CbCr at half size, BT.709 video range
    bgra,           ///< 'BGRA': 8-bit premultiplied B, G, R, A
};
std::string_view toString(PixelFormat format);
std::optional<PixelFormat> pixelFormatFromString(std::string_view text);

enum class ColorPrimaries { itu709 };
enum class TransferFunction { itu709, sRGB };
enum class YCbCrMatrix { itu709, itu601 };

/// What travels with a buffer so that whoever reads it decodes the colours the way they were written.
struct ColorAttachments {
    ColorPrimaries primaries = ColorPrimaries::itu709;
    TransferFunction transfer = TransferFunction::sRGB;
    YCbCrMatrix matrix = YCbCrMatrix::itu709;
    bool operator==(const ColorAttachments&) const = default;
};

class PixelBuffer {
public:
    /// Where a buffer's memory comes from.
    enum class Storage {
        /// The allocator's heap, which reuses freed pages without faulting them in again: for buffers
        /// made and dropped frame after frame.
        heap,
        /// Pages mapped for this buffer alone, handed back to the system the moment it is freed; the
        /// heap keeps a freed block that lies below one still in use. For buffers kept long (pools).
        ownPages,
    };

    /// A zeroed buffer with its own memory. Width and height must be positive; NV12 needs even sizes.
    PixelBuffer(int width, int height, PixelFormat format, Storage storage = Storage::heap);
    /// Marks a view: a buffer over memory it does not own (a frame another process shares), empty
    /// until setView places it. Whoever makes a view keeps its memory alive while anyone holds it, and
    /// nobody writes through it: the memory may be mapped read-only.
    struct View {};
    PixelBuffer(View, PixelFormat format);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    int planeCount() const { return format_ == PixelFormat::nv12VideoRange ? 2 : 1; }
    /// Plane 1 of NV12 is height / 2 rows of width / 2 CbCr pairs.
    int planeHeight(int plane) const { return plane == 0 ? height_ : (height_ + 1) / 2; }
    std::size_t bytesPerRow(int /*plane*/) const { return bytesPerRow_; }
    /// Where a plane's bytes are; asked for on a buffer that is not const, it forgets its drawn stamp,
    /// since the caller may write them. Readers ask through a const buffer.
    std::uint8_t* baseAddress(int plane);
    const std::uint8_t* baseAddress(int plane) const;
    /// Every plane, one after the other, each row bytesPerRow long.
    std::size_t dataSize() const;
    /// Places a view over `height` rows of `bytesPerRow` bytes from `base`, while no one reads it.
    void setView(const std::uint8_t* base, std::size_t bytesPerRow, int width, int height);

    /// Which frame a renderer last drew into the buffer whole (0: none, or written since): a pool hands
    /// the same buffers round, and a renderer that knows which of its frames one still holds need only
    /// draw what changed after that frame.
    std::uint64_t drawnStamp() const { return drawnStamp_.load(std::memory_order_relaxed); }
    void setDrawnStamp(std::uint64_t stamp) { drawnStamp_.store(stamp, std::memory_order_relaxed); }

    ColorAttachments attachments;

private:
    int width_;
    int height_;
    PixelFormat format_;
    std::size_t bytesPerRow_;
    /// The mapping's length for own pages, 0 for the heap; nothing is freed for a view.
    struct Release {
        std::size_t mapped = 0;
        bool view = false;
        void operator()(std::uint8_t* data) const;
    };
    std::unique_ptr<std::uint8_t[], Release> data_;
    // Readers of a delivered frame may share it across threads; none writes it, but the stamp is
    // touched by whoever asks for a writable address.
    std::atomic<std::uint64_t> drawnStamp_{0};
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

} // namespace divezuz
