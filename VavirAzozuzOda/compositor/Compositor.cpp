/*
 * Keeps the studio's whole picture state in one immutable snapshot and draws frames from it.
 * Setters copy the snapshot, change the copy and swap it in under `mutex_`; render passes take the
 * current pointer and work on it without the lock, so a change shows from the next snapshot taken.
 * `start` launches one thread per canvas and one for views, each looping until `running_` turns
 * false. A canvas frame goes from pool and snapshot through `makeContext` and `renderFrame` into a
 * pixel buffer, then to the frame handlers and the statistics.
 */
#include "VavirAzozuzOda/compositor/Compositor.h"

#include "VavirAzozuzOda/compositor/CanvasLoop.h"
#include "VavirAzozuzOda/compositor/FrameComposition.h"
#include "VavirAzozuzOda/compositor/LumaMasks.h"
#include "VavirAzozuzOda/compositor/TimeConstraint.h"
#include "VavirAzozuzOda/compositor/ViewLoop.h"
#include "VavirAzozuzOda/filters/FilterRuntime.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/ImageFilters.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {

/// The compositor whose render thread this is, if any: such a thread never waits for itself.
thread_local const Compositor* renderingFor = nullptr;

} // namespace

Compositor::Compositor(std::shared_ptr<RenderClock> clock, ImageContext::Renderer renderer)
    : clock_(std::move(clock)), state_(std::make_shared<CompositorState>()), views_(*this, renderer) {
    // Contexts are all made before any thread exists and the map does not change afterwards, so
    // `renderCanvasFrame` can look its own up without a lock.
    for (CanvasID canvas : allCanvasIDs)
        contexts_[canvas] =
            std::make_unique<ImageContext>("Rurezov." + std::string(toString(canvas)), renderer);
    // Stills are baked by the back end the process chose, as the canvases are drawn: into textures
    // on the GPU, into bitmaps on the CPU. Canvases bound to one renderer draw every filter each time.
    bakeFilters_ = renderer == ImageContext::Renderer::automatic;
    // `setCanvas` stores the config and makes the matching program pool, so both canvases can
    // render before anyone configures them.
    setCanvas(CanvasID::landscape, CanvasConfig{1920, 1080, 60});
    setCanvas(CanvasID::vertical, CanvasConfig{1080, 1920, 30});
    // Loads and bakes finish on worker threads; each result reaches the render passes through the
    // snapshot, the only lock they take. Snapshots may arrive out of order: the newest one stays.
    auto takeAssets = [this](std::shared_ptr<const FilterAssets> assets) {
        update([&](CompositorState& next) {
            // Only a strictly newer version is taken; a null result, or one as old as the assets
            // held, leaves the state as it was.
            if (assets && assets->version > next.filterAssets->version) next.filterAssets = std::move(assets);
        });
    };
    takeAssets(FilterRuntime::shared().assets());
    filterListener_ = FilterRuntime::shared().addListener(takeAssets);
}

Compositor::~Compositor() {
    // The listener goes first: its callback captures `this` and calls `update`, which needs the
    // state and the mutex. The threads are then joined while all members still exist.
    FilterRuntime::shared().removeListener(filterListener_);
    stop();
}

// Copies the current state, runs `change` on the copy and publishes it, so snapshots already
// handed out never alter. The copy shares its tables with the old state through pointers: a change
// must put a new table in place, not write into the one it finds. `change` runs with `mutex_`
// held, so it must not call `state`, `update` or a setter, which would lock it again. A change
// that returns early still publishes an equal copy.
template <typename F> void Compositor::update(F&& change) {
    std::shared_ptr<const CompositorState> previous;
    {
        LockGuard lock(mutex_);
        auto next = std::make_shared<CompositorState>(*state_);
        change(*next);
        previous = std::exchange(state_, std::move(next));
    }
    // Whatever the change dropped (sources, handlers) is released here, with no lock held.
}

std::shared_ptr<const CompositorState> Compositor::state() const {
    LockGuard lock(mutex_);
    return state_;
}

// Does by hand what `update` does, because config and pool have to change within one hold of the
// lock. The new pool is allocated before it, and the old pool and state are released after it. If
// no pool could be made the entry is erased, and program frames of this canvas return null.
void Compositor::setCanvas(CanvasID canvas, const CanvasConfig& config) {
    auto pool = makePixelBufferPool(config.width, config.height, PixelFormat::nv12VideoRange);
    std::shared_ptr<PixelBufferPool> dropped;
    std::shared_ptr<const CompositorState> previous;
    {
        LockGuard lock(mutex_);
        auto next = std::make_shared<CompositorState>(*state_);
        next->canvases[canvas] = config;
        previous = std::exchange(state_, std::move(next));
        dropped = std::exchange(pools_[canvas], std::move(pool));
        if (!pools_[canvas]) pools_.erase(canvas);
    }
}

std::optional<CanvasConfig> Compositor::canvas(CanvasID canvas) const {
    auto s = state();
    auto it = s->canvases.find(canvas);
    return it == s->canvases.end() ? std::nullopt : std::optional(it->second);
}

// Moves `next` to `target` and decides between transition and cut. It reads scenes, stingers,
// canvases and the default transition from `next`, so callers must store their new values there
// first.
void Compositor::changeProgram(CompositorState& next, std::uint64_t now, const std::optional<Uuid>& target,
                               const std::optional<TransitionSpec>& transition) {
    // Asking for the scene already on program leaves a running transition untouched, so editing
    // the program scene or setting the collection again does not restart or cut it.
    if (target == next.programID) return;
    TransitionSpec spec = transition.value_or(next.defaultTransition);
    // A transition needs a scene on both sides: the first program scene, or clearing the program,
    // is a cut.
    bool runs = next.programID && target && spec.kind != TransitionKind::cut;
    if (runs) {
        // The outgoing scene is looked up in the new table. One that the same change removed, or
        // that has no items, has nothing to move away from, so the change cuts.
        auto old = next.scenes->find(*next.programID);
        runs = old != next.scenes->end() && !old->second.items.empty();
    }
    // A stinger whose video is not loaded (yet) cuts.
    std::shared_ptr<StingerPlayer> player;
    if (runs && spec.kind == TransitionKind::stinger) {
        if (spec.stinger)
            if (auto found = next.stingers->find(spec.stinger->path); found != next.stingers->end())
                player = found->second;
        runs = player != nullptr;
    }
    // A stinger cut short by this change plays no more, so its decoder goes on to the next playback.
    if (next.transition && next.transition->stinger) next.transition->stinger->stop();
    // Stays empty for a cut. A stinger also passes its video's duration, since the timing may
    // depend on it. Without a timing the old transition is cleared below and only the program
    // changes.
    std::optional<TransitionTiming> timing;
    if (runs)
        timing = TransitionTiming::forChange(spec, HostClock::seconds(now),
                                             player ? std::optional(player->duration()) : std::nullopt);
    if (timing) {
        // Must be built before `programID` is overwritten below, as it records the outgoing scene
        // from there.
        ActiveTransition active{*next.programID, *target, spec, *timing, player, {}};
        // Masks are made here, so the frame path only scales them.
        if (spec.kind == TransitionKind::lumaWipe)
            for (const auto& [canvas, config] : next.canvases)
                active.lumaMasks[canvas] =
                    LumaMasks::mask(spec.lumaPattern, config.width, config.height, spec.lumaInvert);
        // Only stores the start time: the first frames are decoded already.
        if (player) player->start(now);
        next.transition = std::move(active);
    } else {
        next.transition.reset();
    }
    next.programID = target;
}

// Builds every table outside the lock and then swaps them all in with one `update`, so no frame
// sees scenes of one collection with sources or filters of another.
void Compositor::setCollection(const SceneCollection& collection,
                               const std::optional<TransitionSpec>& transition) {
    // Built before the lock: the tables are the only copy of the document the compositor makes.
    auto scenes = std::make_shared<SceneTable>();
    for (const auto& scene : collection.scenes)
        scenes->emplace(scene.id, scene);
    auto descriptors = std::make_shared<DescriptorTable>();
    for (const auto& source : collection.sources)
        descriptors->emplace(source.id, source);
    std::vector<Uuid> order;
    for (const StudioScene* scene : collection.visibleScenes())
        order.push_back(scene->id);
    // Without an active scene the target stays empty, and `changeProgram` clears the program with
    // a cut.
    std::optional<Uuid> target;
    if (const StudioScene* active = collection.activeScene()) target = active->id;

    // Filter operations and cache slots are made here, off the frame path; unchanged filter settings and kept
    // sources carry theirs over, and the slots of sources that left are dropped.
    auto previous = state();
    auto ops = std::make_shared<FilterOpTable>();
    std::vector<Uuid> ids;
    for (const auto& source : collection.sources) {
        ids.push_back(source.id);
        if (source.filters) FilterChain::buildOps(*source.filters, previous->filterOps.get(), *ops);
    }
    auto slots = FilterResultCache::slotsFor(ids, previous->filterCache.get());

    std::uint64_t now = clock_->now();
    update([&](CompositorState& next) {
        next.filterOps = std::move(ops);
        next.filterCache = std::move(slots);
        next.scenes = std::move(scenes);
        next.sceneOrder = std::move(order);
        next.descriptors = std::move(descriptors);
        next.previewID = collection.previewSceneID;
        next.defaultTransition = collection.transitions.current;
        mutex_.assertHeld(); // update runs the change under the lock
        // Comes last: the change looks up the old program scene in the scenes stored above and,
        // when no transition is given, falls back to the new collection's default.
        changeProgram(next, now, target, transition);
    });
}

// Replaces or adds the scene in a copy of the table, as older snapshots still read the old one. A
// scene not seen before goes to the end of the order. If it is already on program only its content
// changes; otherwise the default transition runs.
void Compositor::setScene(const StudioScene& scene) {
    std::uint64_t now = clock_->now();
    update([&](CompositorState& next) {
        auto scenes = std::make_shared<SceneTable>(*next.scenes);
        (*scenes)[scene.id] = scene;
        next.scenes = std::move(scenes);
        if (std::find(next.sceneOrder.begin(), next.sceneOrder.end(), scene.id) == next.sceneOrder.end())
            next.sceneOrder.push_back(scene.id);
        mutex_.assertHeld(); // update runs the change under the lock
        changeProgram(next, now, scene.id, std::nullopt);
    });
}

void Compositor::setStingers(StingerTable stingers, std::uint64_t version) {
    auto table = std::make_shared<const StingerTable>(std::move(stingers));
    update([&](CompositorState& next) {
        // An equal version is accepted, which lets the overload without a version replace the list
        // by passing the version held now.
        if (version < next.stingersVersion) return;
        next.stingersVersion = version;
        next.stingers = std::move(table);
    });
}

void Compositor::setStingers(StingerTable stingers) {
    setStingers(std::move(stingers), state()->stingersVersion);
}

double Compositor::transitionSeconds() const {
    return state()->defaultTransition.seconds();
}

// NaN counts as 0, and the value is rounded to whole milliseconds: 0.3 gives a 300 ms fade, 5 is
// clamped to 2 and gives 2000 ms, -1 gives a cut. A transition already running keeps its own
// timing.
void Compositor::setTransitionSeconds(double seconds) {
    double value = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, 2.0);
    update([&](CompositorState& next) {
        next.defaultTransition =
            value > 0 ? TransitionSpec::fade(std::llround(value * 1000)) : TransitionSpec::cut();
    });
}

std::optional<TransitionInfo> Compositor::activeTransition() const {
    auto s = state();
    if (!s->transition) return std::nullopt;
    const ActiveTransition& t = *s->transition;
    TransitionInfo info{t.timing.start, t.timing.duration, t.spec.kind, std::nullopt, t.timing.cutPoint};
    if (t.spec.kind == TransitionKind::stinger && t.spec.stinger) info.stingerPath = t.spec.stinger->path;
    return info;
}

// A finished transition can still be in the state, so the elapsed time decides and not its mere
// presence. With start 10 s and duration 0.3 s this is true at 10.2 and false from 10.3; the 1e-9
// absorbs rounding at the end point.
bool Compositor::isTransitioning() const {
    double now = HostClock::seconds(clock_->now());
    auto s = state();
    return s->transition && now - s->transition->timing.start < s->transition->timing.duration - 1e-9;
}

// Progress is clamped before easing, so values outside 0 to 1 give the plain start or end picture.
Image Compositor::crossfade(const Image& from, const Image& to, double progress) {
    double t = TransitionTiming::smoothstep(std::clamp(progress, 0.0, 1.0));
    auto out = applyFilter("CIDissolveTransition",
                           {{"inputImage", from}, {"inputTargetImage", to}, {"inputTime", t}});
    return out ? *out : to;
}

void Compositor::setSources(SourceTable sources) {
    auto table = std::make_shared<const SourceTable>(std::move(sources));
    update([&](CompositorState& next) { next.sources = table; });
}

void Compositor::setSource(const std::shared_ptr<VideoSource>& source) {
    if (!source) return;
    update([&](CompositorState& next) {
        // Setters for single entries copy the table, since render passes may be reading the old
        // one through their snapshot.
        auto table = std::make_shared<SourceTable>(*next.sources);
        (*table)[source->id()] = source;
        next.sources = std::move(table);
    });
}

void Compositor::removeSource(const Uuid& id) {
    update([&](CompositorState& next) {
        // Checked first so that an unknown id does not cost a copy of the table.
        if (!next.sources->contains(id)) return;
        auto table = std::make_shared<SourceTable>(*next.sources);
        table->erase(id);
        next.sources = std::move(table);
    });
}

SourceTable Compositor::sources() const {
    return *state()->sources;
}

std::optional<Size> Compositor::nativeSize(const Uuid& id, CanvasID canvas) const {
    auto s = state();
    auto descriptor = s->descriptors->find(id);
    if (descriptor != s->descriptors->end() && isSceneBacked(descriptor->second.kind)) {
        auto config = s->canvases.find(canvas);
        // A canvas without a config counts as 1920 × 1080.
        Size size = config == s->canvases.end() ? Size{1920, 1080} : config->second.size();
        if (descriptor->second.kind == SourceKind::group && descriptor->second.sceneID) {
            if (auto scene = s->scenes->find(*descriptor->second.sceneID); scene != s->scenes->end()) {
                // Bounds are fractions of the canvas: a group covering 0.5 × 0.25 of 1920 × 1080
                // is 960 × 270. Each side is kept at 1 or more, so an empty group still has a
                // usable size.
                NormRect r = scene->second.bounds(canvas);
                size = Size{std::max(size.width * r.width, 1.0), std::max(size.height * r.height, 1.0)};
            }
        }
        return size;
    }
    auto live = s->sources->find(id);
    if (live == s->sources->end() || !live->second) return std::nullopt;
    return live->second->nativeSize();
}

void Compositor::setProgram(CanvasID canvas, bool on) {
    update([&](CompositorState& next) {
        if (on)
            next.program.insert(canvas);
        else
            next.program.erase(canvas);
    });
}

bool Compositor::isProgram(CanvasID canvas) const {
    return state()->program.contains(canvas);
}

void Compositor::setPreviewDemand(CanvasID canvas, int fps) {
    // A negative rate is stored as 0.
    update([&](CompositorState& next) { next.previewFPS[canvas] = std::max(fps, 0); });
}

void Compositor::setTargets(const std::map<RenderTarget, TargetDemand>& targets) {
    update([&](CompositorState& next) {
        // The given map is the whole demand: targets not in it are no longer wanted.
        next.targets.clear();
        for (const auto& [target, demand] : targets)
            if (demand.fps > 0) next.targets.emplace(target, demand);
    });
}

// Handlers run on the canvas threads, one after another, between rendering and the next pass, so a
// slow one delays its canvas.
void Compositor::addHandler(const std::string& id, FrameHandler handler) {
    update([&](CompositorState& next) {
        auto table = std::make_shared<FrameHandlerTable>(*next.handlers);
        (*table)[id] = std::move(handler);
        next.handlers = std::move(table);
    });
}

// Takes effect with the next snapshot: a pass that took its state earlier can still call the
// handler after this returns.
void Compositor::removeHandler(const std::string& id) {
    update([&](CompositorState& next) {
        if (!next.handlers->contains(id)) return;
        auto table = std::make_shared<FrameHandlerTable>(*next.handlers);
        table->erase(id);
        next.handlers = std::move(table);
    });
}

void Compositor::addViewHandler(const std::string& id, ViewHandler handler) {
    update([&](CompositorState& next) {
        auto table = std::make_shared<ViewHandlerTable>(*next.viewHandlers);
        (*table)[id] = std::move(handler);
        next.viewHandlers = std::move(table);
    });
}

void Compositor::removeViewHandler(const std::string& id) {
    update([&](CompositorState& next) {
        if (!next.viewHandlers->contains(id)) return;
        auto table = std::make_shared<ViewHandlerTable>(*next.viewHandlers);
        table->erase(id);
        next.viewHandlers = std::move(table);
    });
}

CompositorStats Compositor::stats() const {
    return statistics_.snapshot(clock().now());
}

void Compositor::renderTarget(const RenderTarget& target, int fps, int longSide) {
    (void)fps; // the views thread paces; one call draws one frame
    views_.render(target, longSide, statistics_);
}

std::optional<Bitmap> Compositor::viewSnapshot(const RenderTarget& target, int longSide) {
    return views_.snapshot(target, longSide);
}

MediaTime Compositor::origin() const {
    return HostClock::mediaTime(originTicks());
}

void Compositor::start(std::uint64_t originTicks) {
    // The exchange lets just one of several callers through. The flag must be true before the
    // threads start, as their loops would otherwise end at once.
    if (running_.exchange(true, std::memory_order_acq_rel)) return;
    LockGuard lock(threadsLock_);
    // Threads of an earlier run must have left before new ones start.
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
    // Stored before the threads are created, because frame times are computed from it starting
    // with the first pass.
    originTicks_.store(originTicks, std::memory_order_release);
    for (CanvasID canvas : allCanvasIDs)
        threads_.emplace_back([this, canvas] { runCanvas(canvas); });
    threads_.emplace_back([this] { runViews(); });
}

void Compositor::stop() {
    running_.store(false, std::memory_order_release);
    // A handler calling `stop` runs on one of these threads, and joining would make the thread
    // wait for itself. The threads stay in `threads_` and are joined by a later `stop`, `start` or
    // the destructor.
    if (renderingFor == this) return;
    joinThreads();
}

void Compositor::joinThreads() {
    // A thread that has left its loop still tears down its thread-locals, its graphics context among
    // them; the engine's owner may exit the process next, taking the graphics library with it.
    LockGuard lock(threadsLock_);
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

void Compositor::runCanvas(CanvasID canvas) {
    // Marks the thread as this compositor's, which is how `stop` recognises a call from a handler.
    renderingFor = this;
    setCurrentThreadName("rurezov.compositor." + std::string(toString(canvas)));
    ThreadPriority::makeUserInteractive();
    TimeConstraint::apply(TimeConstraint::kRenderPeriodSeconds, TimeConstraint::kRenderComputationFraction,
                          QueuePriority::Raised);
    // The frame this thread lets go last is often a pooled one; a pool frees its excess on the
    // encoders' threads instead.
    PixelBufferPool::keepReturnsOnThisThread();
    CanvasLoop loop(*this, canvas);
    // The flag is read between passes only, so a stop waits for the frame in progress, handlers
    // included.
    while (isRunning())
        loop.pass();
}

// Also marks its thread for `stop`, but unlike the canvas threads asks for no raised priority or
// time constraint here.
void Compositor::runViews() {
    renderingFor = this;
    setCurrentThreadName("rurezov.compositor.views");
    ViewLoop loop(*this);
    while (isRunning())
        loop.pass();
}

// Scales the longer side down to 960, never up, and rounds each side down to an even number. For
// 1280 × 718 the scale is 0.75: the width becomes 960, the height 538.5 and then 538. The 1 in the
// maximum avoids dividing by zero; 0 × 0 gives 0 × 0, for which no preview pool is made.
std::pair<int, int> Compositor::previewSize(int width, int height) {
    double s = std::min(previewLongSide / double(std::max({width, height, 1})), 1.0);
    return {int(std::floor(s * width / 2)) * 2, int(std::floor(s * height / 2)) * 2};
}

// Computed from the index each time instead of adding up frame lengths, so no rounding error
// builds up: frame 90 at rate 60 is due 1.5 s after the origin.
SourceTime Compositor::frameTime(std::int64_t n, int rate) const {
    MediaTime origin = this->origin();
    return SourceTime{origin + MediaTime::make(n, rate), origin, rate, n};
}

// Takes all tables from the one snapshot passed in, so a frame stays consistent while setters
// publish newer states.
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
    context.bakeFilters = bakeFilters_;
    context.canvas = canvas;
    context.size = size;
    context.time = time;
    return context;
}

// Canvas thread: one pool lookup and one snapshot under the lock, then composition, rendering and
// handler calls without it.
PixelBufferRef Compositor::renderCanvasFrame(CanvasID canvas, int width, int height, int canvasFPS, int rate,
                                             bool onProgram, std::int64_t n, bool deliver) {
    (void)canvasFPS;
    auto [outW, outH] = onProgram ? std::pair{width, height} : previewSize(width, height);
    SourceTime time = frameTime(n, rate);

    std::shared_ptr<PixelBufferPool> pool;
    std::shared_ptr<const CompositorState> state;
    {
        LockGuard lock(mutex_);
        if (onProgram) {
            // Program frames use the pool made by `setCanvas`; without one the frame is dropped
            // below.
            if (auto it = pools_.find(canvas); it != pools_.end()) pool = it->second;
        } else {
            auto it = previewPools_.find(canvas);
            // A pool serves one size only, so it is reused just when both sides match; otherwise a
            // new one replaces it.
            if (it != previewPools_.end() && it->second->width() == outW && it->second->height() == outH) {
                pool = it->second;
            } else if (outW > 0 && outH > 0) {
                // A new preview size; the pool is made once per size change, not per frame.
                pool = makePixelBufferPool(outW, outH, PixelFormat::bgra);
                if (pool) previewPools_[canvas] = pool;
            }
        }
        // Read under the same lock as the pool, so one acquisition serves the whole frame.
        state = state_;
    }
    if (!pool) return nullptr;

    std::uint64_t t0 = clock_->now();
    Size size{double(width), double(height)};
    // Each canvas thread has its own slot for kept filter results, so the two do not share one.
    int cacheThread = canvas == CanvasID::landscape ? 0 : 1;
    // Composed at full canvas size even for a preview, so layout does not depend on the output
    // size.
    Image image = renderFrame(makeContext(*state, canvas, size, time, cacheThread), state->transition,
                              state->programID, state->background);
    // Each axis has its own factor because of the even rounding: 1280 × 718 shrinks by 0.75 across
    // and 538 / 718 down, filling the buffer exactly.
    if (outW != width || outH != height)
        image = image.transformedBy(AffineTransform::scale(double(outW) / width, double(outH) / height));
    PixelBufferRef buffer = pool->createBuffer();
    // Without a buffer the frame is skipped: no handler is called and nothing is counted.
    if (!buffer) return nullptr;
    buffer->attachments =
        ColorAttachments{ColorPrimaries::itu709, TransferFunction::sRGB, YCbCrMatrix::itu709};
    contexts_.at(canvas)->render(image, *buffer, Rect(0, 0, outW, outH), ColorSpace::sRGB);
    double ms = double(clock_->now() - t0) / 1e6;
    // A warm-up draw does the full rendering work but reaches neither handlers nor statistics.
    if (!deliver) return buffer;

    std::uint64_t t2 = clock_->now();
    // The table comes from the snapshot and no lock is held, so a handler may add or remove
    // handlers; this loop goes on over the old table.
    for (const auto& [id, handler] : *state->handlers)
        handler(canvas, buffer, time.pts, n);
    double handlersMs = double(clock_->now() - t2) / 1e6;
    statistics_.recordFrame(canvas, ms, handlersMs);
    return buffer;
}

// Passes no transition, so during one the incoming scene is shown alone. The time defaults to now
// on the compositor's clock.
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
                            const SourceTime& time, const Color& background, int cacheThread) const {
    auto state = this->state();
    // The scene is put into a private copy of the table, so a lookup of its id while composing
    // finds the given version, not the stored one. Descriptors and filters still come from the
    // live state, which stays unchanged.
    auto scenes = std::make_shared<SceneTable>(*state->scenes);
    (*scenes)[scene.id] = scene;
    RenderContext context = makeContext(*state, canvas, size, time, cacheThread);
    context.scenes = std::move(scenes);
    context.sources = std::make_shared<const SourceTable>(sources);
    return renderScene(scene, context, background);
}

} // namespace divezuz
