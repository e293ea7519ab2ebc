#pragma once
/// What a projector window shows: the program or the preview of a canvas, one scene or one source on
/// a canvas, or the multiview of a canvas; with the feed, the shape and the title that follow from it.

#include "app/preview/PreviewFeed.h"

#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/foundation/Uuid.h"

#include <string>

namespace divezuz {
struct SceneCollection;
}

namespace divezuz::projectors {

struct ProjectorKind {
    enum class Case { program, preview, scene, source, multiview };

    Case kind = Case::program;
    /// The scene or source; unused for the other cases.
    Uuid id;
    CanvasID canvas = CanvasID::landscape;

    static ProjectorKind program(CanvasID canvas) { return {Case::program, Uuid(), canvas}; }
    static ProjectorKind preview(CanvasID canvas) { return {Case::preview, Uuid(), canvas}; }
    static ProjectorKind scene(const Uuid& id, CanvasID canvas) { return {Case::scene, id, canvas}; }
    static ProjectorKind source(const Uuid& id, CanvasID canvas) { return {Case::source, id, canvas}; }
    static ProjectorKind multiview(CanvasID canvas) { return {Case::multiview, Uuid(), canvas}; }

    preview::PreviewFeed feed() const;
    /// Width over height: the canvas's shape, the multiview always 16/9.
    double aspect() const;
    /// "Program · 16:9", "Scene: Interview · 9:16", "Source: Cam"; a scene or source the collection no
    /// longer has is named "Scene" or "Source" ("Scene: Scene · 9:16").
    std::string title(const SceneCollection& collection) const;

    friend bool operator==(const ProjectorKind& a, const ProjectorKind& b) {
        const bool hasID = a.kind == Case::scene || a.kind == Case::source;
        return a.kind == b.kind && a.canvas == b.canvas && (!hasID || a.id == b.id);
    }
};

} // namespace divezuz::projectors
