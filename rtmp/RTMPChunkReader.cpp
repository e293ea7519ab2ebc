/*
 * Rebuilds messages from a chunked byte stream that may arrive cut at any point. append() buffers
 * the input and calls parseChunk() until the bytes run out or an error occurs. Each chunk stream
 * id has its own state, holding the last header and the payload collected so far, so interleaved
 * messages do not mix. Finished messages pass through act(), which applies chunk size changes and
 * aborts before the next chunk is parsed.
 */
#include "rtmp/RTMPChunkReader.h"

#include <algorithm>

namespace divezuz {

namespace {
// Consumed bytes are erased from the front only beyond this many, so that the unread tail is not
// moved on every call.
constexpr std::size_t compactThreshold = 65536;
// Indexed by fmt. Format 0 has time (3), length (3), type (1) and stream id (4); 1 drops the
// stream id, 2 keeps only the time and 3 has nothing.
constexpr std::size_t messageHeaderLength[4] = {11, 7, 3, 0};

std::uint32_t be(const std::uint8_t* p, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

std::string RTMPChunkError::description() const {
    switch (kind) {
    case Kind::continuationWithoutHeader:
        return "continuationWithoutHeader(csid: " + std::to_string(csid) + ")";
    case Kind::messageTooLarge:
        return "messageTooLarge(" + std::to_string(length) + ")";
    case Kind::lengthBelowCollected:
        return "lengthBelowCollected(csid: " + std::to_string(csid) + ")";
    case Kind::reassemblyLimit:
        return "reassemblyLimit(" + std::to_string(length) + ")";
    }
    return {};
}

// An error discards the messages finished earlier in the same call, and cursor_ stays in front of
// the failing chunk.
std::expected<std::vector<RTMPMessage>, RTMPChunkError>
RTMPChunkReader::append(std::span<const std::uint8_t> bytes) {
    if (cursor_ > 0 && cursor_ == buffer_.size()) {
        buffer_.clear();
        cursor_ = 0;
    } else if (cursor_ > compactThreshold && cursor_ < buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(cursor_));
        cursor_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());

    std::vector<RTMPMessage> messages;
    RTMPChunkError error;
    for (;;) {
        auto step = parseChunk(messages, error);
        if (step == Step::incomplete) return messages;
        if (step == Step::failed) return std::unexpected(error);
    }
}

// Handles at most one chunk. When it returns incomplete, cursor_ and the stored header are
// unchanged, so the same chunk is parsed again from its first byte once more data arrives.
RTMPChunkReader::Step RTMPChunkReader::parseChunk(std::vector<RTMPMessage>& out, RTMPChunkError& error) {
    const std::uint8_t* p = buffer_.data() + cursor_;
    const std::size_t available = buffer_.size() - cursor_;
    if (available < 1) return Step::incomplete;

    std::size_t at = 1;
    const std::uint8_t fmt = p[0] >> 6;
    std::uint32_t csid = p[0] & 0x3F;
    // Values 0 and 1 are escapes for one or two further id bytes, the low byte first. Extra bytes
    // 01 02 give 0x0201 + 64 = 577.
    if (csid == 0) {
        if (available < 2) return Step::incomplete;
        csid = p[1] + 64u;
        at = 2;
    } else if (csid == 1) {
        if (available < 3) return Step::incomplete;
        csid = ((std::uint32_t(p[2]) << 8) | p[1]) + 64u;
        at = 3;
    }
    if (available < at + messageHeaderLength[fmt]) return Step::incomplete;

    // A fresh entry behaves exactly like a missing one, so creating it here changes nothing observable.
    StreamState& stored = streams_[csid];
    if (fmt == 3 && !stored.hasHeader) {
        error = {RTMPChunkError::Kind::continuationWithoutHeader, csid, 0};
        return Step::failed;
    }

    // Header fields go into a copy (without the collected bytes) until the whole chunk is present.
    std::int64_t length = stored.length;
    std::uint8_t typeID = stored.typeID;
    std::uint32_t streamID = stored.streamID;
    std::uint32_t t = 0;
    bool extended = stored.extended;
    // Fields that the format omits keep the values stored from the previous header of this stream.
    if (fmt <= 2) {
        t = be(p + at, 3);
        if (fmt <= 1) {
            length = be(p + at + 3, 3);
            typeID = p[at + 6];
        }
        if (fmt == 0)
            streamID = std::uint32_t(p[at + 7]) | std::uint32_t(p[at + 8]) << 8 |
                       std::uint32_t(p[at + 9]) << 16 | std::uint32_t(p[at + 10]) << 24;
        extended = t == kRTMPExtendedTimestamp;
    }
    at += messageHeaderLength[fmt];
    // A format 3 chunk inherits the flag and so also has these four bytes. They are skipped and
    // their value is unused, but not skipping them would turn them into payload.
    if (extended) {
        if (available < at + 4) return Step::incomplete;
        if (fmt <= 2) t = be(p + at, 4);
        at += 4;
    }

    if (length > maxMessageSize) {
        error = {RTMPChunkError::Kind::messageTooLarge, csid, length};
        return Step::failed;
    }
    const std::int64_t collected = stored.inProgress ? static_cast<std::int64_t>(stored.partial.size()) : 0;
    // A new header may arrive in the middle of a message. Without this check, a length of 200
    // after 300 collected bytes would make the piece size negative and then huge once cast.
    if (length < collected) {
        error = {RTMPChunkError::Kind::lengthBelowCollected, csid, length};
        return Step::failed;
    }
    // With a chunk size of 128, a 300-byte message arrives in pieces of 128, 128 and 44.
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(length - collected, static_cast<std::int64_t>(chunkSize_)));
    if (available < at + piece) return Step::incomplete;
    const std::int64_t held =
        heldBytes_ - (stored.inProgress ? 0 : static_cast<std::int64_t>(stored.partial.size()));
    // Limits the bytes held for unfinished messages across all chunk streams together, not per
    // stream.
    if (held + static_cast<std::int64_t>(piece) > maxHeldBytes) {
        error = {RTMPChunkError::Kind::reassemblyLimit, csid, held + static_cast<std::int64_t>(piece)};
        return Step::failed;
    }

    // The whole chunk is present: from here on it is consumed.
    StreamState& state = stored;
    state.length = length;
    state.typeID = typeID;
    state.streamID = streamID;
    // Format 0 sets an absolute time, 1 and 2 add a delta. Format 3 repeats the delta only when it
    // starts a new message: after 1000 and a delta of 20 the time is 1020, then 1040. Continuation
    // pieces must not advance it.
    if (fmt == 0) {
        state.timestamp = t;
        state.delta = 0;
    } else if (fmt <= 2) {
        state.delta = t;
        state.timestamp += t;
    } else if (!state.inProgress) {
        state.timestamp += state.delta;
    }
    if (fmt <= 2) {
        state.extended = extended;
        state.hasHeader = true;
    }
    if (!state.inProgress) {
        heldBytes_ -= static_cast<std::int64_t>(state.partial.size());
        state.partial.clear();
        state.inProgress = true;
    }
    state.partial.insert(state.partial.end(), p + at, p + at + piece);
    heldBytes_ += static_cast<std::int64_t>(piece);
    cursor_ += at + piece;
    bytesConsumed_ += at + piece;

    // A message of length 0 is complete at once, with an empty payload.
    if (static_cast<std::int64_t>(state.partial.size()) >= state.length) {
        RTMPMessage message(state.typeID, state.streamID, state.timestamp, std::move(state.partial));
        // The size comes from the message because partial has already been moved from.
        heldBytes_ -= static_cast<std::int64_t>(message.payload.size());
        state.partial = {};
        state.inProgress = false;
        // Must run before the next chunk is parsed, since a new chunk size already applies to it,
        // even within the same append() call.
        act(message);
        out.push_back(std::move(message));
    }
    return Step::consumed;
}

void RTMPChunkReader::act(const RTMPMessage& message) {
    if (message.payload.size() < 4) return;
    auto value = be(message.payload.data(), 4);
    if (message.typeID == static_cast<std::uint8_t>(RTMPMessageType::setChunkSize)) {
        value &= 0x7FFFFFFF;
        // Zero is raised to 1; with a size of 0 no piece would carry payload and a non-empty
        // message would never finish.
        chunkSize_ = value == 0 ? 1 : value;
    } else if (message.typeID == static_cast<std::uint8_t>(RTMPMessageType::abort)) {
        // Here the value is a chunk stream id. Only its collected bytes are dropped; the stored
        // header stays, so a later format 3 chunk can still start a message.
        auto it = streams_.find(value);
        if (it == streams_.end()) return;
        heldBytes_ -= static_cast<std::int64_t>(it->second.partial.size());
        it->second.partial.clear();
        it->second.inProgress = false;
    }
}

} // namespace divezuz
