#pragma once
/// The road from the compositor to on-screen previews: which canvases and view targets the screen
/// needs at what rate and size (from the views that are visible), and delivery of each rendered frame
/// to the views that show it, through the serial queue "preview.enqueue".

#include "app/preview/PreviewFeed.h"
#include "app/preview/PreviewSink.h"

#include "VavirAzozuzOda/compositor/RenderTarget.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace divezuz {
class Compositor;
}

namespace divezuz::preview {

/// What the hub needs of the compositor; the compositor adapter and tests implement it.
class PreviewCompositor {
public:
    virtual ~PreviewCompositor() = default;
    /// The canvas's configured rate; none when it is not configured.
    virtual std::optional<int> canvasRate(CanvasID canvas) const = 0;
    virtual void setPreviewDemand(CanvasID canvas, int fps) = 0;
    virtual void setTargets(const std::map<RenderTarget, TargetDemand>& targets) = 0;
};

/// Long sides snap up to a multiple of 160 within 160…1920; huge values clamp before rounding.
int roundedLongSide(std::int64_t pixels);

/// The background rate from "PreviewBackgroundFPS": none, 0 or below → 6; above 60 → 60.
int backgroundPreviewFPS(std::optional<std::int64_t> stored);

class PreviewHub : public std::enable_shared_from_this<PreviewHub> {
public:
    using SubscriberID = std::uint64_t;

    static constexpr int alwaysOnFPS = 30;
    static constexpr int activeFPS = 24;
    static constexpr int initialLongSide = 960;
    static constexpr int fallbackCanvasFPS = 60;

    struct Demand {
        std::array<int, 2> canvas{0, 0}; ///< landscape, vertical
        std::map<RenderTarget, TargetDemand> targets;
    };

    /// `compositor` must outlive the hub.
    PreviewHub(PreviewCompositor& compositor, int backgroundFPS);
    ~PreviewHub();

    /// A hub over the engine's compositor, registered under "preview" for canvas and view frames.
    static std::shared_ptr<PreviewHub> attach(Compositor& compositor, int backgroundFPS);

    SubscriberID subscribe(std::weak_ptr<PreviewSink> sink, PreviewFeed feed, bool keepsRate);
    /// A new feed for an existing view: its size and visibility start over.
    void resubscribe(SubscriberID id, std::weak_ptr<PreviewSink> sink, PreviewFeed feed, bool keepsRate);
    void unsubscribe(SubscriberID id);
    void setPreviewVisible(SubscriberID id, bool visible);
    /// Some view whose window is on screen is still there to be drawn (the meters beside it are too).
    bool anyPreviewVisible() const;
    void setPreviewLongSide(SubscriberID id, std::int64_t pixels);

    void setAppActive(bool active);
    /// The thermal cap; never below 1.
    void setPreviewFPS(int fps);
    int previewFPS() const { return previewFPS_.load(std::memory_order_relaxed); }

    void recomputePreviewDemand();
    Demand lastDemand() const;

    /// Called on a canvas's render thread for every frame it renders.
    void deliverCanvasFrame(CanvasID canvas, const PixelBufferRef& buffer, MediaTime time,
                            std::int64_t index);
    /// Called on the compositor's views thread.
    void deliverTargetFrame(const RenderTarget& target, const PixelBufferRef& buffer, MediaTime time);

    /// Waits until every frame handed to the enqueue queue so far has been offered (tests, shutdown).
    void drain();

private:
    struct Sub {
        std::weak_ptr<PreviewSink> sink;
        PreviewFeed feed;
        int longSide = initialLongSide;
        bool visible = false;
        bool keepsRate = false;
    };

    /// A frame of a feed that has not been offered to the feed's views yet.
    struct Waiting {
        PreviewFeed feed;
        PreviewFrame frame;
    };

    /// Whether a canvas frame at `time` fits the canvas's demanded rate; only the canvas's own
    /// render thread calls it.
    bool takesCanvasFrame(CanvasID canvas, MediaTime time, int canvasFPS);
    void deliver(const PreviewFeed& feed, const PixelBufferRef& buffer, MediaTime time);
    /// The views of `feed` that are visible now.
    std::vector<std::shared_ptr<PreviewSink>> visibleSinks(const PreviewFeed& feed) const;
    /// Runs on the enqueue queue: offers each waiting frame to the views that can take it.
    void offerWaiting();

    PreviewCompositor& compositor_;
    std::unique_ptr<PreviewCompositor> ownedCompositor_;
    const int backgroundFPS_;
    std::atomic<bool> appActive_{true};
    std::atomic<int> previewFPS_{60};

    mutable Mutex mutex_;
    std::map<SubscriberID, Sub> subs_ GUARDED_BY(mutex_);
    SubscriberID nextID_ GUARDED_BY(mutex_) = 1;
    Demand lastDemand_ GUARDED_BY(mutex_);

    std::array<std::atomic<int>, 2> demandedCanvasFPS_{};
    /// Per canvas, touched only by that canvas's render thread.
    std::array<double, 2> nextDue_{-1, -1};

    /// At most one frame per feed: a frame that comes while an older one of its feed still waits for
    /// the enqueue queue takes its place, so views that fall behind hold up no more than that.
    Mutex waitingMutex_;
    std::vector<Waiting> waiting_ GUARDED_BY(waitingMutex_);
    bool offerQueued_ GUARDED_BY(waitingMutex_) = false;
    /// The frames being offered; only the enqueue queue touches it.
    std::vector<Waiting> offering_;

    SerialQueue queue_{"preview.enqueue", QueuePriority::Raised};
};

} // namespace divezuz::preview
