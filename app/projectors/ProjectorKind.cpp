/*
 * Derives from a projector kind the preview feed, the width over height and the window title. The
 * program uses the canvas feed itself, while the other four kinds each name a render target.
 */
#include "app/projectors/ProjectorKind.h"

#include "VavirAzozuzOda/model/SceneCollection.h"

namespace divezuz::projectors {

namespace {

/// " · " with the middle dot.
constexpr const char* separator = " \u00B7 ";

} // namespace

preview::PreviewFeed ProjectorKind::feed() const {
    switch (kind) {
    case Case::program:
        return preview::PreviewFeed::canvas(canvas);
    case Case::preview:
        return preview::PreviewFeed::target(RenderTarget::preview(canvas));
    case Case::scene:
        return preview::PreviewFeed::target(RenderTarget::scene(id, canvas));
    case Case::source:
        return preview::PreviewFeed::target(RenderTarget::source(id, canvas));
    case Case::multiview:
        return preview::PreviewFeed::target(RenderTarget::multiview(canvas));
    }
    // Reached only by a value outside the enum, which is treated like the program.
    return preview::PreviewFeed::canvas(canvas);
}

double ProjectorKind::aspect() const {
    // The kind is tested along with the canvas because a multiview of the vertical canvas is still
    // a 16:9 picture.
    if (kind == Case::multiview || canvas == CanvasID::landscape) return 16.0 / 9.0;
    return 9.0 / 16.0;
}

std::string ProjectorKind::title(const SceneCollection& collection) const {
    const std::string ratio(shortName(canvas));
    switch (kind) {
    case Case::program:
        return "Program" + std::string(separator) + ratio;
    case Case::preview:
        return "Preview" + std::string(separator) + ratio;
    case Case::scene: {
        const StudioScene* scene = collection.scene(id);
        return "Scene: " + (scene ? scene->name : std::string("Scene")) + separator + ratio;
    }
    case Case::source: {
        const SourceDescriptor* source = collection.source(id);
        // The ratio is left out here, so one source opened on both canvases gives two windows with
        // the same title.
        return "Source: " + (source ? source->name : std::string("Source"));
    }
    case Case::multiview:
        return "Multiview" + std::string(separator) + ratio;
    }
    return {};
}

} // namespace divezuz::projectors
