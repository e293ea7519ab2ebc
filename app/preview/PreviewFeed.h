#pragma once
/// What a preview view shows: a canvas's program output, or a view target the compositor renders only
/// while someone looks at it.

#include "VavirAzozuzOda/compositor/RenderTarget.h"
#include "VavirAzozuzOda/model/CanvasID.h"

#include <variant>

namespace divezuz::preview {

struct PreviewFeed {
    std::variant<CanvasID, RenderTarget> value;

    static PreviewFeed canvas(CanvasID canvas) { return {canvas}; }
    static PreviewFeed target(RenderTarget target) { return {target}; }

    bool isCanvas() const { return std::holds_alternative<CanvasID>(value); }
    friend bool operator==(const PreviewFeed&, const PreviewFeed&) = default;
};

} // namespace divezuz::preview
