// The menu-bar panel and the settings pages of a studio live to a local nginx-rtmp: rates and pills,
// Stop All, the pages a session disables and the one it leaves editable, and Go Live held back while
// an update is required.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "app/kit/DBField.h"
#include "app/kit/LiveViews.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/menubar/MenuBarTexts.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/AudioSettingsTab.h"
#include "app/settings/GeneralSettingsTab.h"
#include "app/settings/OutputSettingsTab.h"
#include "app/settings/RecordingSettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/MenuBarLabel.h"
#include "app/shell/Studio.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>

using namespace divezuz;
using namespace divezuz::menubar;

class MenuBarPanelIntegration : public QObject {
    Q_OBJECT
private slots:
    void texts() {
        QCOMPARE(destinationRate(2500), std::string("2.5 Mb/s"));
        QCOMPARE(destinationRate(12345), std::string("12.3 Mb/s"));
        QCOMPARE(cpuText(37.4), std::string("CPU 37%"));
        QCOMPARE(uploadText({}), std::string("Up 0.0 Mb/s"));
        OutputStats a, b;
        a.bitrateKbps = 2500;
        b.bitrateKbps = 600;
        QCOMPARE(uploadText({{"a", a}, {"b", b}}), std::string("Up 3.1 Mb/s"));
        QVERIFY(!thermalText(ThermalLevel::nominal));
        QCOMPARE(thermalText(ThermalLevel::critical).value_or(""), std::string("Critical"));
        QVERIFY(goLiveEnabled({}));
        QVERIFY(!goLiveEnabled({ForcedUpdate::Status::Kind::deferred, UpdateRequirement{"9"}}));
        // A destination's line before it streams: a key read is ready whatever the keyring does since; one
        // not read waits for the keyring's prompt while it is up, then says the keyring stayed locked.
        const struct {
            bool haveKey, waiting, locked;
            const char* said;
        } idle[] = {
            {true, false, false, "ready"},
            {true, true, true, "ready"},
            {false, true, false, "Waiting for the keyring to be unlocked"},
            {false, true, true, "Waiting for the keyring to be unlocked"},
            {false, false, true, "the keyring is locked"},
            {false, false, false, "ready"},
        };
        for (const auto& c : idle)
            QCOMPARE(destinationIdleText(c.haveKey, c.waiting, c.locked), std::string(c.said));
    }

    void liveToNginx() {
        testing::NginxRtmp nginx;
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        testing::TempDir root;
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        AppModel& m = studio.model();
        // The panel's rates are what is checked here, not the picture.
        apptest::useSmallCanvases(m);
        Destination d = m.addDestination(Platform::custom);
        d.serverURL = nginx.serverURL(false);
        m.updateDestination(d);
        m.setStreamKey("menubar", d.id);

        QWidget* window = studio.windows().open(QStringLiteral("menubar-preview"));
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        auto* panel = window->findChild<MenuBarPanel*>();
        QVERIFY(panel);
        QCOMPARE(panel->width(), 320);
        QVERIFY(panel->offAir()->isVisible());
        QCOMPARE(panel->destinations()->findChild<QLabel*>(QStringLiteral("rate"))->text(),
                 QStringLiteral("ready"));
        QVERIFY(panel->goLive()->isVisible() && panel->goLive()->isEnabled());
        QVERIFY(panel->cpu()->text().startsWith(QStringLiteral("CPU ")));
        apptest::saveScreenshot(*panel, QStringLiteral("menubar-off-air"));

        settings::SettingsWindow& settingsWindow = studio.openSettings();
        settingsWindow.selectTab("output");

        panel->goLive()->click();
        QTRY_VERIFY_WITH_TIMEOUT(m.isLive(), 10000);
        QTRY_VERIFY(panel->stopAll()->isVisible() && !panel->goLive()->isVisible());
        QVERIFY(panel->livePill()->isVisible());
        QRegularExpression rate(QStringLiteral("^\\d+\\.\\d Mb/s$"));
        QTRY_VERIFY_WITH_TIMEOUT(
            rate.match(panel->destinations()->findChild<QLabel*>(QStringLiteral("rate"))->text())
                    .hasMatch() &&
                panel->upload()->text() != QStringLiteral("Up 0.0 Mb/s"),
            15000);
        QTest::qWait(300);
        apptest::saveScreenshot(*panel, QStringLiteral("menubar-live"));

        // While the session runs: Output and Recording are shown but locked, Audio stays editable, and the
        // orientation says why it cannot change.
        auto* output = qobject_cast<settings::OutputSettingsTab*>(settingsWindow.page());
        QVERIFY(output && !output->widget()->isEnabled());
        settingsWindow.selectTab("recording");
        QVERIFY(!qobject_cast<settings::RecordingSettingsTab*>(settingsWindow.page())->widget()->isEnabled());
        settingsWindow.selectTab("general");
        auto* general = qobject_cast<settings::GeneralSettingsTab*>(settingsWindow.page());
        QVERIFY(!general->orientation()->isEnabled());
        QCOMPARE(general->orientationMessage()->text(),
                 QStringLiteral("You’re live in Landscape. Stop the stream to switch to Portrait."));
        apptest::saveScreenshot(settingsWindow, QStringLiteral("settings-general-live"));
        settingsWindow.selectTab("audio");
        auto* audio = qobject_cast<settings::AudioSettingsTab*>(settingsWindow.page());
        QVERIFY(audio->widget()->isEnabled());
        audio->masterLevel()->step(-0.5);
        QCOMPARE(m.engine().mixer().master().gainDB, -0.5);

        panel->stopAll()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m.isLive(), 10000);
        QTRY_VERIFY(panel->goLive()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!m.hasSession(), 10000);
        settingsWindow.selectTab("general");
        QTRY_VERIFY(
            qobject_cast<settings::GeneralSettingsTab*>(settingsWindow.page())->orientation()->isEnabled());

        // A requirement this build does not meet holds Go Live back.
        m.setUpdateRequirement(UpdateRequirement{"999999999", std::string("99.0")});
        QTRY_COMPARE(panel->goLive()->isEnabled(), goLiveEnabled(m.updateStatus()));
        if (m.updateStatus().kind != ForcedUpdate::Status::Kind::ok) QVERIFY(!panel->goLive()->isEnabled());
    }

    // Under a real tray (trayer, an XEmbed host at the top right): the studio's icon docks, a click on
    // it opens the panel as a popup right under it.
    void popupUnderATray() {
        if (!testing::haveProgram("trayer")) QSKIP("trayer is not installed");
        testing::TempDir root;
        testing::Process tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                               "--width", "96", "--height", "28", "--SetDockType", "false",
                               "--SetPartialStrut", "false", "--transparent", "false", "--expand", "false"},
                              {}, root / "tray.log");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        QSystemTrayIcon* icon = studio.menuBarLabel().icon();
        QVERIFY(studio.menuBarLabel().isAvailable() && icon->isVisible());
        // Docked in trayer's panel at the top right (before that the icon sits at 0,0).
        QTRY_VERIFY_WITH_TIMEOUT(icon->geometry().right() > 1800 && icon->geometry().top() < 28, 10000);
        const QRect docked = icon->geometry();

        // The click goes through the X server, as a user's does.
        const QPoint centre = docked.center();
        QCOMPARE(testing::run({"xdotool", "mousemove", std::to_string(centre.x()), std::to_string(centre.y()),
                               "click", "1"})
                     .exitCode,
                 0);
        QWidget* popup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->isVisible() && window->windowType() == Qt::Popup &&
                        window->findChild<MenuBarPanel*>())
                        popup = window;
                return popup != nullptr;
            }(),
            10000);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QRect shown = popup->frameGeometry();
        QVERIFY(shown.top() > docked.bottom() && shown.top() <= docked.bottom() + 10);
        QVERIFY(shown.right() <= 1919 && std::abs(shown.center().x() - centre.x()) <= shown.width() / 2);
        QTest::qWait(300);
        const QRect area = shown.united(docked).adjusted(-40, -4, 4, 4).intersected(QRect(0, 0, 1920, 1200));
        apptest::saveScreen(QStringLiteral("menubar-popup-under-tray"), area);
        popup->close();
    }
};

DIVEZUZ_APP_SUITE(MenuBarPanelIntegration);
#include "MenuBarPanelIntegration.moc"
