#pragma once
/// Combines the outgoing and the incoming scene of a canvas while a transition runs: a pure
/// function building a small lazy image graph per transition kind.

#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Image.h"

#include <optional>

namespace divezuz {

struct TransitionRenderer {
    /// Real-time path. `progress` is linear (0…1); `lumaMask` is the wipe's grid picture
    /// (LumaMasks::mask for the transition and canvas), `stingerFrame` the stinger video's current frame.
    /// `opaqueScenes` says both scenes cover the canvas opaquely (drawn over an opaque background): a
    /// wipe then leaves out the scene beneath where the one on top covers it whole.
    static Image render(const TransitionSpec& spec, const Image& from, const Image& to, double progress,
                        Size size, const std::optional<Image>& stingerFrame, bool showsTarget,
                        const std::optional<Image>& lumaMask = std::nullopt, bool opaqueScenes = false);
};

} // namespace divezuz
