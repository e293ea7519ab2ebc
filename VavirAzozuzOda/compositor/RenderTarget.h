#pragma once
/// What an on-screen view asks the compositor to draw, and how often and how large it wants it.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/foundation/Uuid.h"

#include <compare>

namespace divezuz {

struct RenderTarget {
    enum class Kind {
        preview,   ///< the preview scene (program scene when there is none) on the canvas
        scene,     ///< one scene
        source,    ///< one source as an item would see it (filtered, uncropped)
        multiview, ///< the grid of preview, program and scenes
    };

    Kind kind = Kind::preview;
    /// The scene or source; unused for preview and multiview.
    Uuid id;
    CanvasID canvas = CanvasID::landscape;

    static RenderTarget preview(CanvasID canvas) { return {Kind::preview, Uuid(), canvas}; }
    static RenderTarget scene(const Uuid& id, CanvasID canvas) { return {Kind::scene, id, canvas}; }
    static RenderTarget source(const Uuid& id, CanvasID canvas) { return {Kind::source, id, canvas}; }
    static RenderTarget multiview(CanvasID canvas) { return {Kind::multiview, Uuid(), canvas}; }

    friend bool operator==(const RenderTarget& a, const RenderTarget& b) {
        return a.kind == b.kind && a.canvas == b.canvas && (!a.hasID() || a.id == b.id);
    }
    friend bool operator<(const RenderTarget& a, const RenderTarget& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.hasID() && a.id != b.id) return a.id < b.id;
        return a.canvas < b.canvas;
    }

private:
    bool hasID() const { return kind == Kind::scene || kind == Kind::source; }
};

struct TargetDemand {
    /// 0 or less: not wanted.
    int fps = 0;
    /// Pixels of the longer side of the delivered picture.
    int longSide = 0;
    friend bool operator==(const TargetDemand&, const TargetDemand&) = default;
};

} // namespace divezuz
