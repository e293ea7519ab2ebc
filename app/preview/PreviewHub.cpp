/*
 * Sits between the compositor and the preview views: it tells the compositor what to render and
 * hands the frames to the views. Each change to a subscription, the app's activity or the rate cap
 * recomputes the total demand from scratch. Frames arrive through the compositor's handlers, are
 * thinned for canvases, and wait in a list holding the newest one per feed until a task on queue_
 * offers them to the visible views. mutex_ guards the subscriptions and waitingMutex_ the waiting
 * frames; the two are never held together.
 */
#include "app/preview/PreviewHub.h"

#include "VavirAzozuzOda/compositor/Compositor.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace divezuz::preview {

namespace {

// Index into the per-canvas arrays; any canvas but vertical shares slot 0.
std::size_t slot(CanvasID canvas) {
    return canvas == CanvasID::vertical ? 1 : 0;
}

// Forwards to a compositor held by plain reference, so that compositor must outlive the hub owning
// this adapter.
class CompositorAdapter final : public PreviewCompositor {
public:
    explicit CompositorAdapter(Compositor& compositor) : compositor_(compositor) {}
    std::optional<int> canvasRate(CanvasID canvas) const override {
        auto config = compositor_.canvas(canvas);
        return config ? std::optional<int>(config->fps) : std::nullopt;
    }
    void setPreviewDemand(CanvasID canvas, int fps) override { compositor_.setPreviewDemand(canvas, fps); }
    void setTargets(const std::map<RenderTarget, TargetDemand>& targets) override {
        compositor_.setTargets(targets);
    }

private:
    Compositor& compositor_;
};

} // namespace

int roundedLongSide(std::int64_t pixels) {
    // Clamp first: rounding a huge value up would overflow.
    std::int64_t clamped = std::clamp<std::int64_t>(pixels, 0, 1920);
    // Rounds up to a multiple of 160, so small resizes seldom change the demand: 1000 becomes
    // 1120, and 1120 stays. The clamp below lifts 0 to 160.
    std::int64_t rounded = (clamped + 159) / 160 * 160;
    return static_cast<int>(std::clamp<std::int64_t>(rounded, 160, 1920));
}

int backgroundPreviewFPS(std::optional<std::int64_t> stored) {
    std::int64_t value = stored.value_or(0);
    // Missing, zero and negative settings all give 6; a stored 120 is cut to 60.
    if (value <= 0) {
        return 6;
    }
    return static_cast<int>(std::min<std::int64_t>(value, 60));
}

PreviewHub::PreviewHub(PreviewCompositor& compositor, int backgroundFPS)
    : compositor_(compositor), backgroundFPS_(backgroundFPS) {}

PreviewHub::~PreviewHub() {
    // Waits for a queued offerWaiting(), which uses this hub through a plain pointer.
    queue_.sync([] {});
}

std::shared_ptr<PreviewHub> PreviewHub::attach(Compositor& compositor, int backgroundFPS) {
    auto adapter = std::make_unique<CompositorAdapter>(compositor);
    auto hub = std::make_shared<PreviewHub>(*adapter, backgroundFPS);
    // Moving the unique_ptr leaves the adapter where it is, so the reference the hub took in its
    // constructor stays valid.
    hub->ownedCompositor_ = std::move(adapter);
    // The compositor keeps these handlers, so a strong pointer would keep the hub alive with them.
    // A frame arriving after the hub is gone is ignored, and one being delivered holds the hub
    // until it is done.
    std::weak_ptr<PreviewHub> weak = hub;
    compositor.addHandler(
        "preview", [weak](CanvasID canvas, const PixelBufferRef& buffer, MediaTime time, std::int64_t index) {
            if (auto self = weak.lock()) {
                self->deliverCanvasFrame(canvas, buffer, time, index);
            }
        });
    compositor.addViewHandler(
        "preview", [weak](const RenderTarget& target, const PixelBufferRef& buffer, MediaTime time) {
            if (auto self = weak.lock()) {
                self->deliverTargetFrame(target, buffer, time);
            }
        });
    return hub;
}

PreviewHub::SubscriberID PreviewHub::subscribe(std::weak_ptr<PreviewSink> sink, PreviewFeed feed,
                                               bool keepsRate) {
    SubscriberID id;
    {
        LockGuard lock(mutex_);
        id = nextID_++;
        // Starts hidden, so it adds no demand until setPreviewVisible() is called.
        subs_[id] = Sub{std::move(sink), std::move(feed), initialLongSide, false, keepsRate};
    }
    recomputePreviewDemand();
    return id;
}

void PreviewHub::resubscribe(SubscriberID id, std::weak_ptr<PreviewSink> sink, PreviewFeed feed,
                             bool keepsRate) {
    {
        LockGuard lock(mutex_);
        // Replaces the whole entry: the view is hidden again and its size is back to the initial
        // one, so both must be reported anew. An id already unsubscribed is added back.
        subs_[id] = Sub{std::move(sink), std::move(feed), initialLongSide, false, keepsRate};
    }
    recomputePreviewDemand();
}

void PreviewHub::unsubscribe(SubscriberID id) {
    {
        LockGuard lock(mutex_);
        subs_.erase(id);
    }
    recomputePreviewDemand();
}

void PreviewHub::setPreviewVisible(SubscriberID id, bool visible) {
    {
        LockGuard lock(mutex_);
        if (auto it = subs_.find(id); it != subs_.end()) {
            it->second.visible = visible;
        }
    }
    recomputePreviewDemand();
}

bool PreviewHub::anyPreviewVisible() const {
    LockGuard lock(mutex_);
    return std::any_of(subs_.begin(), subs_.end(), [](const auto& entry) {
        return entry.second.visible && !entry.second.sink.expired();
    });
}

void PreviewHub::setPreviewLongSide(SubscriberID id, std::int64_t pixels) {
    int rounded = roundedLongSide(pixels);
    bool changed = false;
    {
        LockGuard lock(mutex_);
        // Compares rounded sizes, so dragging a window edge recomputes the demand only when a
        // 160-pixel step is crossed.
        if (auto it = subs_.find(id); it != subs_.end() && it->second.longSide != rounded) {
            it->second.longSide = rounded;
            changed = true;
        }
    }
    if (changed) {
        recomputePreviewDemand();
    }
}

void PreviewHub::setAppActive(bool active) {
    appActive_.store(active, std::memory_order_relaxed);
    recomputePreviewDemand();
}

void PreviewHub::setPreviewFPS(int fps) {
    // At least 1, because a cap of 0 would give visible views a rate that takesCanvasFrame() reads
    // as no demand.
    previewFPS_.store(std::max(fps, 1), std::memory_order_relaxed);
    recomputePreviewDemand();
}

// Call it without mutex_ held, since it locks mutex_ itself. Visible views with a living sink are
// merged per feed by taking the maximum, so one rendering serves them all.
void PreviewHub::recomputePreviewDemand() {
    Demand demand;
    {
        LockGuard lock(mutex_);
        bool active = appActive_.load(std::memory_order_relaxed);
        int cap = previewFPS_.load(std::memory_order_relaxed);
        for (const auto& [id, sub] : subs_) {
            if (!sub.visible || sub.sink.expired()) {
                continue;
            }
            // keepsRate makes a view ignore whether the app is active, but the cap still applies
            // to it.
            int rate = sub.keepsRate ? alwaysOnFPS : active ? activeFPS : backgroundFPS_;
            rate = std::min(rate, cap);
            if (const auto* canvas = std::get_if<CanvasID>(&sub.feed.value)) {
                int& entry = demand.canvas[slot(*canvas)];
                entry = std::max(entry, rate);
            } else {
                // The first view of a target creates the entry and later ones raise it: views of
                // 480 and 960 pixels share one rendering at 960, at the higher of their rates.
                TargetDemand& entry = demand.targets[std::get<RenderTarget>(sub.feed.value)];
                entry.fps = std::max(entry.fps, rate);
                entry.longSide = std::max(entry.longSide, sub.longSide);
            }
        }
        lastDemand_ = demand;
    }
    // The compositor is called with the hub's lock released: its own lock is never held with ours.
    for (CanvasID canvas : {CanvasID::landscape, CanvasID::vertical}) {
        int fps = demand.canvas[slot(canvas)];
        // Stored before the compositor is told, so frames made for a raised rate are already
        // judged by it. Both canvases are sent, zero included, so a demand nobody has any longer
        // is replaced.
        demandedCanvasFPS_[slot(canvas)].store(fps, std::memory_order_relaxed);
        compositor_.setPreviewDemand(canvas, fps);
    }
    compositor_.setTargets(demand.targets);
}

PreviewHub::Demand PreviewHub::lastDemand() const {
    LockGuard lock(mutex_);
    return lastDemand_;
}

// Decides whether a canvas frame goes on to the views. nextDue_ has no lock, so calls for the same
// canvas must not overlap.
bool PreviewHub::takesCanvasFrame(CanvasID canvas, MediaTime time, int canvasFPS) {
    int demanded = demandedCanvasFPS_[slot(canvas)].load(std::memory_order_relaxed);
    if (demanded <= 0) {
        return false;
    }
    if (demanded >= canvasFPS) {
        return true;
    }
    // Thin by presentation time against the demanded rate: the compositor may already render at a
    // lower rate than its configuration (encoding off, preview only), so frame indices say nothing.
    double now = time.seconds();
    double interval = 1.0 / demanded;
    double& due = nextDue_[slot(canvas)];
    // Half a millisecond of slack absorbs rounding of the canvas's own timestamps.
    if (due >= 0 && now + 0.0005 < due) {
        return false;
    }
    // Stepping from the due time rather than from now keeps the average rate. With 24 demanded of
    // a 60 fps canvas, the frames at 0, 50, 83 and 133 ms pass. A first frame, or one more than an
    // interval late, restarts from now, so a pause isn't followed by a burst.
    due = (due < 0 || now - due > interval) ? now + interval : due + interval;
    return true;
}

void PreviewHub::deliverCanvasFrame(CanvasID canvas, const PixelBufferRef& buffer, MediaTime time,
                                    std::int64_t /*index*/) {
    int canvasFPS = compositor_.canvasRate(canvas).value_or(fallbackCanvasFPS);
    if (!takesCanvasFrame(canvas, time, canvasFPS)) {
        return;
    }
    deliver(PreviewFeed::canvas(canvas), buffer, time);
}

void PreviewHub::deliverTargetFrame(const RenderTarget& target, const PixelBufferRef& buffer,
                                    MediaTime time) {
    deliver(PreviewFeed::target(target), buffer, time);
}

void PreviewHub::deliver(const PreviewFeed& feed, const PixelBufferRef& buffer, MediaTime time) {
    {
        LockGuard lock(mutex_);
        // Stops early when nobody is watching, before the buffer is stored or a task queued.
        if (std::none_of(subs_.begin(), subs_.end(), [&feed](const auto& entry) {
                return entry.second.visible && entry.second.feed == feed && !entry.second.sink.expired();
            })) {
            return;
        }
    }
    // Declared outside the locked block so that the displaced buffer is released after
    // waitingMutex_ is unlocked.
    PreviewFrame replaced;
    bool queueOffer = false;
    {
        LockGuard lock(waitingMutex_);
        auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [&feed](const Waiting& waiting) { return waiting.feed == feed; });
        if (it != waiting_.end()) {
            // The views never see the older one: they would only have painted it late.
            replaced = std::exchange(it->frame, PreviewFrame{buffer, time});
        } else {
            waiting_.push_back(Waiting{feed, PreviewFrame{buffer, time}});
        }
        // One task serves all frames waiting when it runs. Three quick frames of one feed leave
        // one entry, the newest, and one queued task.
        queueOffer = !std::exchange(offerQueued_, true);
    }
    if (queueOffer) {
        // The destructor waits for the queue, so the hub outlives this task.
        queue_.async([this] { offerWaiting(); });
    }
}

// Returns strong pointers, so the sinks stay alive and are called without mutex_; a sink may
// therefore call back into the hub.
std::vector<std::shared_ptr<PreviewSink>> PreviewHub::visibleSinks(const PreviewFeed& feed) const {
    std::vector<std::shared_ptr<PreviewSink>> sinks;
    LockGuard lock(mutex_);
    for (const auto& [id, sub] : subs_) {
        if (sub.visible && sub.feed == feed) {
            if (auto sink = sub.sink.lock()) {
                sinks.push_back(std::move(sink));
            }
        }
    }
    return sinks;
}

void PreviewHub::offerWaiting() {
    {
        LockGuard lock(waitingMutex_);
        // Moved rather than swapped, so that both lists keep their room and the render threads'
        // side never allocates once they have it.
        std::move(waiting_.begin(), waiting_.end(), std::back_inserter(offering_));
        waiting_.clear();
        // Cleared under the same lock that empties waiting_, so a frame arriving afterwards queues
        // a new task and isn't left behind.
        offerQueued_ = false;
    }
    for (const Waiting& waiting : offering_) {
        // Looked up again at this point, so a view hidden since the frame arrived gets nothing.
        for (const auto& sink : visibleSinks(waiting.feed)) {
            // A busy view skips this frame; nothing is kept for later.
            if (sink->isReadyForMoreData()) {
                sink->offer(waiting.frame);
            }
        }
    }
    // Drops the buffer references now instead of holding them until the next batch.
    offering_.clear();
}

// Returns once the offers queued before this call have run. Calling it from a sink's offer() would
// wait for the very task it runs in.
void PreviewHub::drain() {
    queue_.sync([] {});
}

} // namespace divezuz::preview
