// Where the studio's windows open on a desktop of their own: openbox on an X server of 1920×1080 and
// of 1366×768, with 32 pixels at the top kept for a panel. The main window, Settings, Stats and three
// projectors open inside the free area, the projectors beside one another; the transition details
// popup stays inside when it grows.
#include "AppTestSupport.h"

#include "app/kit/AddDestinationGrid.h"
#include "app/kit/KitButton.h"
#include "app/kit/Mnemonics.h"
#include "app/live/DestinationList.h"
#include "app/live/DestinationRow.h"
#include "app/live/ElidedLabel.h"
#include "app/live/NoticeLine.h"
#include "app/live/Popover.h"
#include "app/model/AppModel.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorWindow.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "app/sidebar/SidebarButton.h"
#include "app/sidebar/SidebarView.h"
#include "app/studio/TransitionDetails.h"
#include "app/studio/TransitionPicker.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowPlacement.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidgetAction>
#include <QWindow>

#include <cstdlib>
#include <fstream>
#include <set>

using namespace divezuz;

namespace {

constexpr const char* placementChild = "DIVEZUZ_WINDOW_PLACEMENT";
constexpr int panelHeight = 32;

QString rect(const QRect& r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

/// Once the window manager has put its frame around `window` and finished it.
bool framed(QWidget& window) {
    if (!window.isVisible()) return false;
    const std::optional<QMargins> margins = window::settledFrameMargins(window.windowHandle());
    return margins && !margins->isNull();
}

/// The window's frame with the margins as they are now (the widget's frameGeometry() keeps the first
/// margins it measured).
QRect frameOf(QWidget& window) {
    return window.windowHandle() ? window.windowHandle()->frameGeometry() : window.frameGeometry();
}

} // namespace

class WindowPlacementOnScreen : public QObject {
    Q_OBJECT

    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    /// Waits until the window manager has framed `window` and its frame lies inside the free area.
    void expectInside(QWidget& window, const char* what) {
        QTRY_VERIFY2_WITH_TIMEOUT(framed(window), what, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            available().contains(frameOf(window)),
            qPrintable(QStringLiteral("%1 at %2, free area %3")
                           .arg(QString::fromLatin1(what), rect(frameOf(window)), rect(available()))),
            10000);
    }

private slots:
    void windowsOpenInside() {
        if (!std::getenv(placementChild)) QSKIP("runs inside WindowPlacementIntegration");
        const QString screenName = QString::fromLocal8Bit(qgetenv(placementChild));
        // The panel's room reaches Qt through the window manager's work area.
        QTRY_COMPARE_WITH_TIMEOUT(available().top(), panelHeight, 10000);

        testing::TempDir root("divezuz-placement");
        auto studio = apptest::freshStudio(root);
        apptest::useSmallCanvases(studio->model());
        studio->show();
        expectInside(studio->mainWindow(), "the main window");

        // What opens from the window stays on the screen whole, its last item in view: the Add Source
        // menu, and the platforms of "+ Add" down to "Custom".
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        auto* sidebar = studio->mainWindow().findChild<sidebar::SidebarView*>();
        QVERIFY(sidebar);
        QTest::mouseClick(sidebar->addSourceButton(), Qt::LeftButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect lastSource =
            menu->actionGeometry(menu->actions().last()).translated(menu->geometry().topLeft());
        QVERIFY2(screen.contains(menu->geometry()) && menu->geometry().contains(lastSource),
                 qPrintable(QStringLiteral("menu at %1, its last item at %2, screen %3")
                                .arg(rect(menu->geometry()), rect(lastSource), rect(screen))));
        // Beside or above its button, never over it, and every entry has a letter of its own.
        const QRect button(sidebar->addSourceButton()->mapToGlobal(QPoint(0, 0)),
                           sidebar->addSourceButton()->size());
        QVERIFY2(!menu->geometry().intersects(button),
                 qPrintable(QStringLiteral("menu at %1 over its button at %2")
                                .arg(rect(menu->geometry()), rect(button))));
        std::set<QChar> letters;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || qobject_cast<QWidgetAction*>(action)) continue;
            const QChar letter = kit::mnemonicOf(action->text());
            QVERIFY2(!letter.isNull() && letters.insert(letter).second, qPrintable(action->text()));
        }
        QCOMPARE(letters.size(), std::size_t(16));
        apptest::saveScreen(QStringLiteral("placement-%1-add-source").arg(screenName), screen);
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());

        auto* destinations = studio->mainWindow().findChild<live::DestinationList*>();
        QVERIFY(destinations);
        QTest::mouseClick(destinations->addButton(), Qt::LeftButton);
        QTRY_VERIFY(destinations->addPopover() && destinations->addPopover()->isVisible());
        kit::DestinationTile* custom = nullptr;
        for (auto* tile : destinations->addPopover()->findChildren<kit::DestinationTile*>())
            if (tile->platform() == Platform::custom) custom = tile;
        QVERIFY(custom);
        auto global = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        auto* scroll = destinations->addPopover()->findChild<QScrollArea*>();
        QTRY_VERIFY2(available().contains(global(destinations->addPopover())) &&
                         global(scroll->viewport()).contains(global(custom)),
                     qPrintable(QStringLiteral("popover at %1, Custom at %2, free area %3")
                                    .arg(rect(global(destinations->addPopover())), rect(global(custom)),
                                         rect(available()))));
        QTest::qWait(200);
        apptest::saveScreen(QStringLiteral("placement-%1-add-destination").arg(screenName), screen);
        destinations->addPopover()->hide();
        QTRY_VERIFY(!destinations->addPopover());

        settings::SettingsWindow& settings = studio->openSettings();
        expectInside(settings, "Settings");
        QWidget* stats = studio->windows().open(QStringLiteral("stats"));
        QVERIFY(stats);
        expectInside(*stats, "Stats");

        auto& projectors = projectors::ProjectorController::shared();
        for (const auto& kind : {projectors::ProjectorKind::program(CanvasID::landscape),
                                 projectors::ProjectorKind::multiview(CanvasID::landscape),
                                 projectors::ProjectorKind::program(CanvasID::vertical)}) {
            projectors::ProjectorWindow* window =
                projectors.openProjector(kind, studio->qtModel(), studio->previewHubPtr());
            expectInside(*window, "a projector");
        }
        const auto& open = projectors.windows();
        QCOMPARE(open.size(), std::size_t(3));
        // A screen with room for them shows every one whole; the small one has room for two beside
        // each other, and the third there covers part of another.
        const bool roomForAll = available().width() >= 1900;
        for (std::size_t i = 0; i < open.size(); ++i)
            for (std::size_t j = i + 1; j < open.size(); ++j)
                QVERIFY2((!roomForAll && j == 2) || !frameOf(*open[i]).intersects(frameOf(*open[j])),
                         qPrintable(rect(frameOf(*open[i])) + QStringLiteral(" covers ") +
                                    rect(frameOf(*open[j]))));
        apptest::saveScreen(QStringLiteral("placement-%1").arg(screenName),
                            QGuiApplication::primaryScreen()->geometry());
        // Still there after the window manager has had its say about every one of them.
        std::vector<QWidget*> all{&studio->mainWindow(), &settings, stats};
        all.insert(all.end(), open.begin(), open.end());
        for (QWidget* window : all)
            QTRY_VERIFY2(available().contains(frameOf(*window)),
                         qPrintable(window->windowTitle() + QStringLiteral(" at ") + rect(frameOf(*window))));
        projectors.closeAll();
        QTRY_VERIFY(projectors.windows().empty());
        settings.close();
        stats->close();

        // Studio mode: the details of a cut, moved to the bottom of the screen, grow upwards into
        // the luma wipe's pattern, softness and invert rows.
        AppModel& m = studio->model();
        m.setStudioMode(true);
        studio::TransitionPicker* picker = nullptr;
        QTRY_VERIFY((picker = studio->mainWindow().findChild<studio::TransitionPicker*>()));
        SceneCollection c = m.collection();
        c.transitions.current.kind = TransitionKind::cut;
        m.setCollectionUnrecorded(c);
        picker->setDetailsShown(true);
        QTRY_VERIFY(picker->details() && picker->details()->isVisible());
        studio::TransitionDetails* details = picker->details();
        details->move(details->x(), available().bottom() - details->height() + 1);
        const int small = details->height();
        c.transitions.current.kind = TransitionKind::lumaWipe;
        m.setCollectionUnrecorded(c);
        QTRY_VERIFY(details->height() > small);
        QVERIFY2(available().contains(details->geometry()),
                 qPrintable(rect(details->geometry()) + QStringLiteral(" in ") + rect(available())));
        QVERIFY(QTest::qWaitForWindowExposed(details));
        apptest::saveScreen(QStringLiteral("placement-%1-studio").arg(screenName),
                            QGuiApplication::primaryScreen()->geometry());
        picker->setDetailsShown(false);
        projectors.destroyAll();
    }

    // Six destinations and a long notice under them: every name whole or in its tooltip and spoken label,
    // the notice kept to its lines (the whole of it in its tooltip), and the cards not crowded out by it.
    void destinationsAndANoticeShareTheColumn() {
        if (!std::getenv(placementChild)) QSKIP("runs inside WindowPlacementIntegration");
        const QString screenName = QString::fromLocal8Bit(qgetenv(placementChild));
        QTRY_COMPARE_WITH_TIMEOUT(available().top(), panelHeight, 10000);
        testing::TempDir root("divezuz-placement");
        auto studio = apptest::freshStudio(root);
        AppModel& m = studio->model();
        apptest::useSmallCanvases(m);
        for (Platform platform : {Platform::twitch, Platform::youtube, Platform::facebook, Platform::kick,
                                  Platform::tiktok, Platform::custom})
            m.addDestination(platform);
        Destination youtube = m.destinations()[1];
        youtube.name = "YouTube (test server)";
        m.updateDestination(youtube);
        studio->show();
        expectInside(studio->mainWindow(), "the main window");
        auto* list = studio->mainWindow().findChild<live::DestinationList*>();
        auto* notice = studio->mainWindow().findChild<live::NoticeLine*>();
        QVERIFY(list && notice);
        const std::string toast =
            "Replay saved as Replay of the whole show, the last two minutes before the cut, "
            "in the Videos folder; open it from the file manager or the Recordings list "
            "whenever you like";
        m.setReplayToast(toast);
        QTRY_VERIFY(notice->isVisible() && notice->text() == apptest::q(toast));
        QTRY_VERIFY(notice->textLabel()->text() != apptest::q(toast));
        QCOMPARE(notice->textLabel()->toolTip(), apptest::q(toast));
        QCOMPARE(notice->textLabel()->accessibleName(), apptest::q(toast));
        QVERIFY2(notice->textLabel()->height() <= 2 * notice->textLabel()->fontMetrics().lineSpacing() + 4,
                 qPrintable(QString::number(notice->textLabel()->height())));

        QCOMPARE(list->rows().size(), std::size_t(6));
        for (live::DestinationRow* row : list->rows()) {
            const QString name = QString::fromStdString(row->destination().name);
            auto* label = row->findChild<live::ElidedLabel*>();
            QVERIFY(label);
            QCOMPARE(label->toolTip(), name);
            QCOMPARE(label->accessibleName(), name);
            QVERIFY(row->accessibleName().startsWith(name + QStringLiteral(": ")));
        }
        // Once the column has settled: the cards as wide as the list shows, none cut at its side; a whole
        // card above the notice at least, and the list scrolls down to the last one whole.
        auto* scroll = list->findChild<QScrollArea*>();
        const QWidget* viewport = scroll->viewport();
        const auto shown = [&](const live::DestinationRow* row) {
            return QRect(row->mapTo(viewport, QPoint(0, 0)), row->size());
        };
        const auto wholeCards = [&] {
            int whole = 0;
            for (live::DestinationRow* row : list->rows())
                if (viewport->rect().contains(shown(row))) ++whole;
            return whole;
        };
        const auto withinTheSides = [&] {
            for (live::DestinationRow* row : list->rows())
                if (shown(row).left() < 0 || shown(row).right() > viewport->rect().right()) return false;
            return true;
        };
        QTRY_VERIFY2(withinTheSides() && wholeCards() >= 1,
                     qPrintable(QStringLiteral("%1 cards whole; the first at %2 in a list of %3")
                                    .arg(wholeCards())
                                    .arg(rect(shown(list->rows().front())), rect(viewport->rect()))));
        QTest::qWait(200);
        apptest::saveScreen(QStringLiteral("placement-%1-destinations-notice").arg(screenName),
                            QGuiApplication::primaryScreen()->geometry());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(viewport->rect().contains(shown(list->rows().back())));
    }
};

class WelcomeOnScreen : public QObject {
    Q_OBJECT
private slots:
    // At the first start the welcome is in front, and the keyboard is its without a click: Return, as
    // the X server delivers it to whichever window has the focus, presses "Get Started".
    void welcomeHasTheKeyboard() {
        if (!std::getenv(placementChild)) QSKIP("runs inside WindowPlacementIntegration");
        const QString screenName = QString::fromLocal8Bit(qgetenv(placementChild));
        testing::TempDir root("divezuz-welcome");
        shell::Studio::Options options;
        options.dataFolder = root.path() / "data";
        options.renderer = ImageContext::Renderer::cpu;
        auto studio = std::make_unique<shell::Studio>(std::move(options));
        apptest::useSmallCanvases(studio->model());
        studio->show();
        QTRY_VERIFY_WITH_TIMEOUT(studio->mainView().sheet("onboarding"), 10000);
        QWidget* sheet = studio->mainView().sheet("onboarding");
        QTRY_VERIFY_WITH_TIMEOUT(framed(*sheet), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(
            QApplication::activeWindow() == sheet,
            qPrintable(QStringLiteral("the keyboard is with %1")
                           .arg(QApplication::activeWindow() ? QApplication::activeWindow()->objectName()
                                                             : QStringLiteral("no window"))),
            10000);
        // Return goes to the window the X server has the focus on, which Qt learns only after it: that
        // is the welcome before the key is sent.
        const auto xFocus = [] {
            return QString::fromStdString(
                       testing::run({"xdotool", "getwindowfocus"}, std::chrono::seconds(20)).output)
                .trimmed();
        };
        QTRY_COMPARE_WITH_TIMEOUT(xFocus(), QString::number(sheet->winId()), 10000);
        apptest::saveScreen(QStringLiteral("placement-%1-welcome").arg(screenName),
                            QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(testing::run({"xdotool", "key", "Return"}, std::chrono::seconds(20)).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->mainView().sheet("onboarding"), 10000);
        QVERIFY(studio->model().settings().onboardingDone);
    }
};

class WindowPlacementIntegration : public QObject {
    Q_OBJECT
private slots:
    void insideTheFreeArea_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1920x1080") << 1920 << 1080;
        QTest::newRow("1366x768") << 1366 << 768;
    }

    void insideTheFreeArea() {
        QFETCH(int, width);
        QFETCH(int, height);
        if (!testing::haveProgram("openbox")) QSKIP("openbox is not installed (tools/packages.txt)");
        testing::XvfbServer server(width, height);
        if (!server.running()) QSKIP("no Xvfb");
        testing::TempDir home("divezuz-openbox");
        // The room a panel keeps at the top of the screen, which the free area leaves out.
        const auto config = home / "rc.xml";
        std::ofstream(config)
            << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
            << "<margins><top>" << panelHeight
            << "</top><bottom>0</bottom><left>0</left><right>0</right></margins>"
            << "</openbox_config>\n";
        testing::Process openbox({"openbox", "--sm-disable", "--config-file", config.string()},
                                 {{"DISPLAY", server.display()}, {"HOME", home.path().string()}},
                                 home / "openbox.log");
        QVERIFY2(testing::waitForWindowManager(server.display()), "openbox did not start");

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        env.insert(QString::fromLatin1(placementChild), QString::fromLatin1(QTest::currentDataTag()));
        env.insert(QStringLiteral("DIVEZUZ_SCREENSHOTS"),
                   QString::fromStdString(apptest::screenshotDir().string()));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(apptest::selfPath(),
                    {QStringLiteral("WindowPlacementOnScreen"), QStringLiteral("WelcomeOnScreen")});
        const bool finished = child.waitForFinished(300000);
        const QByteArray output = child.readAll();
        if (!finished) child.kill();
        qInfo().noquote() << output;
        QVERIFY2(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }
};

DIVEZUZ_APP_SUITE(WindowPlacementOnScreen);
DIVEZUZ_APP_SUITE(WelcomeOnScreen);
DIVEZUZ_APP_SUITE(WindowPlacementIntegration);
#include "WindowPlacementIntegration.moc"
