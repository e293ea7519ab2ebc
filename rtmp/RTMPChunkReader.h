#pragma once
/// Reassembles the server's interleaved chunk streams into RTMP messages.

#include "rtmp/RTMPMessage.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace divezuz {

struct RTMPChunkError {
    enum class Kind {
        continuationWithoutHeader, ///< a type 3 chunk on a chunk stream without a header; `csid`
        messageTooLarge,           ///< a message longer than the reader takes; `length`
        lengthBelowCollected,      ///< a new header announces fewer bytes than already collected; `csid`
        reassemblyLimit, ///< all partly collected messages together would exceed the limit; `length`
    };
    Kind kind = Kind::continuationWithoutHeader;
    std::uint32_t csid = 0;
    std::int64_t length = 0;

    /// The case name and its value, e.g. "messageTooLarge(1001)".
    std::string description() const;
    bool operator==(const RTMPChunkError&) const = default;
};

class RTMPChunkReader {
public:
    /// The peer's chunk size; changed only by a received Set Chunk Size message.
    std::size_t chunkSize() const { return chunkSize_; }
    /// Every byte of every chunk consumed so far, headers included.
    std::uint64_t bytesConsumed() const { return bytesConsumed_; }
    std::int64_t maxMessageSize = 16'777'216;
    /// Bound on the bytes held by all partly collected messages together, so a peer opening many chunk
    /// streams cannot make the reader hold many large messages at once.
    std::int64_t maxHeldBytes = 2 * 16'777'216;

    /// Every message completed by these bytes, in the order their last chunks arrived. On error the chunks
    /// before the failing one stay consumed and the failing one does not, so the error repeats.
    std::expected<std::vector<RTMPMessage>, RTMPChunkError> append(std::span<const std::uint8_t> bytes);

    struct StreamState {
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::int64_t length = 0;
        std::uint8_t typeID = 0;
        std::uint32_t streamID = 0;
        bool extended = false;
        bool hasHeader = false;
        std::vector<std::uint8_t> partial;
        bool inProgress = false;
    };

private:
    enum class Step { incomplete, consumed, failed };
    Step parseChunk(std::vector<RTMPMessage>& out, RTMPChunkError& error);
    void act(const RTMPMessage& message);

    std::size_t chunkSize_ = 128;
    std::uint64_t bytesConsumed_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t cursor_ = 0;
    std::unordered_map<std::uint32_t, StreamState> streams_;
    std::int64_t heldBytes_ = 0;
};

} // namespace divezuz
