/*
 * Splits integers and doubles into bytes and appends them to one growing buffer. Wider writes call
 * narrower ones, high half first, which gives big-endian order.
 */
#include "rtmp/ByteWriter.h"

#include <bit>

namespace divezuz {

void ByteWriter::u16(std::uint16_t v) {
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    data_.push_back(static_cast<std::uint8_t>(v));
}

void ByteWriter::u24(std::uint32_t v) {
    data_.push_back(static_cast<std::uint8_t>(v >> 16));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    data_.push_back(static_cast<std::uint8_t>(v));
}

void ByteWriter::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
}

void ByteWriter::u32le(std::uint32_t v) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        data_.push_back(static_cast<std::uint8_t>(v >> shift));
}

void ByteWriter::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
}

void ByteWriter::f64(double v) {
    u64(std::bit_cast<std::uint64_t>(v));
}

void ByteWriter::fourCC(std::string_view code) {
    // There is no padding, so a code shorter than four bytes moves whatever is written next
    // forward.
    auto n = code.size() < 4 ? code.size() : 4;
    bytes(reinterpret_cast<const std::uint8_t*>(code.data()), n);
}

} // namespace divezuz
