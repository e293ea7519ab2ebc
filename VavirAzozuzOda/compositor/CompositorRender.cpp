/*
 * Runs the render threads and turns a state snapshot into finished frames. Starting fixes the time
 * origin and launches one thread for each canvas and one for the views, each repeating passes
 * until the running flag clears. A canvas frame takes its pool and state under the state lock,
 * composes and renders without it, then calls the frame handlers and records timings under a
 * separate statistics lock. Snapshots and one-off composites use the same context building but
 * bypass the pools, handlers and statistics.
 */
#include "VavirAzozuzOda/compositor/Compositor.h"

#include "VavirAzozuzOda/compositor/CanvasLoop.h"
#include "VavirAzozuzOda/compositor/FrameComposition.h"
#include "VavirAzozuzOda/compositor/TimeConstraint.h"
#include "VavirAzozuzOda/compositor/ViewLoop.h"
#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

void Compositor::start(std::uint64_t originTicks) {
    // The exchange lets one caller through; a start while already running returns here and leaves
    // the origin and threads as they are.
    if (running_.exchange(true, std::memory_order_acq_rel)) return;
    // Threads of an earlier run must have left before new ones start.
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
    // Set before any thread is created, because frame times are computed from the origin from the
    // first pass on.
    originTicks_.store(originTicks, std::memory_order_release);
    for (CanvasID canvas : allCanvasIDs)
        threads_.emplace_back([this, canvas] { runCanvas(canvas); });
    threads_.emplace_back([this] { runViews(); });
}

// Only clears the flag and returns without joining. A loop tests it between passes, so a pass
// under way still finishes and its handlers can run after this returns.
void Compositor::stop() {
    running_.store(false, std::memory_order_release);
}

void Compositor::runCanvas(CanvasID canvas) {
    setCurrentThreadName("rurezov.compositor." + std::string(toString(canvas)));
    ThreadPriority::makeUserInteractive();
    // Applied from inside the new thread, before its loop is built; the views thread asks for no
    // such constraint.
    TimeConstraint::apply(TimeConstraint::kRenderPeriodSeconds, TimeConstraint::kRenderComputationFraction,
                          QueuePriority::Raised);
    CanvasLoop loop(*this, canvas);
    while (isRunning())
        loop.pass();
}

void Compositor::runViews() {
    setCurrentThreadName("rurezov.compositor.views");
    ViewLoop loop(*this);
    while (isRunning())
        loop.pass();
}

// Fits the longer side to previewLongSide, never enlarging, and rounds both sides down to even
// numbers. At a scale of 0.5, 1366 × 768 gives 682 × 384, since 341.5 is floored to 341 before
// doubling. The 1 in the maximum prevents division by zero; a zero side stays zero.
std::pair<int, int> Compositor::previewSize(int width, int height) {
    double s = std::min(previewLongSide / double(std::max({width, height, 1})), 1.0);
    return {int(std::floor(s * width / 2)) * 2, int(std::floor(s * height / 2)) * 2};
}

// Computed from the frame index each time rather than by adding up durations, so rounding does not
// build up: frame 90 at rate 30 lies three seconds after the origin.
SourceTime Compositor::frameTime(std::int64_t n, int rate) const {
    MediaTime origin = this->origin();
    return SourceTime{origin + MediaTime::make(n, rate), origin, rate, n};
}

// Copies shared pointers, not tables, so the context keeps its tables alive even if a newer state
// is swapped in meanwhile. The scene path is left empty for the composition to fill.
RenderContext Compositor::makeContext(const CompositorState& state, CanvasID canvas, Size size,
                                      const SourceTime& time, int cacheThread) const {
    RenderContext context;
    context.scenes = state.scenes;
    context.descriptors = state.descriptors;
    context.sources = state.sources;
    context.filterOps = state.filterOps;
    context.filterAssets = state.filterAssets;
    context.filterCache = state.filterCache;
    context.cacheThread = cacheThread;
    // The landscape context answers for every canvas, so it must exist whichever canvas is drawn.
    context.bakeFilters = contexts_.at(CanvasID::landscape)->usesGpu();
    context.canvas = canvas;
    context.size = size;
    context.time = time;
    return context;
}

// Canvas thread: one pool lookup and one snapshot under the lock, then composition, rendering and
// handler calls without it.
PixelBufferRef Compositor::renderCanvasFrame(CanvasID canvas, int width, int height, int canvasFPS, int rate,
                                             bool onProgram, std::int64_t n) {
    (void)canvasFPS;
    auto [outW, outH] = onProgram ? std::pair{width, height} : previewSize(width, height);
    SourceTime time = frameTime(n, rate);

    std::shared_ptr<PixelBufferPool> pool;
    std::shared_ptr<const CompositorState> state;
    {
        // Pool and state are read under one lock, so both belong to the same moment. The local
        // shared pointers keep them alive if another thread replaces them during the frame.
        LockGuard lock(mutex_);
        if (onProgram) {
            if (auto it = pools_.find(canvas); it != pools_.end()) pool = it->second;
        } else {
            auto it = previewPools_.find(canvas);
            if (it != previewPools_.end() && it->second->width() == outW && it->second->height() == outH) {
                pool = it->second;
            } else if (outW > 0 && outH > 0) {
                // A new preview size; the pool is made once per size change, not per frame.
                pool = makePixelBufferPool(outW, outH, PixelFormat::bgra);
                if (pool) previewPools_[canvas] = pool;
            }
        }
        state = state_;
    }
    // Without a pool, or later without a buffer, the frame is dropped: no handler is called and no
    // statistics are recorded.
    if (!pool) return nullptr;

    std::uint64_t t0 = clock_->now();
    Size size{double(width), double(height)};
    // Cache entries have no lock, so the canvas threads must use different numbers.
    int cacheThread = canvas == CanvasID::landscape ? 0 : 1;
    Image image = renderFrame(makeContext(*state, canvas, size, time, cacheThread), state->transition,
                              state->programID, state->background);
    // Composition happens at full canvas size and only the result is shrunk, so a preview has the
    // same layout as the program.
    if (outW != width || outH != height)
        image = image.transformedBy(AffineTransform::scale(double(outW) / width, double(outH) / height));
    PixelBufferRef buffer = pool->createBuffer();
    if (!buffer) return nullptr;
    // The transfer function named here has to agree with the colour space passed to render below.
    buffer->attachments =
        ColorAttachments{ColorPrimaries::itu709, TransferFunction::sRGB, YCbCrMatrix::itu709};
    contexts_.at(canvas)->render(image, *buffer, Rect(0, 0, outW, outH), ColorSpace::sRGB);
    double ms = double(clock_->now() - t0) / 1e6;

    std::uint64_t t2 = clock_->now();
    // Handlers run one after another in key order on this thread, so a slow one delays the next
    // frame. The table comes from the snapshot, so a handler removed during the frame is still
    // called for it.
    for (const auto& [id, handler] : *state->handlers)
        handler(canvas, buffer, time.pts, n);
    double handlersMs = double(clock_->now() - t2) / 1e6;
    recordFrameStats(canvas, ms, handlersMs);
    return buffer;
}

// A canvas with no entry in renderMs_ is on its first frame, which seeds the average. Later frames
// are smoothed: an average of 10 ms and a sample of 20 ms give 10.5 ms. Missing table entries
// start at zero, so the maxima need no such case.
void Compositor::recordFrameStats(CanvasID canvas, double renderMs, double handlersMs) {
    std::string key(toString(canvas));
    LockGuard lock(statsMutex_);
    auto previous = renderMs_.find(canvas);
    double average =
        smoothedMs(previous == renderMs_.end() ? 0 : previous->second, renderMs, previous == renderMs_.end());
    renderMs_[canvas] = average;
    stats_.framesRendered[key] += 1;
    stats_.avgRenderMs[key] = average;
    stats_.maxRenderMs[key] = std::max(stats_.maxRenderMs[key], renderMs);
    stats_.maxHandlersMs[key] = std::max(stats_.maxHandlersMs[key], handlersMs);
}

void Compositor::recordLateSlots(CanvasID canvas, std::int64_t slots, bool duplicated) {
    std::string key(toString(canvas));
    LockGuard lock(statsMutex_);
    (duplicated ? stats_.duplicatedFrames : stats_.lateFramesSkipped)[key] += slots;
}

void Compositor::recordJitter(double p99) {
    LockGuard lock(statsMutex_);
    // A peak fades instead of vanishing: after 8 ms, a new reading of 1 ms stores 4 ms, while a
    // reading of 9 ms stores 9 ms.
    stats_.tickJitterP99Ms = std::max(p99, stats_.tickJitterP99Ms * 0.5);
}

// Draws the program at full canvas size, by default for the current time, and gives nothing for a
// canvas without a configuration. No transition is passed on, so during one the picture shows the
// program scene alone.
std::optional<Bitmap> Compositor::snapshot(CanvasID canvas, std::optional<MediaTime> at) {
    auto state = this->state();
    auto config = state->canvases.find(canvas);
    if (config == state->canvases.end()) return std::nullopt;
    MediaTime time = at.value_or(HostClock::mediaTime(clock_->now()));
    SourceTime sourceTime{time, origin(), config->second.fps, 0};
    Size size = config->second.size();
    Image image = renderFrame(makeContext(*state, canvas, size, sourceTime), std::nullopt, state->programID,
                              state->background);
    return contexts_.at(CanvasID::landscape)->createBitmap(image, Rect(0, 0, size.width, size.height));
}

Image Compositor::composite(const StudioScene& scene, const SourceTable& sources, CanvasID canvas, Size size,
                            const SourceTime& time, const Color& background) const {
    auto state = this->state();
    // The table is copied because the snapshot's own is shared and must not change. The given
    // scene replaces its namesake by id, while the other scenes stay available for nesting.
    auto scenes = std::make_shared<SceneTable>(*state->scenes);
    (*scenes)[scene.id] = scene;
    RenderContext context = makeContext(*state, canvas, size, time);
    context.scenes = std::move(scenes);
    context.sources = std::make_shared<const SourceTable>(sources);
    return renderScene(scene, context, background);
}

} // namespace divezuz
