#pragma once
/// What the compositor's operations change, kept as immutable snapshots: an operation builds the
/// next state and swaps it in under the lock, a render pass takes a reference and works without it.
/// The document tables are shared between snapshots, so neither side ever copies the collection.

#include "VavirAzozuzOda/compositor/CanvasConfig.h"
#include "VavirAzozuzOda/compositor/FilterResultCache.h"
#include "VavirAzozuzOda/compositor/RenderTarget.h"
#include "VavirAzozuzOda/compositor/SourceTime.h"
#include "VavirAzozuzOda/compositor/StingerPlayer.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"
#include "VavirAzozuzOda/filters/FilterAssets.h"
#include "VavirAzozuzOda/filters/FilterChain.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/ScenePath.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/model/StudioScene.h"
#include "VavirAzozuzOda/model/TransitionKind.h"
#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "VavirAzozuzOda/model/TransitionTiming.h"
#include "platform/image/Color.h"
#include "platform/image/PixelBuffer.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace divezuz {

using SceneTable = std::unordered_map<Uuid, StudioScene>;
using DescriptorTable = std::unordered_map<Uuid, SourceDescriptor>;
using SourceTable = std::unordered_map<Uuid, std::shared_ptr<VideoSource>>;

/// Every frame of both canvases: (canvas, buffer, presentation time, frame index). Called on the
/// canvas's render thread with no compositor lock held.
using FrameHandler = std::function<void(CanvasID, const PixelBufferRef&, MediaTime, std::int64_t)>;
/// Every view frame: (target, buffer, time), on the views thread with no lock held.
using ViewHandler = std::function<void(const RenderTarget&, const PixelBufferRef&, MediaTime)>;
using FrameHandlerTable = std::map<std::string, FrameHandler>;
using ViewHandlerTable = std::map<std::string, ViewHandler>;

/// Loaded stinger videos by the stinger file's path.
using StingerTable = std::map<std::string, std::shared_ptr<StingerPlayer>>;

/// The program change being shown.
struct ActiveTransition {
    Uuid from;
    Uuid to;
    TransitionSpec spec;
    TransitionTiming timing;
    /// The playing stinger video of a stinger transition.
    std::shared_ptr<StingerPlayer> stinger;
    /// The luma wipe's mask for each canvas, made when the transition started.
    std::map<CanvasID, Image> lumaMasks;
};

/// The public view of the current transition.
struct TransitionInfo {
    double start = 0;
    double duration = 0;
    TransitionKind kind = TransitionKind::cut;
    std::optional<std::string> stingerPath;
    std::optional<double> cutPoint;
    friend bool operator==(const TransitionInfo&, const TransitionInfo&) = default;
};

struct CompositorState {
    std::shared_ptr<const SceneTable> scenes = std::make_shared<SceneTable>();
    /// Ordinary (non-group) scenes in collection order; the multiview shows them so.
    std::vector<Uuid> sceneOrder;
    std::optional<Uuid> programID;
    std::optional<Uuid> previewID;
    std::shared_ptr<const DescriptorTable> descriptors = std::make_shared<DescriptorTable>();
    std::shared_ptr<const SourceTable> sources = std::make_shared<SourceTable>();
    std::map<CanvasID, CanvasConfig> canvases;
    std::shared_ptr<const FrameHandlerTable> handlers = std::make_shared<FrameHandlerTable>();
    std::shared_ptr<const ViewHandlerTable> viewHandlers = std::make_shared<ViewHandlerTable>();
    /// Under the items of a top-level scene; no operation changes it.
    Color background = Color::black();
    /// Canvases that are live (streamed or recorded): full rate and size.
    std::set<CanvasID> program;
    std::map<CanvasID, int> previewFPS;
    std::map<RenderTarget, TargetDemand> targets;
    std::optional<ActiveTransition> transition;
    TransitionSpec defaultTransition = TransitionSpec::fade(300);
    std::shared_ptr<const StingerTable> stingers = std::make_shared<StingerTable>();
    std::uint64_t stingersVersion = 0;
    /// The operation of every filter of the descriptors, built when the collection is taken.
    std::shared_ptr<const FilterOpTable> filterOps = std::make_shared<FilterOpTable>();
    /// The newest files and baked LUTs of the filter runtime.
    std::shared_ptr<const FilterAssets> filterAssets = std::make_shared<FilterAssets>();
    /// One slot per descriptor id.
    std::shared_ptr<const FilterResultCache::Slots> filterCache =
        std::make_shared<FilterResultCache::Slots>();
};

/// What one composition pass works on; made from a state snapshot, used without any lock.
struct RenderContext {
    std::shared_ptr<const SceneTable> scenes;
    std::shared_ptr<const DescriptorTable> descriptors;
    std::shared_ptr<const SourceTable> sources;
    std::shared_ptr<const FilterOpTable> filterOps;
    std::shared_ptr<const FilterAssets> filterAssets;
    std::shared_ptr<const FilterResultCache::Slots> filterCache;
    /// The render thread's entry in the filter result cache; -1 caches nothing.
    int cacheThread = -1;
    /// Whether filtered stills may be baked (into textures on the GPU, bitmaps on the CPU renderer).
    bool bakeFilters = false;
    CanvasID canvas = CanvasID::landscape;
    /// Always the full canvas size, also for reduced preview output.
    Size size;
    SourceTime time;
    /// The scenes from the top scene down to the one being drawn.
    ScenePath path;
};

} // namespace divezuz
