#pragma once
/// What a layer row of the sidebar shows and offers, decided without a window: the layers in list
/// order, the kind symbol and its warning, the unavailability text, badges, the eye and its texts, and
/// the row's context menu.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneItem.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/model/StudioScene.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {
class VideoSource;
}

namespace divezuz::sidebar {

/// A layer as the list holds it: top-most first, a group's own layers beneath it, top-most first.
struct ListedLayer {
    SceneItem item;
    bool isGroup = false;
    std::vector<SceneItem> children;
};
std::vector<ListedLayer> listedLayers(const StudioScene* editing,
                                      const std::function<bool(const Uuid&)>& isGroup,
                                      const std::function<std::vector<SceneItem>(const Uuid&)>& children);

/// Whether the engine's live source gives a picture: it exists and has not stopped with an error (a
/// capture that ended, a page that failed to load or was stopped, a file that can't be shown).
bool showsLiveVideo(const std::shared_ptr<VideoSource>& video);
/// Whether the desktop stopped sharing what a display or window source showed (its indicator, the
/// window closed, the portal gone): the source waits for the user to choose again.
bool sharingEnded(const std::shared_ptr<VideoSource>& video);
inline constexpr std::string_view sharingEndedText = "Sharing ended: choose again";
/// A source with a picture of its own whose live source is missing (or stopped with an error).
bool lacksVideo(const SourceDescriptor* source, bool hasLiveVideo);
/// What a source that lacks video says; `camera` matters only for cameras.
std::string_view unavailabilityText(SourceKind kind, CaptureAuthorization camera);
int enabledFilterCount(const SourceDescriptor& source);
/// "1 filter", "2 filters".
std::string filterHelp(int count);
/// "Shown in landscape. Click to hide it there." / "Hidden in portrait. Click to show it."
std::string eyeHelp(bool visible, CanvasID canvas);
/// "Shown in Landscape" / "Hidden in Portrait".
std::string eyeAccessible(bool visible, CanvasID canvas);

/// What the row's model reads come to.
struct RowFacts {
    const SceneItem* item = nullptr;
    /// None when the layer's source no longer exists.
    const SourceDescriptor* source = nullptr;
    CanvasID orientation = CanvasID::landscape;
    bool hasLiveVideo = false;
    CaptureAuthorization camera = CaptureAuthorization::authorized;
    /// The companion camera's status line, for its sources.
    std::optional<std::string> phoneStatus;
    bool isGroup = false;
    bool phoneStatusWarn = false;
    /// Why the source shows nothing, or a filter of it has no effect (`sourceProblem`).
    std::optional<std::string> problem = std::nullopt;
    /// The desktop stopped sharing what this display or window source showed (Wayland).
    bool sharingEnded = false;
};

struct SourceRowLook {
    Uuid item;
    Uuid sourceID;
    bool absent = false;
    std::string symbol;
    bool warn = false;
    std::string name;
    /// The status line under the name; the phone's is warning coloured unless it is connected.
    std::optional<std::string> status;
    bool statusWarn = false;
    bool locked = false;
    /// Shown when at least one filter is on.
    int filters = 0;
    std::string filterHelp;
    bool visible = true;
    std::string eyeSymbol;
    std::string eyeHelp;
    std::string eyeAccessible;
    bool isGroup = false;
    friend bool operator==(const SourceRowLook&, const SourceRowLook&) = default;
};
SourceRowLook sourceRowLook(const RowFacts& facts);

enum class LayerMenuEntry {
    properties,
    filters,
    rename,
    divider,
    bringForward,
    sendBackward,
    bringToFront,
    sendToBack,
    group,
    ungroup,
    lock,
    duplicate,
    chooseAgain,
    projector,
    remove,
};
struct LayerMenuItem {
    LayerMenuEntry entry;
    std::string_view title;
    friend bool operator==(const LayerMenuItem&, const LayerMenuItem&) = default;
};
struct LayerMenuFacts {
    bool sourceExists = true;
    SourceKind kind = SourceKind::testPattern;
    bool locked = false;
    bool isGroup = false;
    bool canGroupSelection = false;
    bool inSelection = false;
};
/// Empty for a layer whose source is gone.
std::vector<LayerMenuItem> layerMenu(const LayerMenuFacts& facts);

} // namespace divezuz::sidebar
