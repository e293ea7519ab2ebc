#pragma once
/// Appends big-endian wire values (and the one little-endian stream id) to a growing byte buffer.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace divezuz {

class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::size_t capacity) { data_.reserve(capacity); }

    const std::vector<std::uint8_t>& data() const { return data_; }
    /// Hands the bytes over; the writer is empty afterwards.
    std::vector<std::uint8_t> take() { return std::move(data_); }

    void u8(std::uint8_t v) { data_.push_back(v); }
    void u16(std::uint16_t v);
    /// Bits above 23 are dropped.
    void u24(std::uint32_t v);
    /// The low 24 bits of the two's-complement value.
    void s24(std::int32_t v) { u24(static_cast<std::uint32_t>(v) & 0xFFFFFF); }
    void u32(std::uint32_t v);
    void u32le(std::uint32_t v);
    void u64(std::uint64_t v);
    void f64(double v);
    void bytes(std::span<const std::uint8_t> b) { data_.insert(data_.end(), b.begin(), b.end()); }
    void bytes(const std::uint8_t* pointer, std::size_t count) {
        if (count > 0) data_.insert(data_.end(), pointer, pointer + count);
    }
    /// The first four bytes of the text; a shorter text adds only what it has.
    void fourCC(std::string_view code);

private:
    std::vector<std::uint8_t> data_;
};

} // namespace divezuz
