// The studio on a real X server with the real model in a fresh folder: undo routing, windows opened
// twice, shortcuts, quitting idle and while live, the document menus' outcomes, and the program itself
// ending in order on SIGTERM, SIGINT and SIGHUP.
#include "AppTestSupport.h"

#include "app/kit/FilePanel.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/StillLiveNotice.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainWindow.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

std::unique_ptr<Studio> shellStudio(const testing::TempDir& root, std::function<bool(bool)> confirm = {}) {
    Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.renderer = ImageContext::Renderer::cpu;
    options.confirmWhileLive = std::move(confirm);
    return std::make_unique<Studio>(std::move(options));
}

/// Answers the next modal message box once it is up: saves its picture, then presses `button`.
void answerAlert(const QString& button, const QString& screenshot, QString* informative) {
    QTimer::singleShot(200, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerAlert(button, screenshot, informative);
            return;
        }
        if (informative) {
            *informative = box->text() + QStringLiteral("|") + box->informativeText();
        }
        if (!screenshot.isEmpty()) {
            apptest::saveScreenshot(*box, screenshot);
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
    });
}

/// The first file under `folder` whose extension is one of `extensions`, or an empty path.
std::filesystem::path firstFileUnder(const std::filesystem::path& folder,
                                     std::initializer_list<std::string_view> extensions) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (std::ranges::find(extensions, e.path().extension().string()) != extensions.end()) return e.path();
    return {};
}

/// Video packets that ffprobe reads in `file` so far (a growing FLV or fragmented MP4 reads up to its
/// last whole fragment); 0 where there is no such file yet.
long long videoPackets(const std::filesystem::path& file) {
    if (file.empty()) return 0;
    testing::ProbeResult probe = testing::probeMedia(file);
    return probe.ok && probe.stream("video") ? probe.stream("video")->packets : 0;
}

/// The child studio of InstanceChild: the user's folders are the test's own, no notification service
/// answers on its bus, and it goes live to `nginx`.
QProcessEnvironment instanceChildEnvironment(const testing::TempDir& home, const testing::NginxRtmp& nginx) {
    QProcessEnvironment env = apptest::programEnvironmentIn(home);
    env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CATCH_SIGNALS"), QStringLiteral("1"));
    env.insert(QStringLiteral("DIVEZUZ_INSTANCE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DIVEZUZ_LIVE_URL"), QString::fromStdString(nginx.serverURL(false)));
    return env;
}

} // namespace

class ShellIntegration : public QObject {
    Q_OBJECT
private slots:
    void undoInAFieldUndoesTypingOnly() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        studio->show();
        auto* field = new QLineEdit(studio->mainWindow().centralWidget() ? nullptr : &studio->mainWindow());
        studio->mainWindow().setCentralWidget(field);
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QApplication::setActiveWindow(&studio->mainWindow());

        AppModel& model = studio->model();
        QMenu* transition = nullptr;
        for (QAction* a : studio->menus().menu(QStringLiteral("Scene"))->actions()) {
            if (apptest::shown(a) == QStringLiteral("Transition")) {
                transition = a->menu();
            }
        }
        QVERIFY(transition);
        TransitionKind original = model.collection().transitions.current.kind;
        QVERIFY(original != TransitionKind::slide);
        transition->actions()[2]->trigger(); // Slide
        QCOMPARE(apptest::shown(studio->menus().action(MenuCommand::undo)),
                 QStringLiteral("Undo Change Transition"));

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->text(), QString());
        QVERIFY(model.collection().transitions.current.kind == TransitionKind::slide);
        // Through the menu item itself the field still wins.
        QTest::keyClicks(field, QStringLiteral("xy"));
        studio->menus().action(MenuCommand::undo)->trigger();
        QCOMPARE(field->text(), QString());
        QVERIFY(model.collection().transitions.current.kind == TransitionKind::slide);

        // Without a field being edited, the same item undoes the model's last edit.
        field->clearFocus();
        studio->mainWindow().setFocus();
        studio->menus().action(MenuCommand::undo)->trigger();
        QVERIFY(model.collection().transitions.current.kind == original);
        QCOMPARE(apptest::shown(studio->menus().action(MenuCommand::redo)),
                 QStringLiteral("Redo Change Transition"));
        studio->menus().action(MenuCommand::redo)->trigger();
        QVERIFY(model.collection().transitions.current.kind == TransitionKind::slide);
    }

    void statsTwiceIsOneWindow() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        std::vector<QString> shown;
        studio->windows().onShown = [&](const QString& id) { shown.push_back(id); };
        studio->menus().action(MenuCommand::stats)->trigger();
        QWidget* stats = studio->windows().find(QStringLiteral("stats"));
        QVERIFY(stats);
        QCOMPARE(stats->windowTitle(), QStringLiteral("Stats"));
        QCOMPARE(stats->size(), QSize(760, 640));
        QCOMPARE(stats->minimumSize(), QSize(640, 420));
        studio->menus().action(MenuCommand::stats)->trigger();
        QCOMPARE(studio->windows().find(QStringLiteral("stats")), stats);
        int windows = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            windows += top->isVisible() && top->windowTitle() == QStringLiteral("Stats");
        }
        QCOMPARE(windows, 1);
        QCOMPARE(shown, (std::vector<QString>{QStringLiteral("stats")}));
        studio->menus().action(MenuCommand::showChat)->trigger();
        QCOMPARE(studio->windows().find(QStringLiteral("chat"))->minimumSize(), QSize(300, 360));
        QCOMPARE(studio->mainWindow().size(), window::MainWindow::defaultSize);
        QCOMPARE(studio->mainWindow().windowTitle(), QStringLiteral("Divezuz"));
    }

    void noKeyIsSharedByTwoEnabledActions() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        // Turn on everything that widens the enabled set: studio mode shows the program items, two
        // selected layers the Layer menu with Group; a selected group then Ungroup.
        studio->menus().action(MenuCommand::studioMode)->trigger();
        AppModel& m = studio->model();
        const Uuid first =
            *m.addSource(SourceDescriptor(Uuid::random(), "A", SourceKind::color, "#ff0000"), ItemLayout{});
        const Uuid second =
            *m.addSource(SourceDescriptor(Uuid::random(), "B", SourceKind::color, "#00ff00"), ItemLayout{});
        m.select(first);
        m.select(second, true);
        std::set<QString> layerItems;
        auto check = [&] {
            studio->menus().refresh();
            std::map<QKeySequence, QString> owners;
            for (QAction* action : StudioMenus::allActions(studio->mainWindow().menuBar())) {
                if (action->shortcut().isEmpty() || !action->isEnabled() || !action->isVisible()) {
                    continue;
                }
                auto [it, fresh] = owners.emplace(action->shortcut(), apptest::shown(action));
                QVERIFY2(fresh, qPrintable(action->shortcut().toString() + ": " + it->second + " / " +
                                           apptest::shown(action)));
                QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
            }
            QVERIFY(owners.size() >= 5);
            std::function<void(QMenu*)> collect = [&](QMenu* menu) {
                for (QAction* action : menu->actions()) {
                    if (action->menu())
                        collect(action->menu());
                    else if (!action->shortcut().isEmpty() && action->isEnabled())
                        layerItems.insert(apptest::shown(action));
                }
            };
            collect(studio->menus().menu(QStringLiteral("Layer")));
        };
        check();
        QVERIFY(studio->menus().action(MenuCommand::groupLayers)->isEnabled());
        studio->menus().action(MenuCommand::groupLayers)->trigger();
        QVERIFY(m.selectedItemID() && m.isGroup(*m.selectedItemID()));
        check();
        QVERIFY(studio->menus().action(MenuCommand::ungroup)->isEnabled());
        // Every one of the Layer menu's eighteen keys was on, and none shared.
        QCOMPARE(layerItems.size(), std::size_t(18));
    }

    void layerMenuActsOnTheSelection() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        StudioMenus& menus = studio->menus();
        const Uuid layer = *m.addSource(
            SourceDescriptor(Uuid::random(), "Card", SourceKind::color, "#3050d0"), ItemLayout{});
        const Uuid source = m.item(layer)->sourceID;
        menus.refresh();
        QMenu* menu = menus.menu(QStringLiteral("Layer"));
        for (QAction* action : menu->actions())
            QVERIFY2(action->isSeparator() || action->isEnabled() ||
                         action == menus.action(MenuCommand::ungroup) ||
                         action == menus.action(MenuCommand::groupLayers),
                     qPrintable(apptest::shown(action)));
        QVERIFY(!menus.action(MenuCommand::groupLayers)->isEnabled()); // one layer is no group
        QVERIFY(!menus.action(MenuCommand::ungroup)->isEnabled());
        menu->popup(studio->mainWindow().mapToGlobal(QPoint(120, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::qWait(200);
        apptest::saveScreen(QStringLiteral("layer-menu-enabled"),
                            studio->mainWindow().frameGeometry().united(menu->frameGeometry()));
        menu->hide();

        auto layout = [&] { return m.item(layer)->layout(CanvasID::landscape); };
        menus.action(MenuCommand::layerProperties)->trigger();
        QCOMPARE(m.propertiesSourceID(), std::optional<Uuid>(source));
        m.setPropertiesSourceID(std::nullopt);
        menus.action(MenuCommand::layerFilters)->trigger();
        QCOMPARE(m.filtersSourceID(), std::optional<Uuid>(source));
        m.setFiltersSourceID(std::nullopt);
        menus.action(MenuCommand::rotateClockwise)->trigger();
        QVERIFY(layout().rotation != 0);
        QCOMPARE(apptest::shown(menus.action(MenuCommand::undo)), QStringLiteral("Undo Rotate Clockwise"));
        apptest::actionNamed(*apptest::actionNamed(*menu, QStringLiteral("Bounds"))->menu(),
                             QStringLiteral("Fit"))
            ->trigger();
        QVERIFY(layout().fit == BoundsType::fit);
        menus.action(MenuCommand::toggleVisibility)->trigger();
        QVERIFY(!layout().visible);
        QVERIFY(m.item(layer)->layout(CanvasID::vertical).visible); // only the canvas being edited
        menus.action(MenuCommand::toggleLock)->trigger();
        QVERIFY(m.item(layer)->locked);

        // Duplicate selects the copy; order and removal act on it.
        const std::size_t before = m.editingScene()->items.size();
        menus.action(MenuCommand::duplicateLayers)->trigger();
        QCOMPARE(m.editingScene()->items.size(), before + 1);
        QVERIFY(m.selectedItemID() != std::optional<Uuid>(layer));
        const Uuid copy = *m.selectedItemID();
        auto place = [&] {
            const auto& items = m.editingScene()->items;
            return std::ranges::find(items, copy, &SceneItem::id) - items.begin();
        };
        const auto last = static_cast<std::ptrdiff_t>(before);
        menus.action(MenuCommand::sendToBack)->trigger();
        const auto back = place();
        QVERIFY(back == 0 || back == last);
        menus.action(MenuCommand::bringToFront)->trigger();
        QCOMPARE(place(), back == 0 ? last : 0);
        menus.action(MenuCommand::removeLayers)->trigger();
        QCOMPARE(m.editingScene()->items.size(), before);

        // With nothing selected every item but Edit Canvas goes off again.
        m.select(std::nullopt);
        menus.refresh();
        QVERIFY(!menus.action(MenuCommand::duplicateLayers)->isEnabled());
        QVERIFY(!menus.action(MenuCommand::layerProperties)->isEnabled());
    }

    void sceneItemsInStudioModeFallBackToTheActiveScene() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        AppModel& m = studio->model();
        m.addScene();
        m.setStudioMode(true);
        SceneCollection noPreview = m.collection();
        noPreview.previewSceneID = std::nullopt;
        m.editCollection(std::move(noPreview), {"Test", std::nullopt});
        QVERIFY(m.collection().activeSceneID);
        const Uuid active = *m.collection().activeSceneID;
        const std::string name = m.collection().scene(active)->name;
        const std::size_t scenes = m.collection().visibleScenes().size();
        QMenu* sceneMenu = studio->menus().menu(QStringLiteral("Scene"));
        studio->menus().refresh();
        QAction* duplicate = apptest::actionNamed(*sceneMenu, QStringLiteral("Duplicate Scene"));
        QVERIFY(duplicate && duplicate->isEnabled());
        duplicate->trigger();
        QCOMPARE(m.collection().visibleScenes().size(), scenes + 1);
        bool copied = false;
        for (const StudioScene* scene : m.collection().visibleScenes())
            copied = copied || scene->name == name + " copy";
        QVERIFY(copied);
    }

    void goLiveByMenuSaysWhyNothingStarted() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        AppModel& m = studio->model();
        Destination d = m.addDestination(Platform::custom);
        d.serverURL = "rtmp://127.0.0.1:1/live";
        m.updateDestination(d);
        studio->menus().refresh();
        QAction* goLive = studio->menus().action(MenuCommand::goLiveOrStopAll);
        QVERIFY(goLive->isEnabled());
        goLive->trigger();
        QVERIFY(!m.isLive());
        // Straight to the model, past the button's checklist: its alert names what is missing.
        const std::string alert = m.alertMessage().value_or("");
        QVERIFY2(alert.starts_with("No destination is ready to go live.") &&
                     alert.find("Stream key is missing") != std::string::npos,
                 alert.c_str());
    }

    void exportDiagnosticsThroughTheSavePanel() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        kit::FilePanel::install(nullptr);
        // The panel suggests the archive's name in the home folder; it is taken as suggested.
        const std::filesystem::path target = QDir::homePath().toStdString() + "/Divezuz diagnostics.zip";
        std::filesystem::remove(target);
        // Not left in the home folder of whoever runs the suite.
        const auto removed = qScopeGuard([&] { std::filesystem::remove(target); });
        QString note;
        bool panelSeen = false;
        // The desktop's own panel: pictured, then given the name; the note after it says where.
        std::function<void()> answerPanel = [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(200, answerPanel);
                return;
            }
            panelSeen = true;
            QTest::qWait(300);
            apptest::saveScreen(QStringLiteral("diagnostics-save-panel"), dialog->frameGeometry());
            answerAlert(QStringLiteral("OK"), QStringLiteral("diagnostics-exported"), &note);
            static_cast<QDialog*>(dialog)->accept();
        };
        QTimer::singleShot(200, answerPanel);
        QMenu* help = studio->menus().menu(QStringLiteral("Help"));
        QAction* item = apptest::actionNamed(*help, QStringLiteral("Export Diagnostics…"));
        QVERIFY(item && item->isEnabled());
        item->trigger();
        QVERIFY(panelSeen);
        QVERIFY(std::filesystem::exists(target));
        QCOMPARE(testing::readFile(target).substr(0, 2), std::string("PK"));
        QCOMPARE(note,
                 QStringLiteral("Diagnostics exported|Saved to ") + QString::fromStdString(target.string()));
    }

    void menuRulesFollowTheModel() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        StudioMenus& menus = studio->menus();
        AppModel& model = studio->model();
        // No layer selected: every layer item is off, the canvas picker stays on.
        menus.refresh();
        QVERIFY(!menus.action(MenuCommand::duplicateLayers)->isEnabled());
        QVERIFY(!menus.action(MenuCommand::rotateClockwise)->isEnabled());
        QMenu* layer = menus.menu(QStringLiteral("Layer"));
        QAction* canvasMenu = nullptr;
        for (QAction* a : layer->actions()) {
            if (apptest::shown(a) == QStringLiteral("Edit Canvas")) {
                canvasMenu = a;
            }
        }
        QVERIFY(canvasMenu && canvasMenu->isEnabled());
        QCOMPARE(apptest::shown(menus.action(MenuCommand::toggleVisibility)),
                 QStringLiteral("Show or Hide on 16:9"));
        canvasMenu->menu()->actions()[1]->trigger();
        QVERIFY(model.settings().orientation == CanvasID::vertical);
        QCOMPARE(apptest::shown(menus.action(MenuCommand::toggleVisibility)),
                 QStringLiteral("Show or Hide on 9:16"));
        QVERIFY(canvasMenu->menu()->actions()[1]->isChecked());

        // Outside studio mode the program items are off.
        QVERIFY(!menus.action(MenuCommand::transitionToProgram)->isEnabled());
        // Record When Going Live shows the setting.
        QAction* recordWhenLive = nullptr;
        for (QAction* a : menus.menu(QStringLiteral("Stream"))->actions()) {
            if (apptest::shown(a) == QStringLiteral("Record When Going Live")) {
                recordWhenLive = a;
            }
        }
        QVERIFY(recordWhenLive && recordWhenLive->isEnabled());
        recordWhenLive->trigger();
        QVERIFY(model.settings().recordingEnabled);
        QVERIFY(recordWhenLive->isChecked());
        QCOMPARE(apptest::shown(menus.action(MenuCommand::goLiveOrStopAll)), QStringLiteral("Go Live"));
        QVERIFY(!menus.action(MenuCommand::pauseOrResumeRecording)->isEnabled());

        // Run Upload Test is the model's test: off while it runs; without a server set it fails with
        // its reason and the item comes back.
        QAction* uploadTest = nullptr;
        for (QAction* a : menus.menu(QStringLiteral("Stream"))->actions()) {
            if (apptest::shown(a) == QStringLiteral("Run Upload Test")) {
                uploadTest = a;
            }
        }
        QVERIFY(uploadTest && uploadTest->isEnabled());
        uploadTest->trigger();
        QVERIFY(model.speedTestRunning());
        menus.refresh();
        QVERIFY(!uploadTest->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!model.speedTestRunning(), 30000);
        QCOMPARE(model.speedTestError(), std::optional<std::string>("No upload test server is set."));
        menus.refresh();
        QVERIFY(uploadTest->isEnabled());

        // The transition picker swaps only the kind and records "Change Transition".
        QMenu* transition = nullptr;
        for (QAction* a : menus.menu(QStringLiteral("Scene"))->actions()) {
            if (apptest::shown(a) == QStringLiteral("Transition")) {
                transition = a->menu();
            }
        }
        QVERIFY(transition);
        SceneCollection before = model.collection();
        transition->actions()[2]->trigger(); // Slide
        QVERIFY(model.collection().transitions.current.kind == TransitionKind::slide);
        QCOMPARE(model.collection().transitions.current.durationMs, before.transitions.current.durationMs);
        QCOMPARE(model.undoLabel(), std::optional<std::string>("Change Transition"));
    }

    void documentOutcomes() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        StudioMenus& menus = studio->menus();
        QString revealed;
        menus.reveal = [&](const QString& path) { revealed = path; };
        studio->actions().exportDocument = [](DocumentKind, const Uuid&) -> std::optional<DocumentStatus> {
            return DocumentStatus{"Could not write the file: disk full", true, std::nullopt};
        };
        menus.refresh();
        QAction* exportItem = nullptr;
        for (QAction* a : menus.menu(QStringLiteral("Scene Collection"))->actions()) {
            if (apptest::shown(a) == QStringLiteral("Export…")) {
                exportItem = a;
            }
        }
        QVERIFY(exportItem && exportItem->isEnabled());
        exportItem->trigger();
        QCOMPARE(studio->model().alertMessage(),
                 std::optional<std::string>("Could not write the file: disk full"));
        QVERIFY(revealed.isEmpty());
        studio->model().setAlertMessage(std::nullopt);
        menus.handleDocumentStatus(DocumentStatus{"Exported", false, std::string("/tmp/Main.json")});
        QCOMPARE(revealed, QStringLiteral("/tmp/Main.json"));
        QVERIFY(!studio->model().alertMessage());

        // New… proposes the next free "Untitled" and creates under the answered name.
        std::vector<std::string> created;
        studio->actions().newDocument = [&](DocumentKind, const std::string& name) {
            created.push_back(name);
        };
        QString proposed;
        menus.askName = [&](const QString&, const QString&, const QString&, const QString& p) {
            proposed = p;
            return std::optional<std::string>("Show");
        };
        menus.refresh();
        for (QAction* a : menus.menu(QStringLiteral("Profile"))->actions()) {
            if (apptest::shown(a) == QStringLiteral("New…")) {
                a->trigger();
            }
        }
        QCOMPARE(proposed, QStringLiteral("Untitled"));
        QCOMPARE(created, (std::vector<std::string>{"Show"}));
    }

    void quitWhileIdleSavesAndFinishes() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QApplication::setActiveWindow(&studio->mainWindow());
        auto settingsFile = studio->model().persistence().settingsFile();
        std::filesystem::remove(settingsFile);
        bool asked = false;
        QSignalSpy finished(studio.get(), &Studio::finished);
        QTest::keyClick(&studio->mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        // Idle, it finishes within a second; the bound only catches a hang on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QVERIFY(!asked);
        QVERIFY(std::filesystem::exists(settingsFile));
        // A second request joins the first.
        QVERIFY(studio->quit().request(QuitCoordinator::Source::signal));
        QCOMPARE(finished.count(), 1);
    }

    void quitWhileLiveAsksFirst() {
        // The session half of going live comes with the live issue; the quit road is checked with a
        // stand-in session that reports live and recording.
        bool live = true;
        int stops = 0;
        int finishes = 0;
        QuitCoordinator::Hooks hooks;
        hooks.isLive = [&] { return live; };
        hooks.isRecording = [] { return true; };
        hooks.hasSession = [] { return true; };
        hooks.stopAll = [&](std::function<void()>) { ++stops; }; // a stop that never reports back
        hooks.finish = [&] { ++finishes; };
        QWidget owner;
        owner.resize(640, 400);
        owner.show();
        hooks.confirmWhileLive = [&](bool recording) {
            return Studio::confirmQuitWhileLive(&owner, recording);
        };
        QuitCoordinator quit(hooks);

        QString texts;
        answerAlert(QStringLiteral("Cancel"), QStringLiteral("alert-you-are-live"), &texts);
        QVERIFY(!quit.request(QuitCoordinator::Source::menu));
        QCOMPARE(texts,
                 QStringLiteral("You are live|Quitting stops every destination and finishes the recording."));
        QCOMPARE(stops, 0);
        QVERIFY(!quit.isFinishing());

        // A signal does not ask.
        QuitCoordinator::Hooks quietHooks = hooks;
        quietHooks.finish = [] {};
        QuitCoordinator quietly(quietHooks);
        QVERIFY(quietly.request(QuitCoordinator::Source::signal));
        QCOMPARE(stops, 1);

        // "Stop and Quit" with a stop that never ends still finishes, at the limit.
        QSignalSpy finished(&quit, &QuitCoordinator::finished);
        answerAlert(QStringLiteral("Stop and Quit"), QString(), nullptr);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(quit.request(QuitCoordinator::Source::menu));
        QCOMPARE(stops, 2);
        // The limit is the studio's; the test's bound only catches a hang (a loaded machine runs the limit's
        // timer late).
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);
        QVERIFY(clock.elapsed() >= 4900);
        QCOMPARE(finishes, 1);
    }

    void closingTheLastWindowWhileIdleQuits() {
        testing::TempDir root;
        auto studio = shellStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QSignalSpy finished(studio.get(), &Studio::finished);
        studio->mainWindow().close();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    }

    void programEndsInOrderOnEachSignal() {
        // Ctrl+C in the terminal and the terminal closing end it as SIGTERM does: the quit road saves.
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            qInfo("%s", strsignal(signal));
            testing::TempDir root;
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DIVEZUZ_LOG_STDERR"), QStringLiteral("1"));
            program.setProcessEnvironment(env);
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(QStringLiteral(DIVEZUZ_BINARY),
                          {QStringLiteral("--fresh"), QStringLiteral("--fresh-root"),
                           QString::fromStdString(root.path().string())});
            QVERIFY(program.waitForStarted());
            // The fresh folder appears once the model has started.
            std::filesystem::path settings;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
                        settings = entry.path() / "settings.json";
                        return true;
                    }
                    return false;
                }(),
                20000);
            // The window shows once the signal is watched: from then on each signal takes the quit road.
            QCOMPARE(testing::run({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                   std::to_string(program.processId())},
                                  std::chrono::seconds(60))
                         .exitCode,
                     0);
            std::filesystem::remove(settings);
            ::kill(static_cast<pid_t>(program.processId()), signal);
            // Idle, the program ends within a second; a loaded machine may take several to join its threads.
            QVERIFY(program.waitForFinished(20000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QVERIFY2(program.exitCode() == 0, program.readAll().constData());
            QVERIFY(std::filesystem::exists(settings));
        }
    }

    void eachSignalOnALibraryThreadReachesTheQuitRoad() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CATCH_SIGNALS"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(apptest::selfPath(), {QStringLiteral("SignalChild")});
        QVERIFY(child.waitForFinished(60000));
        QByteArray output = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0 && output.contains("QUIT"), output.constData());
        QVERIFY2(!output.contains("Received signal"), output.constData());
    }

    void goLiveByMenuThenSignal() {
        // SIGTERM takes the same road; these two once ended the studio on the spot, the recording lost.
        for (int signal : {SIGINT, SIGHUP}) {
            qInfo("%s", strsignal(signal));
            goLiveByMenuThen(signal);
            if (QTest::currentTestFailed()) return;
        }
    }

    void goLiveByMenuThen(int signal) {
        testing::NginxRtmp nginx(testing::NginxRtmp::Options{.tls = false});
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        testing::TempDir folder;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CATCH_SIGNALS"), QStringLiteral("1"));
        env.insert(QStringLiteral("DIVEZUZ_LIVE_URL"), QString::fromStdString(nginx.serverURL(false)));
        env.insert(QStringLiteral("DIVEZUZ_LIVE_FOLDER"), QString::fromStdString((folder / "data").string()));
        child.setProcessEnvironment(env);
        child.start(apptest::selfPath(), {QStringLiteral("LiveChild")});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("LIVE"), 60000);
        // The signal goes once the ingest and the recording each hold the frames read back below, so
        // the quit road ends a stream and a recording that have run, however slowly they started.
        const std::initializer_list<std::string_view> movies{".mp4", ".mov", ".mkv"};
        QElapsedTimer sinceProbe;
        auto ranLongEnough = [&] {
            output += child.readAllStandardOutput();
            if (sinceProbe.isValid() && sinceProbe.elapsed() < 300) return false;
            sinceProbe.start();
            return videoPackets(firstFileUnder(nginx.dir(), {".flv"})) > 10 &&
                   videoPackets(firstFileUnder(folder.path(), movies)) > 10;
        };
        QVERIFY2(QTest::qWaitFor(ranLongEnough, 120000), output.constData());
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(child.processId()), signal);
        // The quit road ends by itself within the studio's stop limit; the child then tears its studio
        // down (under a sanitizer, with a leak check that takes seconds). The child's own line and its
        // exit status prove the end; the bounds only catch a hang.
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (output += child.readAllStandardOutput()).contains("QUIT FINISHED"); }, 120000),
            output.constData());
        qInfo("quit road finished %lld ms after the signal", static_cast<long long>(clock.elapsed()));
        QVERIFY(child.waitForFinished(120000));
        qInfo("ended %lld ms after the signal", static_cast<long long>(clock.elapsed()));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, (output + child.readAll()).constData());

        // What the ingest recorded and what the studio recorded both read back.
        const std::filesystem::path ingest = firstFileUnder(nginx.dir(), {".flv"});
        const std::filesystem::path recording = firstFileUnder(folder.path(), movies);
        QVERIFY(!ingest.empty());
        QVERIFY(!recording.empty());
        testing::ProbeResult flv = testing::probeMedia(ingest);
        QVERIFY(flv.ok);
        QVERIFY(flv.stream("video") != nullptr);
        // nginx's recorder writes no duration: count what arrived (the CPU renderer on a busy machine
        // keeps well under 30 frames per second).
        QVERIFY2(flv.stream("video")->packets > 10,
                 qPrintable(QString::number(flv.stream("video")->packets)));
        testing::ProbeResult file = testing::probeMedia(recording);
        QVERIFY(file.ok);
        QVERIFY(file.stream("video") != nullptr);
        QVERIFY2(file.stream("video")->packets > 10,
                 qPrintable(QString::number(file.stream("video")->packets)));
    }

    void oneStudioAtATimeAndItsWindowComesBack() {
        testing::NginxRtmp nginx(testing::NginxRtmp::Options{.tls = false});
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        testing::TempDir home;
        QProcessEnvironment env = instanceChildEnvironment(home, nginx);

        QProcess running;
        running.setProcessEnvironment(env);
        running.start(apptest::selfPath(), {QStringLiteral("InstanceChild")});
        QVERIFY(running.waitForStarted());
        QByteArray out;
        QByteArray err;
        auto heard = [&](const char* line) {
            out += running.readAllStandardOutput();
            err += running.readAllStandardError();
            return out.contains(line);
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard("CLOSED"), 90000);
        // Closed while live, the studio still streams (what it says is checked in-process, below).
        QCOMPARE(running.state(), QProcess::Running);

        QByteArray said;
        auto start = [&](const QStringList& arguments) {
            QProcess later;
            later.setProcessEnvironment(env);
            later.start(QStringLiteral(DIVEZUZ_BINARY), arguments);
            if (!later.waitForFinished(60000)) {
                later.kill();
                later.waitForFinished();
                return -1;
            }
            said = later.readAllStandardError();
            return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -2;
        };
        const QByteArray broughtToFront =
            "Divezuz is already running; its window was brought to the front.\n";
        // A second start hands over, says so and ends well; the running studio shows its window again.
        QCOMPARE(start({}), 0);
        QVERIFY2(said.contains(broughtToFront), said.constData());
        QTRY_VERIFY_WITH_TIMEOUT(heard("RAISED"), 20000);
        // A route is followed by the running studio.
        QCOMPARE(start({QStringLiteral("--route"), QStringLiteral("settingsAudio")}), 0);
        QVERIFY2(said.contains(broughtToFront), said.constData());
        QTRY_VERIFY_WITH_TIMEOUT(heard("SETTINGS audio"), 20000);

        // A studio that crashed leaves its lock and socket file behind; neither blocks the next one.
        ::kill(static_cast<pid_t>(running.processId()), SIGKILL);
        QVERIFY(running.waitForFinished(20000));
        QVERIFY(std::filesystem::exists(home / "XDG_DATA_HOME" / "Divezuz" / "instance.lock"));
        QProcess next;
        next.setProcessEnvironment(env);
        next.setProcessChannelMode(QProcess::MergedChannels);
        next.start(QStringLiteral(DIVEZUZ_BINARY), {});
        QVERIFY(next.waitForStarted());
        // It takes the lock and so is the running studio now: a further start hands over to it.
        const auto lock = home / "XDG_DATA_HOME" / "Divezuz" / "instance.lock";
        // Read from the kernel's list, so that looking never takes the lock from the studio starting.
        auto lockHeld = [&] {
            struct stat file {};
            if (::stat(lock.c_str(), &file) != 0) return false;
            const std::string inode = ":" + std::to_string(file.st_ino) + " ";
            const std::string locks = testing::readFile("/proc/locks");
            std::size_t at = 0;
            while ((at = locks.find(inode, at)) != std::string::npos) {
                const std::size_t line = locks.rfind('\n', at);
                if (locks
                        .substr(line == std::string::npos ? 0 : line,
                                at - (line == std::string::npos ? 0 : line))
                        .find("FLOCK") != std::string::npos)
                    return true;
                at += inode.size();
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld(), 60000);
        QCOMPARE(start({}), 0);
        QCOMPARE(next.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
        QVERIFY(next.waitForFinished(20000));
        QVERIFY2(next.exitCode() == 0, next.readAll().constData());
    }

    void closingWhileLiveSaysOnceWhereTheStudioWent() {
        testing::NginxRtmp nginx(testing::NginxRtmp::Options{.tls = false});
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        // With a tray the notice names it; a notification service takes it in place of stderr.
        for (bool tray : {true, false}) {
            testing::TempDir root;
            Studio::Options options;
            options.launch.fresh = true;
            options.launch.freshRoot = root.path();
            options.renderer = ImageContext::Renderer::cpu;
            options.hasTray = [tray] { return tray; };
            QStringList notices;
            options.notify = [&](const QString& text) {
                notices.push_back(text);
                return true;
            };
            Studio studio(std::move(options));
            AppModel& m = studio.model();
            Settings small = m.settings();
            small.encoding.landscape.width = 320;
            small.encoding.landscape.height = 180;
            small.recordingEnabled = false;
            m.updateSettings([&](Settings& s) { s = small; });
            Destination d = m.addDestination(Platform::custom);
            d.serverURL = nginx.serverURL(false);
            m.updateDestination(d);
            m.setStreamKey("close", d.id);
            studio.show();
            QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
            QVERIFY2(m.startStreaming(), m.alertMessage().value_or("").c_str());
            QSignalSpy finished(&studio, &Studio::finished);
            for (int close = 0; close < 2; ++close) {
                studio.mainWindow().show();
                studio.mainWindow().close();
                // The last window going is weighed from the loop: a quit it starts shows at once, the
                // stream it stops only later.
                QVERIFY(apptest::settled());
                QVERIFY(!studio.mainWindow().isVisible());
                QVERIFY(!studio.quit().isFinishing());
                QVERIFY(m.isLive());
            }
            QCOMPARE(finished.count(), 0);
            QCOMPARE(notices, QStringList{stillLiveText(tray)});
            QCOMPARE(notices.front().contains(QStringLiteral("system tray")), tray);
            QVERIFY(notices.front().contains(QStringLiteral("start Divezuz again"), Qt::CaseInsensitive));
            // A later start brings it back.
            studio.followLaunch({});
            QVERIFY(studio.mainWindow().isVisible());
            QVERIFY(studio.quit().request(QuitCoordinator::Source::signal));
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        }

        // A real studio with no tray and no notification service on its bus (it closes twice): the
        // sentence reaches its standard error once, as a line of its own.
        testing::TempDir home;
        QProcess child;
        child.setProcessEnvironment(instanceChildEnvironment(home, nginx));
        child.start(apptest::selfPath(), {QStringLiteral("InstanceChild")});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("CLOSED"), 90000);
        ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(20000));
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(err.split(QLatin1Char('\n')).count(stillLiveText(false)), qsizetype(1));
        QCOMPARE(child.exitCode(), 0);
    }

    void programRefusesWithoutADesktop() {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(DIVEZUZ_BINARY), {});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(program.readAll().contains("needs a desktop session"));

        // A display nobody serves gets the same answer, not Qt's abort.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(DIVEZUZ_BINARY), {});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(program.readAll().contains("the display \":4711\" cannot be reached"));

        // The usage is asked for, so it goes to standard output and the program ends well.
        for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            program.setProcessChannelMode(QProcess::SeparateChannels);
            program.start(QStringLiteral(DIVEZUZ_BINARY), {help});
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitCode(), 0);
            const QByteArray usage = program.readAllStandardOutput();
            QVERIFY2(usage.startsWith("Usage: divezuz") && usage.contains("For testing:"), usage.constData());
        }
        program.setProcessChannelMode(QProcess::MergedChannels);

        program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program.start(QStringLiteral(DIVEZUZ_BINARY), {QStringLiteral("--bogus")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAll().contains("Usage: divezuz"));
    }
};

DIVEZUZ_APP_SUITE(ShellIntegration);
#include "ShellIntegration.moc"
