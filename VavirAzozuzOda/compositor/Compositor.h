#pragma once
/// The picture engine of the studio: keeps the scenes, sources, canvases and consumers, renders the
/// program scene of each canvas on its own thread locked to the host clock, serves on-screen views
/// from one views thread, and hands finished pixel buffers to frame and view handlers.

#include "VavirAzozuzOda/compositor/CanvasConfig.h"
#include "VavirAzozuzOda/compositor/CompositorState.h"
#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "VavirAzozuzOda/compositor/FrameStatistics.h"
#include "VavirAzozuzOda/compositor/RenderClock.h"
#include "VavirAzozuzOda/compositor/RenderTarget.h"
#include "VavirAzozuzOda/compositor/ViewRenderer.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/image/Bitmap.h"
#include "platform/image/ImageContext.h"
#include "platform/image/PixelBufferPool.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace divezuz {

class CanvasLoop;
class ViewLoop;

class Compositor {
public:
    /// Long side of frames rendered for a canvas that is not on program.
    static constexpr double previewLongSide = 960.0;

    /// Configured (landscape 1920 × 1080 at 60, vertical 1080 × 1920 at 30) but not running. Tests
    /// pass their own clock and the CPU renderer.
    explicit Compositor(std::shared_ptr<RenderClock> clock = RenderClock::host(),
                        ImageContext::Renderer renderer = ImageContext::Renderer::automatic);
    /// Stops the threads and waits for them to leave.
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Lifecycle.
    /// Once: a second call while running changes nothing.
    void start(std::uint64_t originTicks);
    /// Ends the threads after their current pass and waits until they are gone, their thread-locals
    /// (a graphics context among them) torn down: no frame handler runs once it returns. From a frame
    /// or view handler, on one of these threads, it only asks them to end.
    void stop();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Canvases.
    void setCanvas(CanvasID canvas, const CanvasConfig& config);
    std::optional<CanvasConfig> canvas(CanvasID canvas) const;

    // Collection and program.
    /// Replaces the scenes and descriptors and changes the program scene to the active one.
    void setCollection(const SceneCollection& collection,
                       const std::optional<TransitionSpec>& transition = {});
    /// Stores one scene and makes it the program scene.
    void setScene(const StudioScene& scene);
    /// Replaces the loaded stinger videos; a list of an older `version` than the one held is ignored,
    /// however the loading threads hand their lists over.
    void setStingers(StingerTable stingers, std::uint64_t version);
    void setStingers(StingerTable stingers);
    double transitionSeconds() const;
    /// Clamped to 0…2; 0 makes the default a cut, anything above a fade of that length.
    void setTransitionSeconds(double seconds);
    std::optional<TransitionInfo> activeTransition() const;
    bool isTransitioning() const;
    /// A dissolve from `from` to `to` with smoothstep easing; `to` when the dissolve cannot run.
    static Image crossfade(const Image& from, const Image& to, double progress);

    // Sources.
    void setSources(SourceTable sources);
    void setSource(const std::shared_ptr<VideoSource>& source);
    void removeSource(const Uuid& id);
    SourceTable sources() const;
    /// The size an item on `canvas` sees: canvas (or group) size for scene-backed sources, else the
    /// live source's own size; none without either.
    std::optional<Size> nativeSize(const Uuid& id, CanvasID canvas) const;

    // Demand.
    void setProgram(CanvasID canvas, bool on);
    bool isProgram(CanvasID canvas) const;
    void setPreviewDemand(CanvasID canvas, int fps);
    /// Entries with fps 0 or less are dropped.
    void setTargets(const std::map<RenderTarget, TargetDemand>& targets);

    // Consumers; an id registered twice keeps the second handler.
    void addHandler(const std::string& id, FrameHandler handler);
    void removeHandler(const std::string& id);
    void addViewHandler(const std::string& id, ViewHandler handler);
    void removeViewHandler(const std::string& id);

    // Statistics, time and stills.
    CompositorStats stats() const;
    std::uint64_t originTicks() const { return originTicks_.load(std::memory_order_acquire); }
    MediaTime origin() const;
    /// The program picture of a canvas (never a transition); none for an unconfigured canvas.
    std::optional<Bitmap> snapshot(CanvasID canvas, std::optional<MediaTime> at = std::nullopt);
    std::optional<Bitmap> viewSnapshot(const RenderTarget& target, int longSide);
    /// One scene composed with the given sources instead of the live ones; with `cacheThread` (0 to 2),
    /// drawing on from that render thread's kept filter results as a canvas thread does.
    Image composite(const StudioScene& scene, const SourceTable& sources, CanvasID canvas, Size size,
                    const SourceTime& time, const Color& background, int cacheThread = -1) const;

    // What the threads run; open so that tests can drive single passes.
    /// Frame n of a canvas into a pool buffer, handed to every frame handler and counted (unless
    /// `deliver` is false: a warm-up draw); none without a pool.
    PixelBufferRef renderCanvasFrame(CanvasID canvas, int width, int height, int canvasFPS, int rate,
                                     bool onProgram, std::int64_t n, bool deliver = true);
    /// One view frame of `target`, handed to every view handler.
    void renderTarget(const RenderTarget& target, int fps, int longSide);
    /// Output size of a canvas frame that is only previewed: long side at most 960, both sides even.
    static std::pair<int, int> previewSize(int width, int height);
    /// Even sides, the longer one `longSide` (at least 16), each at least 2.
    static std::pair<int, int> viewSize(int longSide, double aspect) {
        return ViewRenderer::viewSize(longSide, aspect);
    }
    /// Pools kept for view sizes: one for each size a view is drawn at now.
    std::size_t viewPoolCount() const { return views_.poolCount(); }

    std::shared_ptr<const CompositorState> state() const;
    RenderClock& clock() const { return *clock_; }

private:
    friend class CanvasLoop;
    friend class ViewLoop;
    friend class ViewRenderer;

    template <typename F> void update(F&& change);
    /// Under the lock: the next state's program moves to `target`, with or without a transition.
    void changeProgram(CompositorState& next, std::uint64_t now, const std::optional<Uuid>& target,
                       const std::optional<TransitionSpec>& transition) REQUIRES(mutex_);
    RenderContext makeContext(const CompositorState& state, CanvasID canvas, Size size,
                              const SourceTime& time, int cacheThread = -1) const;
    SourceTime frameTime(std::int64_t n, int rate) const;
    void runCanvas(CanvasID canvas);
    void runViews();
    void joinThreads();

    std::shared_ptr<RenderClock> clock_;
    mutable Mutex mutex_;
    std::shared_ptr<const CompositorState> state_ GUARDED_BY(mutex_);
    // Pools live beside the snapshot: render passes replace them as sizes change.
    std::map<CanvasID, std::shared_ptr<PixelBufferPool>> pools_ GUARDED_BY(mutex_);
    std::map<CanvasID, std::shared_ptr<PixelBufferPool>> previewPools_ GUARDED_BY(mutex_);

    FrameStatistics statistics_;
    ViewRenderer views_;
    // Made in the constructor; each is used by its own canvas's render thread only.
    std::map<CanvasID, std::unique_ptr<ImageContext>> contexts_;
    bool bakeFilters_ = false;
    std::uint64_t filterListener_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> originTicks_{0};
    /// Held while threads are started or joined: a stop and the destructor may both wait for them.
    Mutex threadsLock_;
    std::vector<std::thread> threads_ GUARDED_BY(threadsLock_);
};

} // namespace divezuz
