#pragma once
/// Cuts the received byte stream back into whole frames, sliding past bytes that cannot start a frame.

#include "VavirAzozuzOda/companion/ReveradoFrame.h"

#include <cstdint>
#include <optional>

namespace divezuz::Reverado {

/// Consumed bytes are not erased one at a time: a read offset moves over them and the buffer is
/// compacted only once the consumed part outweighs the rest, so resynchronising over a long run of
/// garbage costs one header check per byte and nothing more.
class FrameReassembler {
public:
    struct Frame {
        FrameType type = FrameType::video;
        Bytes payload;
        bool operator==(const Frame&) const = default;
    };

    void append(std::span<const std::uint8_t> bytes);
    /// The next whole frame, or none until more bytes arrive.
    std::optional<Frame> nextFrame();
    /// Forgets everything buffered, as a new connection starts from a clean stream.
    void reset();

    /// Bytes received and not yet consumed.
    std::size_t buffered() const { return buffer_.size() - offset_; }
    std::int64_t bytesSkipped() const { return bytesSkipped_; }

private:
    void compact();

    Bytes buffer_;
    std::size_t offset_ = 0;
    std::int64_t bytesSkipped_ = 0;
};

} // namespace divezuz::Reverado
