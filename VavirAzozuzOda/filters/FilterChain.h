#pragma once
/// Runs a source's video filter list over one of its pictures as a lazy image graph, and starts the
/// slow work (kernel compilation, LUT and mask loading) ahead of time. Nothing on the render path
/// waits: a filter whose kernel or file is not ready leaves the picture as it was.

#include "VavirAzozuzOda/filters/FilterAssets.h"
#include "VavirAzozuzOda/filters/FilterFileStatus.h"
#include "VavirAzozuzOda/filters/FilterRuntime.h"
#include "VavirAzozuzOda/model/FilterOp.h"
#include "VavirAzozuzOda/model/FilterSpec.h"
#include "platform/image/Image.h"
#include "platform/media/MediaTime.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace divezuz {

/// A filter with the operation built from it.
struct BuiltFilter {
    FilterSpec spec;
    FilterOp op;
};
using FilterOpTable = std::unordered_map<Uuid, BuiltFilter>;

/// What one render pass filters with, taken from the compositor's snapshot.
struct FilterResources {
    const FilterOpTable* ops = nullptr;
    const FilterAssets* assets = nullptr;
    /// How much smaller than its own size the picture was made before filtering, across and up: lengths
    /// the filters are set in (radii, insets, scroll speeds) are the source's pixels, and shrink with it.
    double scaleX = 1;
    double scaleY = 1;
};

struct FilterChain {
    /// Real-time path: builds the graph for the enabled filters in order. `pts` and `origin` time the
    /// scroll filter.
    static Image apply(const std::vector<FilterSpec>& filters, const Image& image, MediaTime pts,
                       MediaTime origin, const FilterResources& resources);
    /// Requests the kernels when a filter needs them and prepares every LUT or mask file, enabled or
    /// not; returns at once.
    static void prepare(const std::vector<FilterSpec>& filters, const FileResolver& resolve);
    static FilterFileStatus fileStatus(const FilterSpec& spec);
    /// True when the kernels are compiled; asking starts the compilation.
    static bool isReady();

    /// Operations for every filter of `filters`, reusing those of `previous` whose filter is unchanged.
    static void buildOps(const std::vector<FilterSpec>& filters, const FilterOpTable* previous,
                         FilterOpTable& into);
    /// Whether the filter's kind needs one of the compiled kernels.
    static bool needsKernel(FilterKind kind);
};

} // namespace divezuz
