#pragma once
/// Where a display, window or application source's pictures come from: the X server, or the stream
/// the desktop shares after its own picker (Wayland). One reader per capture run, used by one thread.

#include "platform/image/PixelBuffer.h"
#include "platform/screencast/ScreenCaptureTarget.h"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class ScreenFrames {
public:
    virtual ~ScreenFrames() = default;

    /// Waits up to `timeout` for a changed picture (premultiplied BGRA); a null buffer when nothing
    /// changed. An error, in words a user reads, means the content is gone for good.
    virtual std::expected<PixelBufferRef, std::string> nextFrame(std::chrono::milliseconds timeout) = 0;
    /// The process that owns what is captured, when it can be known.
    virtual std::optional<int> processID() = 0;
    /// Whether the sender already keeps to the frame rate asked for, so that the reader need not wait
    /// between frames (and would lose some to its own timing if it did).
    virtual bool pacedBySender() const = 0;

    /// Binds `target`: through the desktop's sharing session when it has one, else on the X server
    /// `displayName` (empty: $DISPLAY).
    static std::expected<std::unique_ptr<ScreenFrames>, std::string> open(const ScreenCaptureTarget& target,
                                                                          const std::string& displayName);
};

} // namespace divezuz
