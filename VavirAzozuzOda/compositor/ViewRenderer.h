#pragma once
/// Draws the on-screen views: the picture of one view target (a canvas's preview, a scene, a source,
/// the multiview grid) built from the compositor's snapshot, scaled into a pooled buffer of the view's
/// size and handed to the view handlers. The views thread renders; any thread may take a still.

#include "VavirAzozuzOda/compositor/FrameStatistics.h"
#include "VavirAzozuzOda/compositor/RenderTarget.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/image/Bitmap.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/media/MediaTime.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace divezuz {

class Compositor;

class ViewRenderer {
public:
    ViewRenderer(Compositor& compositor, ImageContext::Renderer renderer);

    /// Even sides, the longer one `longSide` (at least 16), each at least 2.
    static std::pair<int, int> viewSize(int longSide, double aspect);

    /// One view frame of `target` at `longSide`, handed to every view handler; counted in `statistics`.
    void render(const RenderTarget& target, int longSide, FrameStatistics& statistics);
    std::optional<Bitmap> snapshot(const RenderTarget& target, int longSide);
    /// Pools kept: one for each size a view is drawn at now.
    std::size_t poolCount() const;
    /// Forgets the views not in `targets` (closed ones), and the pools of sizes no view is drawn at.
    void keepOnly(const std::map<RenderTarget, TargetDemand>& targets);

private:
    struct TargetPicture {
        Image image;
        int width = 0;
        int height = 0;
    };

    using PixelSize = std::pair<int, int>;
    using PoolTable = std::map<PixelSize, std::shared_ptr<PixelBufferPool>>;

    std::optional<TargetPicture> picture(const RenderTarget& target, MediaTime time, int cacheThread = -1);
    /// Moves the pools of sizes no view is drawn at into the result, to be freed once the lock is gone.
    PoolTable takeUnusedPools() REQUIRES(mutex_);

    Compositor& compositor_;
    /// Used by the views thread, and by stills taken on other threads between its passes.
    const std::unique_ptr<ImageContext> context_;
    mutable Mutex mutex_;
    PoolTable pools_ GUARDED_BY(mutex_);
    /// The size each view was last drawn at.
    std::map<RenderTarget, PixelSize> sizes_ GUARDED_BY(mutex_);
};

} // namespace divezuz
