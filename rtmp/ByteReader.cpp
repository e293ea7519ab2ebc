/*
 * Decodes integers, doubles and byte runs from the reader's own copy of the data, moving one
 * shared offset forward. The public reads check the remaining length before touching bytes and
 * return an error value when too few are left. The wider reads are built from the narrower ones.
 */
#include "rtmp/ByteReader.h"

#include <bit>

namespace divezuz {

std::string ByteReaderError::message() const {
    return kind == Kind::invalid ? "invalid data: " + detail : "read past the end of the data";
}

// Does no bounds check, so callers must have passed has(width) first. Width is at most 4, or the
// top bytes would be shifted out. Bytes 01 02 03 give 0x010203.
std::uint32_t ByteReader::be(int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | bytes_[static_cast<std::size_t>(offset_++)];
    return v;
}

ByteResult<std::uint8_t> ByteReader::u8() {
    if (!has(1)) return std::unexpected(ByteReaderError::outOfBounds());
    return static_cast<std::uint8_t>(be(1));
}

ByteResult<std::uint16_t> ByteReader::u16() {
    if (!has(2)) return std::unexpected(ByteReaderError::outOfBounds());
    return static_cast<std::uint16_t>(be(2));
}

ByteResult<std::uint32_t> ByteReader::u24() {
    if (!has(3)) return std::unexpected(ByteReaderError::outOfBounds());
    return be(3);
}

ByteResult<std::uint32_t> ByteReader::u32() {
    if (!has(4)) return std::unexpected(ByteReaderError::outOfBounds());
    return be(4);
}

ByteResult<std::uint32_t> ByteReader::u32le() {
    if (!has(4)) return std::unexpected(ByteReaderError::outOfBounds());
    // Reads big-endian, then reverses the four bytes: 01 02 03 04 is first 0x01020304, then
    // 0x04030201.
    auto v = be(4);
    return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}

ByteResult<std::uint64_t> ByteReader::u64() {
    auto high = u32();
    if (!high) return std::unexpected(high.error());
    auto low = u32();
    if (!low) return std::unexpected(low.error());
    return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

ByteResult<double> ByteReader::f64() {
    auto bits = u64();
    if (!bits) return std::unexpected(bits.error());
    return std::bit_cast<double>(*bits);
}

ByteResult<std::vector<std::uint8_t>> ByteReader::take(std::ptrdiff_t count) {
    // A negative count fails here too, and a count of zero succeeds with an empty vector.
    if (!has(count)) return std::unexpected(ByteReaderError::outOfBounds());
    auto first = bytes_.begin() + offset_;
    offset_ += count;
    return std::vector<std::uint8_t>(first, first + count);
}

ByteResult<void> ByteReader::skip(std::ptrdiff_t count) {
    if (!has(count)) return std::unexpected(ByteReaderError::outOfBounds());
    offset_ += count;
    return {};
}

ByteResult<std::uint8_t> ByteReader::peekU8() const {
    if (!has(1)) return std::unexpected(ByteReaderError::outOfBounds());
    return bytes_[static_cast<std::size_t>(offset_)];
}

} // namespace divezuz
