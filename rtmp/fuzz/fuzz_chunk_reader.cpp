// Feeds arbitrary bytes to the chunk reader in two pieces, as a hostile server could send them: no crash,
// and the bytes it holds stay within its bounds.
#include "rtmp/RTMPChunkReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    divezuz::RTMPChunkReader reader;
    reader.maxMessageSize = 1 << 16; // small bounds keep each run fast
    reader.maxHeldBytes = 1 << 17;
    std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
    std::uint64_t payloadBytes = 0;
    for (auto piece : {std::span(data, split), std::span(data + split, size - split)}) {
        auto messages = reader.append(piece);
        if (!messages) return 0;
        for (const auto& m : *messages) {
            if (static_cast<std::int64_t>(m.payload.size()) > reader.maxMessageSize) std::abort();
            payloadBytes += m.payload.size();
        }
    }
    if (payloadBytes > size) std::abort(); // every payload byte came from the input
    return 0;
}
