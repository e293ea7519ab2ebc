/*
 * Received bytes go in through append, and nextFrame is then called until it returns none. Between
 * the two, offset_ marks how far the buffer is consumed; append reclaims that part before adding
 * more.
 */
#include "VavirAzozuzOda/companion/FrameReassembler.h"

namespace divezuz::Reverado {

void FrameReassembler::append(std::span<const std::uint8_t> bytes) {
    compact();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FrameReassembler::reset() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    offset_ = 0;
}

void FrameReassembler::compact() {
    if (offset_ == 0) return;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ >= buffer_.size() - offset_) {
        // With 60 of 100 bytes consumed, the 40 left move to the front; with 40 consumed nothing
        // moves yet.
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(offset_));
        offset_ = 0;
    }
}

std::optional<FrameReassembler::Frame> FrameReassembler::nextFrame() {
    const std::span<const std::uint8_t> all(buffer_);
    while (buffer_.size() - offset_ >= headerLength) {
        const auto rest = all.subspan(offset_);
        auto header = parseHeader(rest);
        if (!header) {
            ++offset_;
            ++bytesSkipped_;
            continue;
        }
        // The offset stays on this header, so the next call parses it again once more bytes have
        // been appended.
        if (rest.size() - headerLength < header->length) return std::nullopt;
        Frame frame{header->type,
                    Bytes(rest.begin() + headerLength, rest.begin() + headerLength + header->length)};
        offset_ += headerLength + header->length;
        return frame;
    }
    return std::nullopt;
}

} // namespace divezuz::Reverado
