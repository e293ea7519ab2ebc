// Closing the main window with its × while live, on a desktop with neither a status-area icon nor a
// notification service (this Xvfb, and no such service on the bus): the studio asks first, as Quit does.
// Cancel keeps the window, Keep Streaming in Background lets it go with the stream still on air (and says
// so once on the terminal), and Stop and Quit ends the stream and the studio.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/shell/MenuBarLabel.h"
#include "app/shell/MenuRules.h"
#include "app/shell/Studio.h"
#include "app/window/MainWindow.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

/// Closes the window with the title bar's road and answers the alert that asks with `button`; what the
/// alert said, or nothing when none came up.
QString closeAnswering(Studio& studio, const QString& button, const QString& screenshot = {}) {
    QString said;
    apptest::whenModalUp({QStringLiteral("closeWhileLive")}, [&](QWidget& dialog) {
        auto& alert = static_cast<QMessageBox&>(dialog);
        said = alert.text() + QStringLiteral("|") + alert.informativeText();
        QStringList buttons;
        for (QAbstractButton* b : alert.buttons())
            buttons << b->text();
        buttons.sort();
        said += QStringLiteral("|") + buttons.join(QLatin1Char(','));
        if (!screenshot.isEmpty()) apptest::saveScreenshot(alert, screenshot);
        for (QAbstractButton* b : alert.buttons())
            if (b->text() == button) b->click();
    });
    studio.mainWindow().close();
    return said;
}

} // namespace

class WindowCloseIntegration : public QObject {
    Q_OBJECT
private slots:
    void closingWithNothingToShowWhereItWentAsksFirst() {
        testing::NginxRtmp nginx(testing::NginxRtmp::Options{.tls = false});
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        testing::TempDir root;
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        Studio studio(std::move(options));
        QVERIFY2(!studio.menuBarLabel().isAvailable(), "this desktop must have no status area");
        AppModel& m = studio.model();
        apptest::useSmallCanvases(m);
        m.updateSettings([](Settings& s) { s.recordingEnabled = false; });
        Destination d = m.addDestination(Platform::custom);
        d.serverURL = nginx.serverURL(false);
        m.updateDestination(d);
        m.setStreamKey("close-asks", d.id);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        QVERIFY2(m.startStreaming(), m.alertMessage().value_or("").c_str());
        QSignalSpy finished(&studio, &Studio::finished);

        // Cancel: nothing changes.
        const QString asked =
            closeAnswering(studio, QStringLiteral("Cancel"), QStringLiteral("close-while-live-alert"));
        QCOMPARE(asked, QStringLiteral("You are live|") + closeWhileLiveText(false) +
                            QStringLiteral("|Cancel,Keep Streaming in Background,Stop and Quit"));
        QVERIFY(studio.mainWindow().isVisible());
        QVERIFY(m.isLive());

        // Kept streaming: the window goes, the stream stays; asked again at the next close.
        QVERIFY(!closeAnswering(studio, QStringLiteral("Keep Streaming in Background")).isEmpty());
        QTRY_VERIFY(!studio.mainWindow().isVisible());
        QVERIFY(m.isLive());
        QCOMPARE(finished.count(), 0);
        studio.followLaunch({});
        QVERIFY(studio.mainWindow().isVisible());

        // Stop and Quit: the stream stops and the studio finishes.
        QVERIFY(!closeAnswering(studio, QStringLiteral("Stop and Quit")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(!m.hasSession());
    }
};

DIVEZUZ_APP_SUITE(WindowCloseIntegration);
#include "WindowCloseIntegration.moc"
