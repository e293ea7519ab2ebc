#pragma once
/// A screen's or window's picture from a PipeWire video stream the desktop shares: the newest complete
/// frame as premultiplied BGRA, the pointer drawn in where the stream sends it as metadata.

#include "platform/image/PixelBuffer.h"
#include "platform/pipewire/PipeWireError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace divezuz {

/// How a PipeWireVideoCapture reads its stream.
struct PipeWireVideoCaptureOptions {
    bool drawCursor = true;              ///< the pointer drawn in where the stream sends it
    std::string name = "Divezuz screen"; ///< our stream's name on the server
};

class PipeWireVideoCapture {
public:
    using Options = PipeWireVideoCaptureOptions;

    /// Takes ownership of `remoteFd` (closed also on failure): a connection to a PipeWire server (the
    /// desktop portal's OpenPipeWireRemote gives one; tests connect a unix socket to their server).
    /// Connects a stream to `node` on a loop thread of its own.
    static std::expected<std::unique_ptr<PipeWireVideoCapture>, PipeWireError>
    open(int remoteFd, std::uint32_t node, Options options = {});
    ~PipeWireVideoCapture();
    PipeWireVideoCapture(const PipeWireVideoCapture&) = delete;
    PipeWireVideoCapture& operator=(const PipeWireVideoCapture&) = delete;

    /// What a frame holds now: the stream's size, or its crop region once one came; 0 before the
    /// format is known.
    int width() const;
    int height() const;

    /// Waits up to `timeout` for a frame that differs from the last one handed out; a null buffer when
    /// nothing changed. An error once the stream has ended for good (node gone, connection closed,
    /// server gone). One caller at a time. A frame handed out stays as it is while anyone holds it.
    std::expected<PixelBufferRef, PipeWireError> nextFrame(std::chrono::milliseconds timeout);

    /// Frames the stream brought that we could not keep: every frame buffer was still held.
    std::uint64_t framesDropped() const;

private:
    struct State;
    explicit PipeWireVideoCapture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace divezuz
