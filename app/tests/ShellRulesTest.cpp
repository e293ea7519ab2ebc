// The shell's decisions without windows: menu titles and lists, the document menus'
// rules, the quit text and the single table of shortcuts.
#include "AppTestSupport.h"
#include "app/kit/MenuPlacement.h"
#include "app/kit/Mnemonics.h"

#include "app/shell/MenuBarLabel.h"
#include "app/shell/MenuRules.h"
#include "app/shell/MenuShortcutTitles.h"
#include "app/shell/MenuShortcuts.h"
#include "app/shell/StudioApplication.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

#include <set>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

LibraryEntry entry(std::string name) {
    return LibraryEntry{Uuid::random(), std::move(name), Date{}};
}

} // namespace

class ShellRulesTest : public QObject {
    Q_OBJECT
private slots:
    void rotation_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("expected");
        QTest::newRow("270 + 90") << 270.0 << 90.0 << 0.0;
        QTest::newRow("0 - 90") << 0.0 << -90.0 << 270.0;
        QTest::newRow("90 + 180") << 90.0 << 180.0 << 270.0;
        QTest::newRow("-450") << -360.0 << -90.0 << 270.0;
        QTest::newRow("just under 360") << 359.9999999999 << 0.0 << 0.0;
        QTest::newRow("720 + 45") << 720.0 << 45.0 << 45.0;
    }

    void rotation() {
        QFETCH(double, start);
        QFETCH(double, step);
        QFETCH(double, expected);
        QCOMPARE(normalisedRotation(start + step), expected);
    }

    void qtPlatformInAWaylandSession_data() {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("expected"); // empty: left to Qt
        QTest::newRow("XWayland there") << true << ""
                                        << ":0"
                                        << "xcb";
        QTest::newRow("no XWayland") << true << ""
                                     << ""
                                     << "wayland";
        QTest::newRow("the user's choice") << true << "wayland"
                                           << ":0"
                                           << "";
        QTest::newRow("X11 session") << false << ""
                                     << ":0"
                                     << "";
    }

    void qtPlatformInAWaylandSession() {
        QFETCH(bool, wayland);
        QFETCH(QString, chosen);
        QFETCH(QString, display);
        QFETCH(QString, expected);
        const auto platform =
            qtPlatformForSession(wayland, chosen.toStdString(), display.toStdString()).value_or("");
        QCOMPARE(QString::fromStdString(platform), expected);
    }

    void undoTitles() {
        QCOMPARE(undoTitle(std::nullopt), QStringLiteral("Undo"));
        QCOMPARE(undoTitle(std::string("Duplicate Layers")), QStringLiteral("Undo Duplicate Layers"));
        QCOMPARE(redoTitle(std::string("Rotate Clockwise")), QStringLiteral("Redo Rotate Clockwise"));
    }

    void twelveScenesAfterAGroup() {
        SceneCollection collection;
        StudioScene group;
        group.id = Uuid::random();
        group.name = "Group";
        group.isGroup = true;
        collection.scenes.push_back(group);
        for (int i = 1; i <= 12; ++i) {
            StudioScene scene;
            scene.id = Uuid::random();
            scene.name = "Scene " + std::to_string(i);
            collection.scenes.push_back(scene);
        }
        auto entries = sceneMenuEntries(collection);
        QCOMPARE(entries.size(), std::size_t(9));
        QCOMPARE(entries.front().title, QStringLiteral("Scene 1"));
        QCOMPARE(entries.front().digit, 1);
        QCOMPARE(entries.back().title, QStringLiteral("Scene 9"));
        QCOMPARE(entries.back().digit, 9);
    }

    void quickTransitions() {
        TransitionSettings transitions;
        transitions.quick.clear();
        for (int i = 0; i < 5; ++i) {
            TransitionSpec spec;
            spec.durationMs = 100 * (i + 1);
            transitions.quick.push_back(spec);
        }
        auto entries = quickTransitionEntries(transitions);
        QCOMPARE(entries.size(), std::size_t(5));
        QCOMPARE(entries[3].digit, 4);
        QCOMPARE(entries[4].digit, 0);
        QCOMPARE(entries[0].title, QString::fromStdString(transitions.quick[0].label()));
        transitions.quick.clear();
        QVERIFY(quickTransitionEntries(transitions).empty());
    }

    void documentMenus() {
        std::vector<LibraryEntry> entries{entry("Main"), entry("Untitled"), entry("Untitled 2")};
        QCOMPARE(proposedNewName(entries), std::string("Untitled 3"));
        QCOMPARE(proposedNewName({}), std::string("Untitled"));

        // No active entry: nothing checked; duplicate, rename and export need one.
        DocumentMenuState none = documentMenuState(DocumentKind::collections, entries, std::nullopt, false);
        QVERIFY(!none.entries[0].checked);
        QVERIFY(none.newEnabled);
        QVERIFY(!none.duplicateEnabled);
        QVERIFY(!none.renameEnabled);
        QVERIFY(!none.exportEnabled);

        // While live, the profile menu locks everything but the active profile and renaming.
        DocumentMenuState locked = documentMenuState(DocumentKind::profiles, entries, entries[1].id, true);
        QVERIFY(locked.showLiveLine);
        QVERIFY(!locked.newEnabled);
        QVERIFY(!locked.duplicateEnabled);
        QVERIFY(locked.renameEnabled);
        QVERIFY(!locked.entries[0].enabled);
        QVERIFY(locked.entries[1].enabled && locked.entries[1].checked);

        // Collections keep switching while live.
        DocumentMenuState collections =
            documentMenuState(DocumentKind::collections, entries, entries[1].id, true);
        QVERIFY(!collections.showLiveLine);
        QVERIFY(collections.entries[0].enabled);
        QVERIFY(collections.duplicateEnabled);
    }

    void promptAnswers() {
        QCOMPARE(promptAnswer(QStringLiteral("  Show  \n")), std::optional<std::string>("Show"));
        QVERIFY(!promptAnswer(QStringLiteral("   ")));
    }

    void quitTexts() {
        QCOMPARE(quitWhileLiveText(false), QStringLiteral("Quitting stops every destination."));
        QCOMPARE(quitWhileLiveText(true),
                 QStringLiteral("Quitting stops every destination and finishes the recording."));
        QCOMPARE(helpWithShortcut(QStringLiteral("Stop recording"),
                                  shortcutText(MenuCommand::startOrStopRecording)),
                 QStringLiteral("Stop recording (Ctrl+Shift+R)"));
        QCOMPARE(menuBarLabelLook(true).accessibleText, QStringLiteral("Divezuz: live"));
        QCOMPARE(menuBarLabelLook(false).symbol, QStringLiteral("dot.radiowaves.left.and.right"));
    }

    void popupPlacement() {
        const QRect room(0, 0, 1920, 1080);
        const QSize popup(320, 400);
        // Under a tray at the top right, kept on screen.
        QCOMPARE(menuBarPopupPosition(QRect(1890, 0, 24, 24), {}, popup, room), QPoint(1600, 28));
        // Above a tray at the bottom.
        QCOMPARE(menuBarPopupPosition(QRect(900, 1056, 24, 24), {}, popup, room), QPoint(751, 652));
        // No icon geometry: under the pointer, kept on screen.
        QCOMPARE(menuBarPopupPosition(QRect(), QPoint(10, 700), popup, room), QPoint(0, 680));
    }

    void sectionTitlesTakeNoLetters() {
        // Titles shown as widgets between the items, as the Add Source menu has them: were they given
        // letters, these four would leave "Scene" none of its own.
        QMenu menu;
        std::vector<QWidgetAction*> titles;
        for (const char* text : {"Scenes", "Capture", "Effects", "Network"}) {
            auto* title = new QWidgetAction(&menu);
            title->setDefaultWidget(new QLabel(QString::fromLatin1(text)));
            title->setText(QString::fromLatin1(text));
            title->setEnabled(false);
            menu.addAction(title);
            titles.push_back(title);
        }
        QAction* scene = menu.addAction(QStringLiteral("Scene"));
        QAction* camera = menu.addAction(QStringLiteral("Camera…"));
        kit::giveMnemonics(menu);
        QCOMPARE(kit::mnemonicOf(scene->text()), QChar(u'S'));
        QCOMPARE(kit::mnemonicOf(camera->text()), QChar(u'C'));
        for (QWidgetAction* title : titles)
            QVERIFY2(kit::mnemonicOf(title->text()).isNull(), qPrintable(title->text()));
    }

    void menuBesideItsButton() {
        // A 1366×768 screen under a 32-pixel panel; a menu of 300×520 from a 120×28 button at x 20.
        const QRect screen(0, 32, 1366, 736);
        const QSize menu(300, 520);
        const struct {
            int buttonTop;
            QPoint at;
        } cases[] = {
            {100, QPoint(20, 128)},  // below: the whole menu fits under the button
            {700, QPoint(20, 180)},  // above: the bottom has no room, the top has
            {400, QPoint(140, 248)}, // beside: room on neither; level with the button, kept on the screen
        };
        for (const auto& c : cases) {
            const QRect button(20, c.buttonTop, 120, 28);
            const QPoint at = kit::menuBesideButton(button, menu, screen);
            QCOMPARE(at, c.at);
            QVERIFY(!QRect(at, menu).intersects(button));
            QVERIFY(screen.contains(QRect(at, menu)));
        }
        // No room to the right: to the left of the button.
        const QRect rightEdge(1200, 400, 120, 28);
        QCOMPARE(kit::menuBesideButton(rightEdge, menu, screen), QPoint(900, 248));
    }

    void oneTableOfShortcuts() {
        // Every combination is used once, and the model's table holds each of them plus Stop.
        std::set<QKeySequence> seen;
        for (const MenuShortcut& shortcut : menuShortcutTable()) {
            QKeySequence sequence = shortcutFor(shortcut.command);
            QVERIFY2(seen.insert(sequence).second, qPrintable(sequence.toString()));
        }
        KeyComboTitles titles = menuShortcutTitles();
        QCOMPARE(titles.size(), menuShortcutTable().size() + 1);
        QCOMPARE(shortcutText(MenuCommand::goLiveOrStopAll), QStringLiteral("Ctrl+L"));
        QCOMPARE(shortcutText(MenuCommand::quickTransition1), QStringLiteral("Ctrl+Super+1"));
        QCOMPARE(shortcutText(MenuCommand::pauseOrResumeRecording), QStringLiteral("Ctrl+Alt+Shift+R"));
        // The File menu's Settings… is a menu shortcut for the hotkey conflicts too.
        QCOMPARE(titles.at(KeyCombo{43, KeyModifiers(KeyModifiers::command)}), std::string("Settings…"));
        QCOMPARE(shortcutFor(MenuCommand::openSettings), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
};

DIVEZUZ_APP_SUITE(ShellRulesTest);
#include "ShellRulesTest.moc"
