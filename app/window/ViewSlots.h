#pragma once
/// Where the views of other parts of the studio go in the main window: one factory per slot that the
/// layouts keep, and the sheets the main view presents while a model property asks for them. The
/// shell fills it once, before the main view is made; a slot nobody filled shows its default.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/telemetry/TelemetryKinds.h"

#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::preview {
class PreviewHub;
}

namespace divezuz::window {

class MainView;

enum class ViewSlot {
    sidebar,            ///< scenes and sources: the first column of the board and marquee layouts
    sidebarScenes,      ///< the rail's Scenes panel
    sidebarSources,     ///< the rail's Sources panel
    destinationList,    ///< `compact` in the marquee's lower strip; none by default
    noticeLine,         ///< above the record toggle; none by default
    recordToggle,       ///< none by default
    goLiveButton,       ///< `wide` in the columns, narrow in the marquee band; none by default
    railGoLive,         ///< the rail's round go-live control
    masterRow,          ///< the compact mixer's first row
    channelRow,         ///< one per mixer source: `source`, `active`
    transformInspector, ///< inside the layer inspector panel; none by default
    canvasEditor,       ///< laid over the stage's picture, made again per `canvas`; none by default
    studioPane,         ///< `role`, `canvas`, `size` (the picture, without the 26-point header)
    transitionBar,      ///< under the studio panes, 44 high
    topBanner,          ///< the forced-update banner at the top edge; none by default
};
constexpr std::size_t viewSlotCount = static_cast<std::size_t>(ViewSlot::topBanner) + 1;

enum class StudioRole { preview, program };

/// What a slot's view is made for; each slot reads the fields its comment names.
struct SlotArgs {
    CanvasID canvas = CanvasID::landscape;
    bool compact = false;
    bool wide = false;
    std::optional<SourceDescriptor> source;
    bool active = false;
    StudioRole role = StudioRole::preview;
    QSize size;
};

/// What every view of the main window may reach: the model, the preview hub and the window state the
/// layouts share (the destination being edited, the checklist popover, the stop-all confirmation).
struct SlotContext {
    qt::QtAppModel& model;
    std::shared_ptr<preview::PreviewHub> hub;
    MainView& view;
    bool forcePreview = false;
};

using SlotFactory =
    std::function<QWidget*(const SlotContext& context, const SlotArgs& args, QWidget* parent)>;

/// A sheet driven by one property: shown while `request` names something, closed when it stops
/// naming it (or names something else, which opens a new sheet).
struct SheetSpec {
    std::string name;
    std::function<std::optional<std::string>(const SlotContext& context)> request;
    std::function<QDialog*(const SlotContext& context, const std::string& key, QWidget* parent)> make;
    /// The user or the platform closed the sheet: clear the property.
    std::function<void(const SlotContext& context)> dismissed;
    /// The usage-statistics name logged each time the sheet is shown.
    std::optional<TelemetryScreen> screen;
};

class ViewSlots {
public:
    /// A second factory for the same slot replaces the first.
    void provide(ViewSlot slot, SlotFactory factory);
    bool has(ViewSlot slot) const;
    /// The registered view, or null when the slot has no factory (the caller shows its default).
    QWidget* make(ViewSlot slot, const SlotContext& context, const SlotArgs& args, QWidget* parent) const;

    void presentSheet(SheetSpec sheet);
    const std::vector<SheetSpec>& sheets() const { return sheets_; }

private:
    std::array<SlotFactory, viewSlotCount> factories_;
    std::vector<SheetSpec> sheets_;
};

} // namespace divezuz::window
