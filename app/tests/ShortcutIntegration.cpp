// The hotkeys page of a running studio on the test's X server, keys typed through XTest (xdotool): a
// recorder records what is pressed, the recorded grab then works desktop-wide, a second recorder takes
// the keyboard over, and another program's grab shows on its row.
#include "AppTestSupport.h"
#include "KeyCodes.h"

// moc cannot read the standard concepts header these pull in.
#ifndef Q_MOC_RUN
#include "app/hotkeys/GlobalHotkeyCenter.h"
#include "app/hotkeys/ModelHotkeyHost.h"
#include "app/model/AppModel.h"
#endif
#include "app/settings/HotkeysSettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/shell/Studio.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <xcb/xcb.h>

using namespace divezuz;
using namespace divezuz::settings;

namespace {

int xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args);
}

using apptest::keys::vkF9;
using apptest::keys::vkK;

/// The studio's settings window on the Hotkeys page, with the keyboard.
SettingsWindow& openHotkeys(shell::Studio& studio) {
    studio.openSettings().selectTab("hotkeys");
    SettingsWindow& window = *studio.settingsWindow();
    (void)QTest::qWaitForWindowExposed(&window);
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return window;
}

} // namespace

class ShortcutIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(testing::haveProgram("xdotool"), "xdotool is needed"); }

    void recordingTakesRealKeys() {
        testing::TempDir root;
        auto studio = apptest::freshStudio(root);
        AppModel& model = studio->model();
        SettingsWindow& window = openHotkeys(*studio);
        auto* tab = qobject_cast<HotkeysSettingsTab*>(window.page());
        QVERIFY(tab);
        auto& centre = studio->hotkeys();
        const auto* studioMode = tab->row("Toggle Studio Mode");
        const auto* transition = tab->row("Transition");
        QVERIFY(studioMode && transition);
        QCOMPARE(studioMode->recorder->faceText(), QStringLiteral("Record Shortcut"));
        QVERIFY(!studioMode->clear->isEnabled());

        QTest::mouseClick(studioMode->recorder, Qt::LeftButton);
        QVERIFY(studioMode->recorder->isRecording());
        QCOMPARE(centre.suspendCount(), 1);
        apptest::saveScreenshot(window, QStringLiteral("settings-hotkeys-recording"));
        // A modifier alone keeps listening; the key with it is the combination. The combination
        // recorded below, typed after Shift alone, shows that Shift did not end the recording.
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("shift")}), 0);
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+k")}), 0);
        QTRY_VERIFY(!studioMode->recorder->isRecording());
        QCOMPARE(model.hotkeyBindings().size(), std::size_t(1));
        QVERIFY(model.hotkeyBindings()[0].combo ==
                (KeyCombo{vkK, KeyModifiers(KeyModifiers::command | KeyModifiers::shift)}));
        QCOMPARE(centre.suspendCount(), 0);
        QCOMPARE(tab->row("Toggle Studio Mode")->recorder->faceText(), QStringLiteral("Ctrl+Shift+K"));
        QVERIFY(tab->row("Toggle Studio Mode")->clear->isEnabled());

        // Ownership moves to a second recorder without a second suspension; bare Escape cancels it.
        QTest::mouseClick(studioMode->recorder, Qt::LeftButton);
        QTest::mouseClick(transition->recorder, Qt::LeftButton);
        QVERIFY(!studioMode->recorder->isRecording() && transition->recorder->isRecording());
        QCOMPARE(centre.suspendCount(), 1);
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QTRY_VERIFY(!transition->recorder->isRecording());
        QCOMPARE(model.hotkeyBindings().size(), std::size_t(1));

        // Recorded Ctrl+Shift+F9 is grabbed desktop-wide and toggles studio mode.
        QTest::mouseClick(studioMode->recorder, Qt::LeftButton);
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")}), 0);
        QTRY_VERIFY(model.hotkeyBindings()[0].combo.keyCode == vkF9);
        bool before = model.settings().studioMode;
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")}), 0);
        QTRY_VERIFY(model.settings().studioMode != before);

        // Recording another row's key takes it without firing it: both rows warn.
        QTest::mouseClick(transition->recorder, Qt::LeftButton);
        bool studioModeNow = model.settings().studioMode;
        QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+F9")}), 0);
        QTRY_COMPARE(model.hotkeyBindings().size(), std::size_t(2));
        QCOMPARE(model.settings().studioMode, studioModeNow);
        QVERIFY(tab->row("Transition")
                    ->warning->text()
                    .startsWith(QStringLiteral("Also assigned to “Toggle Studio Mode”")));
        QVERIFY(tab->row("Toggle Studio Mode")
                    ->warning->text()
                    .startsWith(QStringLiteral("Also assigned to “Transition”")));
        QTest::qWait(100);
        apptest::saveScreenshot(window, QStringLiteral("settings-hotkeys-duplicate"));

        // Clearing takes the binding away.
        tab->row("Transition")->clear->click();
        QCOMPARE(model.hotkeyBindings().size(), std::size_t(1));
        QVERIFY(!tab->row("Transition")->clear->isEnabled());

        // Search.
        tab->search()->setText(QStringLiteral("  nothing like it "));
        QVERIFY(tab->emptyText()->isVisible());
        QCOMPARE(tab->emptyText()->text(), QStringLiteral("No hotkeys match “  nothing like it ”."));
        tab->search()->setText(QStringLiteral("studio"));
        QVERIFY(!tab->emptyText()->isVisible());
    }

    void anotherProgramsGrab() {
        // Another client holds Ctrl+Shift+F10 (X key code 76) on this display.
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        for (int lock :
             {0, int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)})
            xcb_grab_key(other, 0, root, std::uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | lock), 76,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_flush(other);
        testing::TempDir root_;
        auto studio = apptest::freshStudio(root_);
        SettingsWindow& window = openHotkeys(*studio);
        auto* tab = qobject_cast<HotkeysSettingsTab*>(window.page());
        // The key goes to the other program while it holds it, so the row gets it the way a typed one
        // is stored.
        hotkeys::ModelHotkeyHost(studio->model())
            .setCombo(KeyCombo{109, KeyModifiers(KeyModifiers::command | KeyModifiers::shift)},
                      *HotkeyAction::make(HotkeyKind::saveReplay), studio->hotkeys());
        QTRY_COMPARE(tab->row("Save Replay")->warning->text(), QStringLiteral("In use by another app."));
        QTest::qWait(100);
        apptest::saveScreenshot(window, QStringLiteral("settings-hotkeys-in-use"));
        xcb_disconnect(other);
    }
};

DIVEZUZ_APP_SUITE(ShortcutIntegration);
#include "ShortcutIntegration.moc"
