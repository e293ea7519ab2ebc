#pragma once
/// One running studio: the main queue on Qt's loop, the model, the appearance, the windows, the menu
/// bar, the status-area icon and the quit road, made in that order and ended through the quit
/// coordinator.

#include "app/model/LaunchOptions.h"
#include "app/model/UpdateController.h"
#include "app/prompts/PromptServices.h"
#include "app/shell/StudioActions.h"
#include "app/shell/StudioWindows.h"
#include "app/window/ViewSlots.h"

#include "platform/image/ImageContext.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>

namespace divezuz {
class AppModel;
class V4L2Io;
class RenderClock;
class RecordingRemuxes;
struct ModelCompanions;
class UserDefaults;
namespace kit {
class Appearance;
class DesktopPortal;
} // namespace kit
namespace qt {
class QtAppModel;
class QtMainQueue;
} // namespace qt
namespace window {
class MainToolbar;
class MainView;
class MainWindow;
} // namespace window
namespace preview {
class PreviewHub;
}
namespace hotkeys {
class GlobalHotkeyCenter;
}
namespace settings {
class SettingsWindow;
}
} // namespace divezuz

namespace divezuz::shell {

class MenuBarLabel;
class QuitCoordinator;
class StudioMenus;

class Studio : public QObject {
    Q_OBJECT
public:
    struct Options {
        LaunchOptions launch;
        /// Replaces the data folder the launch options choose (tests).
        std::optional<std::filesystem::path> dataFolder;
        ImageContext::Renderer renderer = ImageContext::Renderer::automatic;
        /// Asks "You are live"; the real alert when empty.
        std::function<bool(bool recording)> confirmWhileLive;
        /// Fills main-window slots after the studio's own views (tests).
        std::function<void(window::ViewSlots&)> views;
        /// Replaces the computer's cameras (tests).
        std::shared_ptr<V4L2Io> cameras;
        /// Paces the canvases in place of the host clock (tests: a canvas that wakes late).
        std::shared_ptr<RenderClock> renderClock;
        /// Replaces the bundle.json beside the program (tests).
        std::optional<std::filesystem::path> bundleFile;
        /// The HTTPS client of the update checks (tests pin their loopback server).
        std::optional<HttpClient> updateClient;
        /// Whether a status-area icon can be shown; the desktop's answer when empty (tests).
        std::function<bool()> hasTray;
        /// Shows a desktop notification; false when no notification service took it. The session
        /// bus's service when empty (tests).
        std::function<bool(const QString& text)> notify;
    };

    explicit Studio(Options options);
    ~Studio() override;

    /// Opens the main window and shows the status-area icon.
    void show();
    /// The status-area icon's panel, as a popup under the pointer.
    void showMenuBarPopup();
    /// A later start of the program handed over its arguments: the window comes back to the front
    /// and a settings route is followed.
    void followLaunch(const QStringList& arguments);

    AppModel& model();
    qt::QtAppModel& qtModel() { return *qtModel_; }
    StudioActions& actions() { return actions_; }
    StudioWindows& windows() { return windows_; }
    StudioMenus& menus() { return *menus_; }
    QuitCoordinator& quit() { return *quit_; }
    window::MainWindow& mainWindow() { return *main_; }
    window::MainView& mainView() { return *mainView_; }
    window::MainToolbar& toolbar() { return *toolbar_; }
    preview::PreviewHub& previewHub() { return *hub_; }
    const std::shared_ptr<preview::PreviewHub>& previewHubPtr() const { return hub_; }
    kit::Appearance& appearance() { return *appearance_; }
    MenuBarLabel& menuBarLabel() { return *label_; }
    hotkeys::GlobalHotkeyCenter& hotkeys() { return *hotkeys_; }
    ModelCompanions& companions() { return *companions_; }
    UserDefaults& defaults() { return *defaults_; }
    /// Opens the settings window (one at a time) and brings it forward.
    settings::SettingsWindow& openSettings();
    /// The open settings window, if any.
    settings::SettingsWindow* settingsWindow() const;

    /// The "You are live" alert over `parent`; true for "Stop and Quit".
    static bool confirmQuitWhileLive(QWidget* parent, bool recording);

    enum class CloseWhileLive { keepStreaming, stopAndQuit, cancel };
    /// The alert a close of the main window while live shows where nothing can show where the studio
    /// went: keep streaming in the background, stop and quit, or cancel.
    static CloseWhileLive askCloseWhileLive(QWidget* parent, bool recording);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    /// The quit road has finished: documents saved, model shut down.
    void finished();

private:
    void checkLastWindow();
    /// A close of the main window while live: true when the window may go. Where the status-area icon
    /// or a notification (sent once, at the first close) shows where the studio went, it goes; where
    /// nothing can, the user is asked first.
    bool closeWhileLive();
    /// Where nothing else shows it: the terminal that started the studio, and the log, once.
    void sayStillLiveOnTerminal(const QString& text);
    /// What the prompts over the main window use.
    prompts::PromptServices promptServices();
    /// What a finished update check says to the user.
    void showUpdateCheck(const UpdateController::CheckResult& result);

    Options options_;
    std::unique_ptr<qt::QtMainQueue> queue_;
    std::shared_ptr<hotkeys::GlobalHotkeyCenter> hotkeys_;
    std::shared_ptr<AppModel> model_;
    /// Usage statistics, rating record, update checks; they outlive nothing but the model.
    std::unique_ptr<ModelCompanions> companions_;
    std::optional<std::string> installedVersion_;
    std::unique_ptr<qt::QtAppModel> qtModel_;
    std::shared_ptr<UserDefaults> defaults_;
    std::unique_ptr<UserDefaults> viewDefaults_;
    std::shared_ptr<preview::PreviewHub> hub_;
    window::ViewSlots slots_;
    window::MainView* mainView_ = nullptr;
    window::MainToolbar* toolbar_ = nullptr;
    kit::DesktopPortal* portal_ = nullptr;
    kit::Appearance* appearance_ = nullptr;
    StudioActions actions_;
    StudioWindows windows_;
    std::unique_ptr<window::MainWindow> main_;
    StudioMenus* menus_ = nullptr;
    std::unique_ptr<RecordingRemuxes> remuxes_;
    QuitCoordinator* quit_ = nullptr;
    MenuBarLabel* label_ = nullptr;
    QPointer<QWidget> settings_;
    QPointer<QWidget> popup_;
    bool stillLiveNoted_ = false;
    bool stillLiveNotified_ = false;
    bool stillLiveSaid_ = false;
};

} // namespace divezuz::shell
