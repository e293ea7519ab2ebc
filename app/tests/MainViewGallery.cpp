// The main window under the direction this process started with, in both appearances, and the rules
// that hold only for that direction's layout. MainViewIntegration runs it per direction in children:
// "states" (off air, studio mode, portrait, a refused canvas switch, recording) and "fakeLive", one
// studio per process.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/Theme.h"
#include "app/live/GoLiveButton.h"
#include "app/live/Popover.h"
#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/window/BoardLayout.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/MarqueeBand.h"
#include "app/window/MarqueeLayout.h"
#include "app/window/OrientationChooser.h"
#include "app/window/PreviewView.h"
#include "app/window/RailGoLiveControl.h"
#include "app/window/RailLayout.h"
#include "app/window/StageView.h"
#include "app/window/StatusPills.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

std::unique_ptr<Studio> galleryStudio(const testing::TempDir& root, bool fakeLive) {
    // A light canvas, so recording keeps up on a loaded machine.
    std::filesystem::create_directories(root / "data");
    Settings settings;
    settings.encoding.landscape.width = 1280;
    settings.encoding.landscape.height = 720;
    settings.encoding.landscape.fps = 30;
    testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(settings));
    Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.dataFolder = root / "data";
    if (fakeLive) {
        options.launch.fakeLive = "";
    }
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<Studio>(std::move(options));
}

QString directionID() {
    return QString::fromLatin1(toString(kit::Theme::direction().id).data());
}

/// Waits until every preview in the window has painted two more frames, then saves the window.
void snap(Studio& studio, const QString& state, bool dark) {
    studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
    QList<window::PreviewView*> views = studio.mainWindow().findChildren<window::PreviewView*>();
    std::vector<std::uint64_t> before;
    for (window::PreviewView* view : views) {
        before.push_back(view->paintedFrames());
    }
    for (qsizetype i = 0; i < views.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(views[i]->paintedFrames() > before[static_cast<std::size_t>(i)] + 2, 20000);
    }
    apptest::saveScreenshot(
        studio.mainWindow(),
        QStringLiteral("main-%1-%2-%3").arg(directionID(), dark ? "dark" : "light", state));
}

} // namespace

class MainViewGallery : public QObject {
    Q_OBJECT
private slots:
    void states() {
        testing::TempDir root;
        auto studio = galleryStudio(root, false);
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        for (bool dark : {false, true}) {
            snap(*studio, QStringLiteral("off-air"), dark);
            m.setStudioMode(true);
            snap(*studio, QStringLiteral("studio-mode"), dark);
            m.setStudioMode(false);
            QVERIFY(m.setOrientation(CanvasID::vertical));
            snap(*studio, QStringLiteral("portrait"), dark);
            QVERIFY(m.setOrientation(CanvasID::landscape));
            // Recording from the toolbar: the pills say so, and a canvas switch is refused.
            studio->toolbar().recordAction()->trigger();
            QVERIFY2(m.isRecording(), m.alertMessage().value_or("").c_str());
            QVERIFY(studio->mainView().badge()->shown().recording);
            snap(*studio, QStringLiteral("recording"), dark);
            QVERIFY(!m.setOrientation(CanvasID::vertical));
            QCOMPARE(m.orientationNotice().value_or(""),
                     std::string("Recording in Landscape. Stop the recording to switch to Portrait."));
            QTRY_COMPARE(studio->mainView().chooser()->noticeSymbol(), QStringLiteral("info.circle"));
            snap(*studio, QStringLiteral("blocked-notice"), dark);
            studio->toolbar().recordAction()->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!m.isRecording() && !m.hasSession(), 15000);
            // The recording's summary opens over the window; closing it lets the model go of it.
            auto* summary = studio->mainView().sheet("sessionSummary");
            QVERIFY(summary && summary->isVisible());
            summary->reject();
            QTRY_VERIFY(!m.summary());
            m.setOrientationNotice(std::nullopt);
        }
        checkLayout(*studio);
    }

    void fakeLive() {
        testing::TempDir root;
        auto studio = galleryStudio(root, true);
        // The fixture's figures go to the destinations there are: three, as a streamer might have.
        for (Platform p : {Platform::twitch, Platform::youtube, Platform::kick}) {
            studio->model().addDestination(p);
        }
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QVERIFY(studio->mainView().badge()->shown().live);
        QVERIFY(!studio->mainView().badge()->shown().offAir);
        QVERIFY(studio->mainView().stageView()->showsLiveBorder());
        QCOMPARE(studio->model().destinations().size(), std::size_t(3));
        for (bool dark : {false, true}) {
            snap(*studio, QStringLiteral("fake-live"), dark);
        }
        if (auto* rail = qobject_cast<window::RailLayout*>(studio->mainView().windowLayout())) {
            // Fake live ends through the stop-all question, never by starting anything.
            auto* control = qobject_cast<window::RailGoLiveControl*>(rail->goLiveControl());
            QVERIFY(control && control->showsEnd());
            QCOMPARE(control->accessibleName(), QStringLiteral("End stream"));
            control->click();
            QVERIFY(studio->mainView().confirmStop());
            studio->mainView().setConfirmStop(false);
        }
    }

private:
    void checkLayout(Studio& studio) {
        window::WindowLayout* layout = studio.mainView().windowLayout();
        AppModel& m = studio.model();
        if (auto* board = qobject_cast<window::BoardLayout*>(layout)) {
            QVERIFY(studio.mainView().sidebar());
            // Portrait with room: the stage stands beside the caption and the mixer.
            QVERIFY(!board->isSideBySide());
            QVERIFY(m.setOrientation(CanvasID::vertical));
            QTRY_VERIFY(board->isSideBySide());
            m.setStudioMode(true);
            QTRY_VERIFY(!board->isSideBySide());
            m.setStudioMode(false);
        } else if (auto* marquee = qobject_cast<window::MarqueeLayout*>(layout)) {
            QVERIFY(studio.mainView().sidebar());
            // No destination yet: the scene, the canvas and what to do next.
            QString expected = QString::fromStdString(m.collection().activeScene()->name) +
                               QStringLiteral(" · Landscape · add a destination");
            QCOMPARE(marquee->band()->statusText(),
                     kit::Theme::type().statusUppercase ? expected.toUpper() : expected);
        } else if (auto* rail = qobject_cast<window::RailLayout*>(layout)) {
            QVERIFY(!studio.mainView().sidebar());
            // A fresh start opens Platforms; tapping the open tab closes it and the stage widens.
            QCOMPARE(rail->panelRaw(), QStringLiteral("destinations"));
            int narrow = rail->stage()->width();
            rail->tapTab(window::RailPanel::destinations);
            QCOMPARE(rail->panelRaw(), QString());
            QTRY_VERIFY(rail->stage()->width() > narrow);
            rail->tapTab(window::RailPanel::audio);
            QVERIFY(rail->panel() == rail->panelContent(window::RailPanel::audio));
            // Kept in the view-state store of this (fresh) run.
            UserDefaults stored(viewDefaultsPath(m.launch()));
            QCOMPARE(stored.string("rail.panel").value_or(""), std::string("audio"));
            // Going live with nothing to send opens Platforms and stops there, as the disabled button does.
            auto* control = qobject_cast<window::RailGoLiveControl*>(rail->goLiveControl());
            QVERIFY(control && !control->showsEnd());
            QCOMPARE(control->accessibleName(), QStringLiteral("Go live in Landscape"));
            control->click();
            QCOMPARE(rail->panelRaw(), QStringLiteral("destinations"));
            QVERIFY(!studio.mainView().showChecklist());
            // A destination without its key blocks: Platforms opens with the checklist hung from the
            // panel's Go Live button, and nothing starts.
            m.addDestination(Platform::twitch);
            rail->tapTab(window::RailPanel::audio);
            control->click();
            QCOMPARE(rail->panelRaw(), QStringLiteral("destinations"));
            QVERIFY(studio.mainView().showChecklist());
            auto* button = rail->panel()->findChild<live::GoLiveButton*>();
            QVERIFY(button);
            QTRY_VERIFY(button->checklistPopover() && button->checklistPopover()->isVisible());
            QVERIFY(!m.isLive());
            QTest::qWait(300);
            apptest::saveScreen(
                QStringLiteral("main-feed-rail-checklist"),
                studio.mainWindow().frameGeometry().united(button->checklistPopover()->frameGeometry()));
            // Escape closes the checklist and the main view lets go of it.
            button->hideChecklist();
            QTRY_VERIFY(!studio.mainView().showChecklist());
        }
    }
};

DIVEZUZ_APP_SUITE(MainViewGallery);
#include "MainViewGallery.moc"
