// A canvas that can't keep up while recording, in the real window: the notice line under the destinations
// and the Stats window say once which stage is behind, in the figures of this run, and what to do; the
// notice goes with the session. The canvas wakes late by its clock, so it is behind on any machine.
// Screenshots of both.
#include "AppTestSupport.h"

#include "app/live/NoticeLine.h"
#include "app/model/AppModel.h"
#include "app/model/Settings.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioWindows.h"
#include "app/stats/StatsView.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "tests/support/TempDir.h"

#include <QLabel>
#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;

class PaceNoticeIntegration : public QObject {
    Q_OBJECT

private slots:
    void aCanvasBehindIsSaidOnceWhereTheUserLooks() {
        testing::TempDir root;
        std::filesystem::create_directories(root / "data");
        Settings settings;
        apptest::makeCanvasesSmall(settings);
        testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(settings));
        Studio::Options options;
        options.launch.fresh = true;
        options.dataFolder = root / "data";
        options.renderer = ImageContext::Renderer::cpu;
        options.renderClock = std::make_shared<testing::OversleepingRenderClock>(30);
        Studio studio(std::move(options));
        AppModel& m = studio.model();
        studio.mainWindow().resize(1440, 960);
        studio.previewHub().setAppActive(true);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        auto* line = studio.mainView().findChild<live::NoticeLine*>();
        QVERIFY(line);

        std::vector<std::optional<std::string>> said;
        const auto observer = m.addObserver([&](ChangeSet) {
            if (said.empty() || said.back() != m.paceNotice()) said.push_back(m.paceNotice());
        });
        m.startRecording();
        QVERIFY2(m.isRecording(), m.alertMessage().value_or("").c_str());
        QTRY_VERIFY_WITH_TIMEOUT(m.paceNotice().has_value(), 30000);
        const std::string notice = *m.paceNotice();
        QVERIFY2(notice.starts_with("The canvas can’t keep up at 180p30: "), notice.c_str());
        QVERIFY2(notice.ends_with("Lower the resolution or the frame rate in Settings ▸ Output, or hide the "
                                  "sources that cost most."),
                 notice.c_str());
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->text(), apptest::q(notice));
        QCOMPARE(int(line->shown()->kind), int(live::Notice::Kind::pace));

        QWidget* window = studio.windows().open(QStringLiteral("stats"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* view = window->findChild<stats::StatsView*>();
        QVERIFY(view);
        auto* behind = view->findChild<QLabel*>(QStringLiteral("paceNotice"));
        QVERIFY(behind);
        QCOMPARE(behind->text(), apptest::q(notice));

        // Seconds more of the same: nothing new is said, from one tick to the next.
        const auto ticks = m.compositorStats().framesRendered;
        QTest::qWait(4000);
        QVERIFY(m.compositorStats().framesRendered != ticks);
        QCOMPARE(m.paceNotice(), std::optional<std::string>(notice));
        QCOMPARE(std::ranges::count_if(said, [](const auto& text) { return text.has_value(); }), 1);
        apptest::saveScreenshot(*window, QStringLiteral("pace-stats"));
        apptest::saveScreenshot(studio.mainWindow(), QStringLiteral("pace-main-window"));

        window->close();
        m.stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!m.hasSession(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m.paceNotice(), 10000);
        QVERIFY(!line->shown() || line->shown()->kind != live::Notice::Kind::pace);
        m.removeObserver(observer);
    }
};

DIVEZUZ_APP_SUITE(PaceNoticeIntegration);
#include "PaceNoticeIntegration.moc"
