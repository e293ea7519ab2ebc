#include "app/shell/Studio.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "app/accounts/AccountsSettings.h"
#include "app/chat/ChatWindow.h"
#include "app/documents/DocumentPanels.h"
#include "app/hotkeys/GlobalHotkeyCenter.h"
#include "app/hotkeys/ModelHotkeyHost.h"
#include "app/kit/AlertText.h"
#include "app/kit/Appearance.h"
#include "app/kit/DesktopPortal.h"
#include "app/kit/FilePanel.h"
#include "app/kit/Theme.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/model/AppModel.h"
#include "app/model/HttpUploadSpeedTester.h"
#include "app/model/ModelCompanions.h"
#include "app/model/RecordingRemuxes.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorMenuItems.h"
#include "app/prompts/PromptViews.h"
#include "app/qt/QtAppModel.h"
#include "app/qt/QtMainQueue.h"
#include "app/settings/SettingsTabs.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/DiagnosticsAction.h"
#include "app/shell/KeyboardContextMenu.h"
#include "app/shell/LayerMenuCommands.h"
#include "app/shell/MenuBarLabel.h"
#include "app/shell/MenuRules.h"
#include "app/shell/MenuShortcutTitles.h"
#include "app/shell/ModelPreviewBridge.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/RemuxAction.h"
#include "app/shell/StillLiveNotice.h"
#include "app/shell/StudioMenus.h"
#include "app/shell/StudioViews.h"
#include "app/stats/StatsView.h"
#include "app/system/LogindPowerActivity.h"
#include "app/system/NetworkPathWatcher.h"
#include "app/system/PipeWireMonitorOutputs.h"
#include "app/system/ThermalWatch.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowPlacement.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/XdgDirs.h"
#include "platform/web/LazyPageViewFactory.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

namespace divezuz::shell {

Studio::Studio(Options options) : options_(std::move(options)) {
    queue_ = std::make_unique<qt::QtMainQueue>();
    AppModelOptions modelOptions;
    modelOptions.launch = options_.launch;
    modelOptions.dataFolder = options_.dataFolder;
    modelOptions.renderer = options_.renderer;
    modelOptions.renderClock = options_.renderClock;
    // Capture devices and web pages; pages live on this thread, whose Qt loop iterates GLib's
    // context, and keep their storage beside the studio's data unless the run is a scripted one.
    // WebKit loads with the first page, so a start that shows none never pays for it.
    std::optional<std::filesystem::path> pageData;
    if (!options_.launch.isScriptedRun())
        pageData = options_.dataFolder.value_or(xdg::applicationSupport()) / "WebKit";
    modelOptions.captureFactory = std::make_shared<CaptureSourceFactory>(
        nullptr, nullptr, options_.cameras, std::make_shared<LazyPageViewFactory>(*queue_, pageData));
    auto bridge = std::make_shared<ModelPreviewBridge>();
    modelOptions.services.preview = bridge;
    modelOptions.services.thermal = ThermalWatch::make();
    modelOptions.services.power = std::make_shared<LogindPowerActivity>();
    modelOptions.services.network = NetworkPathWatcher::make(*queue_);
    modelOptions.services.monitorOutputs = std::make_shared<PipeWireMonitorOutputs>(*queue_);
    hotkeys_ = std::make_shared<hotkeys::GlobalHotkeyCenter>(hotkeys::GlobalHotkeyCenter::desktopGrabber());
    modelOptions.services.hotkeys = hotkeys_;
    defaults_ = std::make_shared<UserDefaults>();
    const BundleInfo bundle =
        options_.bundleFile ? BundleInfo::load(*options_.bundleFile) : BundleInfo::main();
    installedVersion_ = bundle.configured("version");
    companions_ = std::make_unique<ModelCompanions>(ModelCompanions::make(
        *queue_, defaults_, bundle, options_.launch,
        [this](const UpdateController::CheckResult& result) { showUpdateCheck(result); },
        options_.updateClient));
    companions_->attach(modelOptions.services);
    modelOptions.installedBuild = companions_->installedBuild.value_or("");
    // The address is read for each run, so a changed setting takes effect without a restart.
    modelOptions.uploadTester = HttpUploadSpeedTester::factory(
        [this] { return defaults_->string(HttpUploadSpeedTester::urlDefaultsKey).value_or(""); });
    model_ = AppModel::make(*queue_, std::move(modelOptions));
    companions_->start(model_);
    model_->setMenuShortcuts(menuShortcutTitles());
    windows_.onShown = [this](const QString& identifier) {
        if (identifier == QStringLiteral("stats")) {
            model_->screenViewed(TelemetryScreen::stats);
        } else if (identifier == QStringLiteral("chat")) {
            model_->screenViewed(TelemetryScreen::chat);
        }
    };
    hotkeys::ModelHotkeyHost(*model_).syncHotkeys(*hotkeys_);
    qtModel_ = std::make_unique<qt::QtAppModel>(model_);

    // The model's own operations; hooks of later issues stay empty until they land.
    actions_.startStreaming = [this] { model_->startStreaming(); };
    actions_.stopStreaming = [this] { model_->stopStreaming(); };
    actions_.startRecording = [this] { model_->startRecording(); };
    actions_.stopRecording = [this] { model_->stopRecording(); };
    actions_.setRecordingPaused = [this](bool paused) { model_->setRecordingPaused(paused); };
    actions_.recordingPaused = [this] { return model_->recordingPaused(); };
    actions_.startReplayBuffer = [this] { model_->startReplayBuffer(); };
    actions_.stopReplayBuffer = [this] { model_->stopReplayBuffer(); };
    actions_.saveReplay = [this] { model_->saveReplay(); };
    actions_.runSpeedTest = [this] { model_->runSpeedTest(); };
    actions_.speedTestRunning = [this] { return model_->speedTestRunning(); };
    actions_.stopAllForTermination = [this](std::function<void()> done) {
        model_->finishForQuit(std::move(done));
    };
    actions_.openSettings = [this] { openSettings(); };
    actions_.showAudioFilters = [this](const Uuid& source) { model_->setAudioFiltersSourceID(source); };
    actions_.showAudioProperties = [this] { model_->setAudioPropertiesShown(true); };
    // The master's latch first, then every audio source's, so nothing lit stays lit.
    actions_.resetClipIndicators = [this] {
        AudioMeterBank& bank = model_->meterBank();
        AudioMixer& mixer = model_->engine().mixer();
        bank.resetClip(mixer);
        for (const SourceDescriptor& source : model_->audioSources())
            bank.resetClip(mixer, source.id);
    };
    if (companions_->updates->hasUpdater()) {
        actions_.checkForUpdates = [this] { companions_->updates->checkForUpdates(); };
    }
    actions_.transitionToProgram = [this](std::optional<TransitionSpec> t) {
        model_->transitionToProgram(std::move(t));
    };
    actions_.layerCommand = [this](const std::string& command) { runLayerCommand(*model_, command); };
    actions_.canGroupSelection = [this] { return model_->canGroupSelection(); };
    actions_.isGroup = [this](const Uuid& item) { return model_->isGroup(item); };
    actions_.addScene = [this] { model_->addScene(); };
    actions_.duplicateScene = [this](const Uuid& id) { model_->duplicateScene(id); };
    actions_.deleteScene = [this](const Uuid& id) { model_->deleteScene(id); };
    actions_.selectScene = [this](const Uuid& id) { model_->selectScene(id); };
    actions_.setTransition = [this](const TransitionSpec& t) { model_->setTransition(t); };
    actions_.switchDocument = [this](DocumentKind kind, const Uuid& id) {
        if (kind == DocumentKind::collections)
            model_->switchCollection(id);
        else
            model_->switchProfile(id);
    };
    actions_.newDocument = [this](DocumentKind kind, const std::string& name) {
        if (kind == DocumentKind::collections)
            model_->newCollection(name);
        else
            model_->newProfile(name);
    };
    actions_.duplicateDocument = [this](DocumentKind kind, const Uuid& id, const std::string& name) {
        if (kind == DocumentKind::collections)
            model_->duplicateCollection(id, name);
        else
            model_->duplicateProfile(id, name);
    };
    actions_.renameDocument = [this](DocumentKind kind, const Uuid& id, const std::string& name) {
        if (kind == DocumentKind::collections)
            model_->renameCollection(id, name);
        else
            model_->renameProfile(id, name);
    };
    actions_.manageDocuments = [this](DocumentKind kind) { model_->setDocumentSheet(kind); };
    actions_.importDocument = [this](DocumentKind kind) {
        return documents::importDocument(kind, *model_, kit::FilePanel::shared(), main_.get());
    };
    actions_.exportDocument = [this](DocumentKind kind, const Uuid& id) -> std::optional<DocumentStatus> {
        const auto& entries = kind == DocumentKind::collections ? model_->collections().entries()
                                                                : model_->profiles().entries();
        for (const LibraryEntry& entry : entries)
            if (entry.id == id)
                return documents::exportDocument(kind, entry, *model_, kit::FilePanel::shared(), main_.get());
        return std::nullopt;
    };

    // View state: a scripted run starts from an emptied store of its own.
    if (options_.launch.isScriptedRun()) viewDefaults_ = openViewDefaults(options_.launch);
    UserDefaults& viewState = viewDefaults_ ? *viewDefaults_ : *defaults_;
    hub_ = preview::PreviewHub::attach(
        model_->engine().compositor(),
        preview::backgroundPreviewFPS(defaults_->integer("PreviewBackgroundFPS")));
    bridge->attach(hub_);
    hub_->setAppActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        hub_->setAppActive(state == Qt::ApplicationActive);
        if (state == Qt::ApplicationActive) {
            companions_->checker->checkForRequiredUpdate(ForcedUpdate::CheckReason::becameActive);
        }
    });
    portal_ = new kit::DesktopPortal(this);
    appearance_ = new kit::Appearance(*defaults_, portal_, this);
    appearance_->apply();

    main_ = std::make_unique<window::MainWindow>();
    registerStudioViews(slots_);
    prompts::registerPromptViews(slots_, promptServices());
    if (options_.views) {
        options_.views(slots_);
    }
    mainView_ = new window::MainView(*qtModel_, hub_, slots_, &viewState, options_.launch.forcePreview);
    main_->setCentralWidget(mainView_);
    prompts::installRatingPrompt(mainView_, promptServices());
    actions_.closeAllProjectors = [] { projectors::ProjectorController::shared().closeAll(); };
    actions_.projectorItems = [this](QMenu* menu, const projectors::ProjectorKind& kind) {
        projectors::addProjectorItems(menu, *qtModel_, hub_, kind);
    };
    remuxes_ = std::make_unique<RecordingRemuxes>();
    actions_.exportDiagnostics = [this] {
        exportDiagnosticsWithPanel(*model_, main_.get(), kit::FilePanel::shared());
    };
    actions_.remuxRecording = [this] {
        remuxRecordingWithPanels(*model_, *remuxes_, main_.get(), kit::FilePanel::shared());
    };
    window::ToolbarActions toolbarActions;
    toolbarActions.startRecording = [this] {
        if (actions_.startRecording) {
            actions_.startRecording();
        }
    };
    toolbarActions.stopRecording = [this] {
        if (actions_.stopRecording) {
            actions_.stopRecording();
        }
    };
    toolbarActions.setRecordingPaused = [this](bool paused) {
        if (actions_.setRecordingPaused) {
            actions_.setRecordingPaused(paused);
        }
    };
    toolbarActions.recordingPaused = [this] {
        return actions_.recordingPaused && actions_.recordingPaused();
    };
    toolbarActions.startReplayBuffer = [this] {
        if (actions_.startReplayBuffer) {
            actions_.startReplayBuffer();
        }
    };
    toolbarActions.stopReplayBuffer = [this] {
        if (actions_.stopReplayBuffer) {
            actions_.stopReplayBuffer();
        }
    };
    toolbarActions.saveReplay = [this] {
        if (actions_.saveReplay) {
            actions_.saveReplay();
        }
    };
    toolbarActions.openWindow = [this](const QString& id) { windows_.open(id); };
    toolbarActions.projectorItems = [this](QMenu* menu, window::ToolbarActions::Projector what,
                                           CanvasID canvas) {
        using Projector = window::ToolbarActions::Projector;
        using projectors::ProjectorKind;
        const ProjectorKind kind = what == Projector::program   ? ProjectorKind::program(canvas)
                                   : what == Projector::preview ? ProjectorKind::preview(canvas)
                                                                : ProjectorKind::multiview(canvas);
        projectors::addProjectorItems(menu, *qtModel_, hub_, kind);
    };
    toolbarActions.projectorsOpen = [] {
        return !projectors::ProjectorController::shared().windows().empty();
    };
    toolbarActions.closeAllProjectors = [] { projectors::ProjectorController::shared().closeAll(); };
    toolbar_ = new window::MainToolbar(*qtModel_, std::move(toolbarActions), main_.get());
    main_->addToolBar(Qt::TopToolBarArea, toolbar_);
    windows_.setMainWindow(main_.get());

    label_ = new MenuBarLabel([this] { showMenuBarPopup(); }, this);
    windows_.setContent(QStringLiteral("stats"), [this] { return new stats::StatsView(*qtModel_); });
    windows_.setContent(QStringLiteral("chat"), [this] { return new chat::ChatWindow(*model_); });
    windows_.setContent(QStringLiteral("menubar-preview"),
                        [this] { return new menubar::MenuBarPanel(*qtModel_, [this] { show(); }); });
    connect(qtModel_.get(), &qt::QtAppModel::sessionChanged, this,
            [this] { label_->setLive(model_->isLive()); });
    // A request for a settings tab opens the window on it; an open window takes it first.
    connect(
        qtModel_.get(), &qt::QtAppModel::viewChanged, this,
        [this] {
            if (model_->settingsPane() && !settingsWindow()) openSettings();
        },
        Qt::QueuedConnection);

    // A key the keyring refused is offered again now and then: it may have been unlocked or started.
    auto* keyRetry = new QTimer(this);
    keyRetry->setInterval(std::chrono::seconds(10));
    connect(keyRetry, &QTimer::timeout, this, [this] { model_->retryUnsavedStreamKeys(); });
    keyRetry->start();

    // The preferences file that could not be read whole was kept before anything replaced it (the
    // building of the windows above read most of it); the window says so once it is up.
    if (auto kept = defaults_->keptAside()) {
        model_->addStartAlert(fmt::format("Some preferences couldn’t be read and went back to their "
                                          "defaults. The original file was kept as “{}” in {}.",
                                          kept->filename().string(), kept->parent_path().string()));
    }

    QuitCoordinator::Hooks hooks;
    hooks.isLive = [this] { return model_->isLive(); };
    hooks.isRecording = [this] { return model_->isRecording(); };
    hooks.hasSession = [this] { return model_->hasSession(); };
    hooks.stopAll = [this](std::function<void()> done) {
        if (actions_.stopAllForTermination) {
            actions_.stopAllForTermination(std::move(done));
        }
    };
    hooks.finish = [this] {
        // After the model's own finishing step everything is saved and shut down already.
        if (model_->isFinishing()) {
            return;
        }
        model_->saveDocuments();
        // A library that cannot be written is no reason to stay: the second still gets its turn.
        (void)model_->collections().flush();
        (void)model_->profiles().flush();
        model_->shutdown();
    };
    hooks.confirmWhileLive = options_.confirmWhileLive ? options_.confirmWhileLive : [this](bool recording) {
        return confirmQuitWhileLive(main_.get(), recording);
    };
    quit_ = new QuitCoordinator(std::move(hooks), this);
    connect(quit_, &QuitCoordinator::finished, this, &Studio::finished);

    menus_ = new StudioMenus(
        main_->menuBar(), *qtModel_, actions_, windows_,
        [this] { quit_->request(QuitCoordinator::Source::menu); }, main_.get());

    // While live, closing the window keeps the studio on air with no window; the status icon where
    // there is one, and starting the program again everywhere, bring it back.
    main_->setCloseRule([this](window::MainWindow&) {
        if (!model_->isLive() || quit_->isFinishing()) return true;
        return closeWhileLive();
    });
    // Qt reports the last window only from inside its own exec(); watching closes directly works
    // everywhere and sees every window of the studio.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
    new KeyboardContextMenu(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { quit_->request(QuitCoordinator::Source::logout); });
}

Studio::~Studio() {
    // Windows go before the model they read, and the previews before the hub.
    delete settings_.data();
    delete popup_.data();
    projectors::ProjectorController::shared().destroyAll();
    main_.reset();
    for (const auto& [id, declaration] : windows_.declarations()) {
        delete windows_.find(id);
    }
    qtModel_.reset();
    // The keys go back to the desktop now; a held push-to-talk is let go while the model still runs.
    hotkeys_->unregisterHotkeys();
    if (model_) {
        model_->shutdown();
    }
}

void Studio::showUpdateCheck(const UpdateController::CheckResult& result) {
    using Kind = UpdateController::CheckResult::Kind;
    const auto title = QStringLiteral("Check for Updates");
    if (result.kind == Kind::newer) {
        const auto version = result.release->version.value_or(result.release->build);
        const auto answer = QMessageBox::question(
            main_.get(), title,
            QString::fromStdString("Divezuz " + version + " is available. Open its download page?"));
        if (answer == QMessageBox::Yes) {
            QDesktopServices::openUrl(QUrl(QString::fromStdString(companions_->updates->downloadPage())));
        }
        return;
    }
    // Background checks speak up only when there is something new.
    if (result.check != UpdateController::CheckKind::userInitiated) {
        return;
    }
    if (result.kind == Kind::upToDate) {
        QMessageBox::information(main_.get(), title, QStringLiteral("Divezuz is up to date."));
    } else {
        QMessageBox::warning(main_.get(), title,
                             QString::fromStdString("The update check did not finish. " + result.message));
    }
}

prompts::PromptServices Studio::promptServices() {
    prompts::PromptServices services;
    services.statistics = companions_->statistics;
    services.rating = companions_->rating;
    services.updates = companions_->updates;
    services.downloadPage = companions_->updates->hasUpdater() ? companions_->updates->downloadPage() : "";
    services.installedVersion = installedVersion_;
    services.quit = [this] { quit_->request(QuitCoordinator::Source::menu); };
    return services;
}

settings::SettingsWindow* Studio::settingsWindow() const {
    return static_cast<settings::SettingsWindow*>(settings_.data());
}

settings::SettingsWindow& Studio::openSettings() {
    if (!settings_) {
        settings::SettingsContext context;
        context.model = qtModel_.get();
        context.defaults = defaults_;
        context.appearance = appearance_;
        context.hotkeys = hotkeys_.get();
        context.statistics = companions_->statistics;
        context.updates = companions_->updates;
        context.privacyPage = companions_->privacyPage;
        context.accountsPage = [this] { return new accounts::AccountsSettings(model_->accountsPtr()); };
        auto* window = new settings::SettingsWindow(context);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window::placeInside(*window);
        settings_ = window;
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return *settingsWindow();
}

void Studio::showMenuBarPopup() {
    if (!popup_) {
        popup_ = new QWidget(nullptr, Qt::Popup);
        popup_->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new menubar::MenuBarPanel(*qtModel_, [this] {
            if (popup_) popup_->close();
            show();
        }));
    }
    popup_->adjustSize();
    const QRect icon = label_->icon()->geometry();
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(icon.isEmpty() ? pointer : icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    popup_->move(menuBarPopupPosition(icon, pointer, popup_->size(), screen->availableGeometry()));
    popup_->show();
}

bool Studio::closeWhileLive() {
    const bool tray = options_.hasTray ? options_.hasTray() : label_->isAvailable();
    const QString text = stillLiveText(tray);
    if (!stillLiveNoted_) {
        stillLiveNoted_ = true;
        stillLiveNotified_ = options_.notify ? options_.notify(text) : notifyDesktop(text);
    }
    if (tray || stillLiveNotified_) {
        if (!stillLiveNotified_) sayStillLiveOnTerminal(text);
        return true;
    }
    // Nothing on this desktop would show that the studio is still on air: the user decides, as Quit asks.
    switch (askCloseWhileLive(main_.get(), model_->isRecording())) {
    case CloseWhileLive::keepStreaming:
        sayStillLiveOnTerminal(text);
        return true;
    case CloseWhileLive::stopAndQuit:
        // The window stays while the session stops; the quit ends the program.
        quit_->request(QuitCoordinator::Source::lastWindow);
        return false;
    case CloseWhileLive::cancel:
        break;
    }
    return false;
}

void Studio::sayStillLiveOnTerminal(const QString& text) {
    if (stillLiveSaid_) return;
    stillLiveSaid_ = true;
    static const VTLog log("shell");
    log.info(text.toStdString());
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void Studio::followLaunch(const QStringList& arguments) {
    std::vector<std::string> texts{"divezuz"};
    for (const QString& argument : arguments)
        texts.push_back(argument.toStdString());
    std::vector<std::string_view> views(texts.begin(), texts.end());
    auto launch = parseLaunchOptions(std::span<const std::string_view>(views));
    if (main_->isMinimized()) main_->showNormal();
    main_->show();
    main_->raise();
    main_->activateWindow();
    if (launch && settings::routeOpensSettings(launch->route)) {
        model_->setSettingsPane(settings::initialSettingsTab(launch->route));
        openSettings();
    }
}

void Studio::show() {
    main_->show();
    main_->raise();
    main_->activateWindow();
    if (settings::routeOpensSettings(options_.launch.route) && !settingsWindow()) openSettings();
}

AppModel& Studio::model() {
    return *model_;
}

namespace {

/// The "You are live" warning that leaving the studio shows, saying `consequence`; buttons to be added.
void prepareLiveAlert(QMessageBox& alert, const QString& name, const QString& consequence) {
    alert.setObjectName(name);
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(QStringLiteral("Divezuz"));
    alert.setText(QStringLiteral("You are live"));
    alert.setInformativeText(consequence);
}

} // namespace

bool Studio::confirmQuitWhileLive(QWidget* parent, bool recording) {
    QMessageBox alert(parent);
    prepareLiveAlert(alert, QStringLiteral("quitWhileLive"), quitWhileLiveText(recording));
    QPushButton* stop = alert.addButton(QStringLiteral("Stop and Quit"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(stop);
    kit::widenAlertText(alert);
    alert.exec();
    return alert.clickedButton() == stop;
}

Studio::CloseWhileLive Studio::askCloseWhileLive(QWidget* parent, bool recording) {
    QMessageBox alert(parent);
    prepareLiveAlert(alert, QStringLiteral("closeWhileLive"), closeWhileLiveText(recording));
    QPushButton* keep =
        alert.addButton(QStringLiteral("Keep Streaming in Background"), QMessageBox::AcceptRole);
    QPushButton* stop = alert.addButton(QStringLiteral("Stop and Quit"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(keep);
    alert.setEscapeButton(cancel);
    kit::widenAlertText(alert);
    alert.exec();
    if (alert.clickedButton() == keep) return CloseWhileLive::keepStreaming;
    if (alert.clickedButton() == stop) return CloseWhileLive::stopAndQuit;
    return CloseWhileLive::cancel;
}

bool Studio::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        QMetaObject::invokeMethod(this, &Studio::checkLastWindow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void Studio::checkLastWindow() {
    if (quit_->isFinishing() || model_->isLive()) {
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip &&
            window->windowType() != Qt::Desktop) {
            return;
        }
    }
    quit_->request(QuitCoordinator::Source::lastWindow);
}

} // namespace divezuz::shell
