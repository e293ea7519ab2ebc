#pragma once
/// What the sidebar takes from the rest of the studio: permission answers, file panels, and the views
/// of other parts (projector submenus, the companion phone's status line, the picker sheets) that the
/// shell registers. Whatever nobody registered stays empty: an empty submenu, no sheet.

#include "app/sidebar/PermissionProvider.h"

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SourceKind.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "platform/foundation/Uuid.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QMenu;
class QWidget;

namespace divezuz::sidebar {

class SidebarView;

/// A projector a submenu offers: of a scene or of a source, on one canvas.
struct ProjectorRequest {
    enum class Kind { scene, source };
    Kind kind = Kind::scene;
    Uuid id;
    CanvasID canvas = CanvasID::landscape;
};

/// The companion camera's status line: warning coloured unless the phone is connected.
struct PhoneStatus {
    std::string text;
    bool warn = true;
};

/// A sheet the sidebar shows while its state asks for it; closing it clears the state.
using SidebarSheet = std::function<QDialog*(SidebarView& sidebar, QWidget* parent)>;

struct SidebarHooks {
    std::shared_ptr<PermissionProvider> permissions;
    /// One image or media file (`kind` image or mediaFile); none when the user cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, SourceKind kind)> chooseFile;
    /// One folder, or several images; empty when the user cancelled.
    std::function<std::vector<std::filesystem::path>(QWidget* parent)> chooseSlideshow;
    /// The cameras or microphones the device picker offers.
    std::function<std::vector<CaptureDeviceInfo>(SourceKind kind)> devices;
    /// Fills the "Open … Projector" submenu.
    std::function<void(QMenu& submenu, const ProjectorRequest& request)> projectorItems;
    /// The companion camera's status line for one of its sources; read again every second.
    std::function<std::optional<PhoneStatus>(const Uuid& source)> phoneStatus;
    SidebarSheet devicePicker;
    SidebarSheet appAudioPicker;
    SidebarSheet browserSheet;
    SidebarSheet zadudaPicker;
    SidebarSheet screenPicker;
    /// "Choose Again…" on a display, window or application layer.
    std::function<void(SidebarView& sidebar, const Uuid& source)> chooseAgain;
};

} // namespace divezuz::sidebar
