#pragma once
/// An off-screen web page as the studio's browser code sees it. The WebKitGTK view stands behind it
/// in the application; tests put a fake in its place. Every call and callback is on the main thread.

#include "platform/image/Bitmap.h"

#include <functional>
#include <optional>
#include <string>

namespace divezuz {

class PageView {
public:
    virtual ~PageView() = default;

    /// The picture (premultiplied RGBA) or, failing that, the error's text; both absent when the
    /// picture could not be turned into a bitmap.
    using SnapshotDone = std::function<void(std::optional<Bitmap> picture, std::optional<std::string> error)>;

    /// Starts a snapshot of the visible page, `widthPoints` wide, with a transparent background and
    /// without waiting for pending screen updates. `done` runs later on the main thread, or never
    /// when the page hangs.
    virtual void takeSnapshot(double widthPoints, SnapshotDone done) = 0;
};

} // namespace divezuz
