#include "rtmp/RTMPChunkWriter.h"

#include "rtmp/ByteWriter.h"

#include <algorithm>
#include <cassert>

namespace divezuz {

namespace {
constexpr std::size_t largestFirstHeader = 3 + 11 + 4;
} // namespace

void writeChunkBasicHeader(std::vector<std::uint8_t>& out, std::uint8_t fmt, std::uint32_t csid) {
    auto top = static_cast<std::uint8_t>(fmt << 6);
    if (csid >= 2 && csid <= 63) {
        out.push_back(static_cast<std::uint8_t>(top | csid));
    } else if (csid >= 64 && csid <= 319) {
        out.push_back(top);
        out.push_back(static_cast<std::uint8_t>(csid - 64));
    } else {
        out.push_back(static_cast<std::uint8_t>(top | 1));
        out.push_back(static_cast<std::uint8_t>((csid - 64) & 0xFF));
        out.push_back(static_cast<std::uint8_t>((csid - 64) >> 8));
    }
}

std::vector<std::uint8_t> RTMPChunkWriter::encode(const RTMPMessage& message, std::uint32_t csid) const {
    assert(chunkSize >= 1 && csid >= 2 && csid <= 65599 && message.payload.size() < (1u << 24));
    const auto& payload = message.payload;
    auto n = payload.size();
    auto chunks = std::max<std::size_t>(1, (n + chunkSize - 1) / chunkSize);
    bool extended = message.timestamp >= kRTMPExtendedTimestamp;

    // One reservation at the worst case, so a frame of any size costs one allocation.
    std::vector<std::uint8_t> out;
    out.reserve(n + largestFirstHeader + chunks * (extended ? 7 : 3));
    writeChunkBasicHeader(out, 0, csid);
    ByteWriter header(11);
    header.u24(extended ? kRTMPExtendedTimestamp : message.timestamp);
    header.u24(static_cast<std::uint32_t>(n));
    header.u8(message.typeID);
    header.u32le(message.streamID);
    if (extended) header.u32(message.timestamp);
    out.insert(out.end(), header.data().begin(), header.data().end());
    const std::uint8_t stamp[4] = {static_cast<std::uint8_t>(message.timestamp >> 24),
                                   static_cast<std::uint8_t>(message.timestamp >> 16),
                                   static_cast<std::uint8_t>(message.timestamp >> 8),
                                   static_cast<std::uint8_t>(message.timestamp)};

    for (std::size_t at = 0; at < n; at += chunkSize) {
        if (at > 0) {
            writeChunkBasicHeader(out, 3, csid);
            if (extended) out.insert(out.end(), stamp, stamp + 4);
        }
        auto piece = std::min(chunkSize, n - at);
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(at + piece));
    }
    return out;
}

} // namespace divezuz
