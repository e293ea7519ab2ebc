/*
 * Connects the sidebar's hooks to the dialogs and their results back to the sidebar. Most hooks
 * return a new dialog without opening it, and its callbacks call the sidebar when the user has
 * chosen. Screen picks take a longer way: a controller owned by the sidebar receives the answer
 * and passes it to addScreenSource, or shows an alert on failure. Choosing again goes to the
 * shared controller instead, so the two kinds of request never mix their state.
 */
#include "app/pickers/SidebarPickers.h"

#include "app/model/AppModel.h"
#include "app/pickers/AppAudioPickerSheet.h"
#include "app/pickers/BrowserSourceSheet.h"
#include "app/pickers/DevicePickerSheet.h"
#include "app/pickers/ScreenPickerController.h"
#include "app/pickers/ScreenPickerRules.h"
#include "app/qt/QtAppModel.h"
#include "app/sidebar/SidebarView.h"

#include "platform/pipewire/PipeWireConnection.h"

#include <QTimer>

#include <chrono>
#include <unistd.h>

namespace divezuz::pickers {

using sidebar::SidebarView;

namespace {

/// The sound server's playing streams now. A connection made just now is given a moment to mirror
/// the registry; a server that is not running lists nothing.
std::vector<AppAudioEntry> runningApps(PipeWireConnection& server, bool scriptedRun) {
    // Blocks the caller for at most half a second. The result is dropped because the lists are
    // read as they stand either way.
    if (!server.status()) (void)server.waitConnected(std::chrono::milliseconds(500));
    return appAudioEntries(server.nodes(), server.clients(), static_cast<int>(::getpid()), scriptedRun);
}

} // namespace

ScreenPickerController& sidebarScreenPicker(SidebarView& sidebar) {
    // The controller is stored as a direct child of the sidebar: later calls find it here, and it
    // is deleted with the sidebar, so the sidebar reference in its handlers lasts as long as they
    // do.
    auto* controller = sidebar.findChild<ScreenPickerController*>(QString(), Qt::FindDirectChildrenOnly);
    if (controller) return *controller;
    controller = new ScreenPickerController(&sidebar);
    controller->setOnPicked([&sidebar](const ScreenCaptureTarget& target, SourceKind kind) {
        sidebar.addScreenSource(target, kind);
    });
    controller->setOnError([&sidebar](const std::string& description) {
        sidebar.model().model().setAlertMessage(screenPickerFailed(description));
    });
    return *controller;
}

void installPickers(sidebar::SidebarHooks& hooks, PickerViews views) {
    hooks.devicePicker = [views](SidebarView& sidebar, QWidget* parent) -> QDialog* {
        const auto& request = sidebar.devicePicker();
        // No pending request means no sheet.
        if (!request) return nullptr;
        // Copied, because the callback below runs later, when the sidebar's request may have
        // changed.
        const SourceKind kind = request->kind;
        return new DevicePickerSheet(
            sidebar.model().model(), kind, request->devices,
            [&sidebar, kind](const std::optional<CaptureDeviceInfo>& device) {
                sidebar.addDevice(kind, device);
            },
            [&sidebar] { sidebar.findPhone(); }, views, parent);
    };
    hooks.appAudioPicker = [server = views.soundServer](SidebarView& sidebar, QWidget* parent) -> QDialog* {
        AppModel& model = sidebar.model().model();
        const bool scripted = model.launch().isScriptedRun();
        return new AppAudioPickerSheet(
            [server, scripted] {
                // Resolved each time the streams are listed, not when the hooks are installed: a
                // server given in the views wins, and the shared connection is asked for only when
                // needed.
                auto connection = server ? server : PipeWireConnection::shared();
                return runningApps(*connection, scripted);
            },
            [&sidebar](const std::optional<AppAudioEntry>& app) {
                // An empty choice is passed on as such; otherwise only the binary and the name of
                // the entry are kept.
                if (!app) {
                    sidebar.addAppAudio(std::nullopt);
                    return;
                }
                sidebar.addAppAudio(SidebarView::App{app->binary, app->name});
            },
            parent);
    };
    hooks.browserSheet = [](SidebarView& sidebar, QWidget* parent) -> QDialog* {
        return new BrowserSourceSheet(sidebar.model().model(), parent);
    };
    hooks.screenPicker = [](SidebarView& sidebar, QWidget* parent) -> QDialog* {
        // makePicker rather than present, as the dialog is handed back unopened. When there is
        // none, the zero timer lets this hook return before the sidebar's state changes, and is
        // dropped if the sidebar goes first.
        QDialog* picker = sidebarScreenPicker(sidebar).makePicker(parent);
        // The desktop's own picker, or one that cannot start, leaves nothing of ours open: the sidebar
        // stops asking for it, and the answer comes to the controller all the same.
        if (!picker) QTimer::singleShot(0, &sidebar, [&sidebar] { sidebar.setScreenPickerShown(false); });
        return picker;
    };
    hooks.chooseAgain = [](SidebarView& sidebar, const Uuid& source) {
        ScreenPickerController::shared().chooseAgain(source, sidebar.model().model(), &sidebar);
    };
}

} // namespace divezuz::pickers
