#pragma once
/// Pictures of one monitor, window or application from an X server: shared-memory reads of the
/// screen, Composite pixmaps of windows (so covered and off-screen windows still show), Damage to
/// know when anything changed, and the XFixes pointer drawn in. Frames are premultiplied BGRA.

#include "platform/image/PixelBuffer.h"
#include "platform/screencast/ScreenCaptureTarget.h"
#include "platform/x11/X11Error.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class X11Capture {
public:
    /// Connects to `displayName` (empty: $DISPLAY) and binds the target. Used by one thread at a time.
    static std::expected<std::unique_ptr<X11Capture>, X11Error> open(const ScreenCaptureTarget& target,
                                                                     const std::string& displayName = {});
    ~X11Capture();
    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    /// Pixel size of what a frame holds now.
    int width() const;
    int height() const;

    /// Waits up to `timeout` for the content or the pointer to change and returns the new picture;
    /// a null buffer when nothing changed. An error means the target is gone for good.
    std::expected<PixelBufferRef, X11Error> nextFrame(std::chrono::milliseconds timeout);

    /// The process that owns the captured window (the first of an application's), from its
    /// _NET_WM_PID; none for a display or when the window does not say.
    std::optional<int> processID();

    /// Whether frames include the pointer (on by default).
    void setShowsCursor(bool shows);

private:
    struct State;
    explicit X11Capture(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// `source` resampled to `width` × `height` (area average when shrinking, bilinear otherwise).
PixelBufferRef scaleBgra(const PixelBuffer& source, int width, int height);

} // namespace divezuz
