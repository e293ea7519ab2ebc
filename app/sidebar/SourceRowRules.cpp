#include "app/sidebar/SourceRowRules.h"

#include "app/live/LiveRules.h"

#include "VavirAzozuzOda/model/SourceKindNames.h"
#include "VavirAzozuzOda/sources/ScreenSource.h"
#include "VavirAzozuzOda/sources/SourceProblemReporter.h"

#include <algorithm>

namespace divezuz::sidebar {

std::vector<ListedLayer> listedLayers(const StudioScene* editing,
                                      const std::function<bool(const Uuid&)>& isGroup,
                                      const std::function<std::vector<SceneItem>(const Uuid&)>& children) {
    std::vector<ListedLayer> layers;
    if (!editing) return layers;
    layers.reserve(editing->items.size());
    // Stored bottom first; the list reads top-most first.
    for (auto it = editing->items.rbegin(); it != editing->items.rend(); ++it) {
        ListedLayer layer;
        layer.item = *it;
        layer.isGroup = isGroup(it->id);
        if (layer.isGroup) layer.children = children(it->id);
        layers.push_back(std::move(layer));
    }
    return layers;
}

bool showsLiveVideo(const std::shared_ptr<VideoSource>& video) {
    if (!video) return false;
    if (auto screen = std::dynamic_pointer_cast<ScreenSource>(video)) {
        return screen->isCapturing() || !screen->lastError();
    }
    const auto* reporter = dynamic_cast<const SourceProblemReporter*>(video.get());
    return !reporter || !reporter->problem();
}

bool sharingEnded(const std::shared_ptr<VideoSource>& video) {
    auto screen = std::dynamic_pointer_cast<ScreenSource>(video);
    return screen && screen->target().portal && !screen->isCapturing() && screen->lastError();
}

bool lacksVideo(const SourceDescriptor* source, bool hasLiveVideo) {
    return source && !isGlobalAudio(source->kind) && !isSceneBacked(source->kind) && !hasLiveVideo;
}

std::string_view unavailabilityText(SourceKind kind, CaptureAuthorization camera) {
    switch (kind) {
    case SourceKind::screen:
    case SourceKind::window:
    case SourceKind::application:
        return "Choose again to reconnect";
    case SourceKind::camera:
        return camera == CaptureAuthorization::authorized ? "Camera unavailable" : "Camera access needed";
    case SourceKind::browser:
        return "Web page unavailable";
    default:
        return "Unavailable";
    }
}

int enabledFilterCount(const SourceDescriptor& source) {
    if (!source.filters) return 0;
    return static_cast<int>(std::count_if(source.filters->begin(), source.filters->end(),
                                          [](const FilterSpec& f) { return f.enabled; }));
}

std::string filterHelp(int count) {
    return std::to_string(count) + " filter" + (count == 1 ? "" : "s");
}

std::string eyeHelp(bool visible, CanvasID canvas) {
    std::string where(live::orientationLower(canvas));
    return visible ? "Shown in " + where + ". Click to hide it there."
                   : "Hidden in " + where + ". Click to show it.";
}

std::string eyeAccessible(bool visible, CanvasID canvas) {
    return std::string(visible ? "Shown in " : "Hidden in ") + std::string(live::orientationWord(canvas));
}

SourceRowLook sourceRowLook(const RowFacts& facts) {
    SourceRowLook look;
    const SceneItem& item = *facts.item;
    look.item = item.id;
    look.sourceID = item.sourceID;
    look.locked = item.locked;
    look.isGroup = facts.isGroup;
    look.visible = item.layout(facts.orientation).visible;
    look.eyeSymbol = look.visible ? "eye" : "eye.slash";
    look.eyeHelp = eyeHelp(look.visible, facts.orientation);
    look.eyeAccessible = eyeAccessible(look.visible, facts.orientation);
    const SourceDescriptor* source = facts.source;
    if (!source) {
        look.absent = true;
        look.symbol = "questionmark.square";
        look.name = "Source";
        return look;
    }
    look.symbol = std::string(symbolName(source->kind));
    look.name = source->name;
    look.warn = lacksVideo(source, facts.hasLiveVideo);
    if (source->kind == SourceKind::zaduda) {
        look.status = facts.phoneStatus;
        look.statusWarn = facts.phoneStatus && facts.phoneStatusWarn;
    } else if (facts.problem) {
        // The reason itself says more than that the source is unavailable, and what to do.
        look.status = facts.problem;
        look.statusWarn = true;
    } else if (look.warn) {
        look.status = facts.sharingEnded ? std::string(sharingEndedText)
                                         : std::string(unavailabilityText(source->kind, facts.camera));
        look.statusWarn = true;
    }
    look.filters = enabledFilterCount(*source);
    if (look.filters > 0) look.filterHelp = filterHelp(look.filters);
    return look;
}

std::vector<LayerMenuItem> layerMenu(const LayerMenuFacts& facts) {
    std::vector<LayerMenuItem> items;
    if (!facts.sourceExists) return items;
    items = {
        {LayerMenuEntry::properties, "Properties…"},
        {LayerMenuEntry::filters, "Filters…"},
        {LayerMenuEntry::rename, "Rename"},
        {LayerMenuEntry::divider, ""},
        {LayerMenuEntry::bringForward, "Bring Forward"},
        {LayerMenuEntry::sendBackward, "Send Backward"},
        {LayerMenuEntry::bringToFront, "Bring to Front"},
        {LayerMenuEntry::sendToBack, "Send to Back"},
        {LayerMenuEntry::divider, ""},
    };
    if (facts.canGroupSelection && facts.inSelection) {
        items.push_back({LayerMenuEntry::group, "Group Selected Layers"});
    }
    if (facts.isGroup) items.push_back({LayerMenuEntry::ungroup, "Ungroup"});
    items.push_back({LayerMenuEntry::lock, facts.locked ? "Unlock" : "Lock"});
    items.push_back({LayerMenuEntry::duplicate, "Duplicate"});
    if (facts.kind == SourceKind::screen || facts.kind == SourceKind::window ||
        facts.kind == SourceKind::application) {
        items.push_back({LayerMenuEntry::chooseAgain, "Choose Again…"});
    }
    items.push_back({LayerMenuEntry::projector, "Open Source Projector"});
    items.push_back({LayerMenuEntry::divider, ""});
    items.push_back({LayerMenuEntry::remove, "Remove"});
    return items;
}

} // namespace divezuz::sidebar
