#pragma once
/// Cuts one RTMP message into chunks: a full header first, continuation headers after.

#include "rtmp/RTMPMessage.h"

#include <cstdint>
#include <vector>

namespace divezuz {

class RTMPChunkWriter {
public:
    explicit RTMPChunkWriter(std::size_t chunkSize = 128) : chunkSize(chunkSize) {}

    /// Largest payload piece per chunk; at least 1.
    std::size_t chunkSize;

    /// Preconditions: csid in 2…65,599, payload below 16,777,216 bytes.
    std::vector<std::uint8_t> encode(const RTMPMessage& message, std::uint32_t csid) const;
};

/// Chunk basic header for `fmt` (0–3) and the chunk stream id.
void writeChunkBasicHeader(std::vector<std::uint8_t>& out, std::uint8_t fmt, std::uint32_t csid);

} // namespace divezuz
