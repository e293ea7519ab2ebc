#pragma once
/// Reads big-endian wire values from an immutable byte array, reporting reads past the end as errors.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace divezuz {

struct ByteReaderError {
    enum class Kind { invalid, outOfBounds };
    Kind kind = Kind::outOfBounds;
    std::string detail; ///< only for `invalid`

    static ByteReaderError outOfBounds() { return {}; }
    std::string message() const;
    bool operator==(const ByteReaderError&) const = default;
};

template <typename T> using ByteResult = std::expected<T, ByteReaderError>;

class ByteReader {
public:
    explicit ByteReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    std::ptrdiff_t offset() const { return offset_; }
    std::ptrdiff_t remaining() const { return static_cast<std::ptrdiff_t>(bytes_.size()) - offset_; }
    bool isAtEnd() const { return offset_ >= static_cast<std::ptrdiff_t>(bytes_.size()); }

    // A failed read leaves the offset where it was, except u64/f64 whose high word may already be read.
    ByteResult<std::uint8_t> u8();
    ByteResult<std::uint16_t> u16();
    ByteResult<std::uint32_t> u24();
    ByteResult<std::uint32_t> u32();
    ByteResult<std::uint32_t> u32le();
    ByteResult<std::uint64_t> u64();
    ByteResult<double> f64();
    ByteResult<std::vector<std::uint8_t>> take(std::ptrdiff_t count);
    ByteResult<void> skip(std::ptrdiff_t count);
    ByteResult<std::uint8_t> peekU8() const;

private:
    bool has(std::ptrdiff_t n) const { return n >= 0 && n <= remaining(); }
    std::uint32_t be(int width);

    std::vector<std::uint8_t> bytes_;
    std::ptrdiff_t offset_ = 0;
};

} // namespace divezuz
