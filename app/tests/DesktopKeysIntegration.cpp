// The desktop's keyboard conventions, with keys pressed through XTest (xdotool) as a user's keyboard
// sends them: Alt and a title's letter or F10 open the menu bar's menus, F2 renames the selected scene
// or layer, Shift+F10 and the Menu key open the focused list's context menu. Every item of those menus
// is picked by a letter of its own. And where the file
// dialog opens: at home, then in the folder of the last file chosen.
#include "AppTestSupport.h"

#include "app/kit/FilePanel.h"
#include "app/kit/Mnemonics.h"
#include "app/model/AppModel.h"
#include "app/settings/HotkeysSettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/sidebar/LayerTreeModel.h"
#include "app/sidebar/SceneListModel.h"
#include "app/sidebar/SidebarView.h"
#include "app/window/MainWindow.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using namespace divezuz;

namespace {

bool press(const std::string& keys) {
    return testing::run({"xdotool", "key", "--clearmodifiers", keys}, std::chrono::seconds(20)).exitCode == 0;
}

/// The popup menu open now, or null.
QMenu* openMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList texts(QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions())
        out << apptest::shown(action);
    return out;
}

/// Once the open menu is on the screen and painted: its picture with `area`, into <name>.png.
void shootMenu(const QString& name, const QRect& area) {
    QMenu* menu = openMenu();
    QVERIFY(menu && QTest::qWaitForWindowExposed(menu));
    QVERIFY(apptest::settled());
    apptest::saveScreen(name, area.united(menu->frameGeometry()));
}

void closePopups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

class DesktopKeysIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<shell::Studio> studio_;

    void openStudio() {
        if (!testing::haveProgram("xdotool")) QSKIP("xdotool is not installed (tools/packages.txt)");
        studio_ = apptest::freshStudio(root_);
        apptest::useSmallCanvases(studio_->model());
        studio_->show();
        QVERIFY(QTest::qWaitForWindowActive(&studio_->mainWindow()));
    }

private slots:
    void cleanup() {
        closePopups();
        studio_.reset();
    }

    void menuBarFromTheKeyboard() {
        openStudio();
        // Each title has a letter of its own.
        std::set<QKeySequence> letters;
        for (QAction* title : studio_->mainWindow().menuBar()->actions()) {
            const QKeySequence letter = QKeySequence::mnemonic(title->text());
            QVERIFY2(!letter.isEmpty(), qPrintable(title->text() + QStringLiteral(" has no letter")));
            QVERIFY2(letters.insert(letter).second,
                     qPrintable(title->text() + QStringLiteral(" shares its letter")));
        }
        QCOMPARE(letters.size(), std::size_t(10));

        struct Case {
            const char* keys;
            const char* menu;
        };
        for (const Case& c : {Case{"alt+f", "File"}, Case{"alt+t", "Stream"},
                              Case{"alt+c", "Scene Collection"}, Case{"F10", "File"}}) {
            QMenu* expected = studio_->menus().menu(QString::fromLatin1(c.menu));
            QVERIFY(press(c.keys));
            QTRY_VERIFY2(openMenu() == expected && expected->isVisible(), c.keys);
            shootMenu(QStringLiteral("keys-%1").arg(QString::fromLatin1(c.keys).replace('+', '-')),
                      studio_->mainWindow().frameGeometry().adjusted(0, 0, 0, -500));
            QVERIFY(press("Escape"));
            QTRY_VERIFY(!expected->isVisible());
            // Escape leaves the bar itself highlighted for the arrows; a second one gives the keys back.
            QVERIFY(press("Escape"));
            QVERIFY(apptest::settled());
        }
    }

    void everyMenuItemHasALetterOfItsOwn() {
        openStudio();
        AppModel& m = studio_->model();
        // A scene named with an & shows the & and underlines nothing of it; a selected layer and studio
        // mode open the Layer and Scene submenus.
        m.renameScene(m.editingScene()->id, "Q&A Live");
        m.addScene("Interview");
        const Uuid layer = *m.addSource(
            SourceDescriptor(Uuid::random(), "Backdrop", SourceKind::color, "#336699"), ItemLayout{});
        m.setSelection({layer});
        m.setSelectedItemID(layer);
        m.setStudioMode(true);
        QVERIFY(apptest::settled());

        QMenuBar* bar = studio_->mainWindow().menuBar();
        std::function<void(QMenu&, const QString&)> check = [&](QMenu& menu, const QString& path) {
            QTRY_VERIFY2(menu.isVisible(), qPrintable(path));
            std::map<QChar, QString> letters;
            for (QAction* item : menu.actions()) {
                if (item->isSeparator() || !item->isVisible()) continue;
                const QString where = path + QStringLiteral(" ▸ ") + apptest::shown(item);
                const QChar letter = kit::mnemonicOf(item->text());
                QVERIFY2(!letter.isNull(), qPrintable(where + QStringLiteral(" has no letter")));
                const auto [owner, fresh] = letters.emplace(letter, where);
                QVERIFY2(fresh, qPrintable(where + QStringLiteral(" shares ") + letter +
                                           QStringLiteral(" with ") + owner->second));
                if (QMenu* sub = item->menu()) {
                    sub->popup(menu.geometry().topRight());
                    check(*sub, where);
                    if (QTest::currentTestFailed()) return;
                    sub->close();
                }
            }
        };
        for (QAction* title : bar->actions()) {
            bar->setActiveAction(title);
            check(*title->menu(), apptest::shown(title));
            if (QTest::currentTestFailed()) return;
            closePopups();
        }
        QMenu* scene = studio_->menus().menu(QStringLiteral("Scene"));
        QVERIFY(apptest::actionNamed(*scene, QStringLiteral("Q&A Live")));

        // Opened from the keyboard, the menus underline the letters.
        for (const char* keys : {"alt+l", "alt+s"}) {
            QVERIFY(press(keys));
            QTRY_VERIFY2(openMenu(), keys);
            shootMenu(QStringLiteral("keys-letters-%1").arg(QString::fromLatin1(keys).replace('+', '-')),
                      studio_->mainWindow().frameGeometry().adjusted(0, 0, 0, -400));
            closePopups();
            QVERIFY(press("Escape"));
            QVERIFY(apptest::settled());
        }

        // Alt+F, then the letter of Settings…, opens Settings.
        QVERIFY(!studio_->settingsWindow() || !studio_->settingsWindow()->isVisible());
        const QChar letter =
            kit::mnemonicOf(studio_->menus().action(shell::MenuCommand::openSettings)->text());
        QVERIFY(press("alt+f"));
        QTRY_VERIFY(openMenu() == studio_->menus().menu(QStringLiteral("File")));
        QVERIFY(press(QString(letter).toLower().toStdString()));
        QTRY_VERIFY(studio_->settingsWindow() && studio_->settingsWindow()->isVisible());

        // The hotkeys page names the actions and the menu items its keys would take over as they read.
        constexpr std::uint16_t vkL = 37;
        m.setHotkeyBindings({HotkeyBinding{Uuid::random(), *HotkeyAction::make(HotkeyKind::toggleStudioMode),
                                           KeyCombo{vkL, KeyModifiers(KeyModifiers::command)}}});
        studio_->settingsWindow()->selectTab("hotkeys");
        auto* hotkeys = qobject_cast<settings::HotkeysSettingsTab*>(studio_->settingsWindow()->page());
        QVERIFY(hotkeys);
        const auto* row = hotkeys->row("Toggle Studio Mode");
        QVERIFY(row);
        QTRY_COMPARE(row->warning->text(), QStringLiteral("Replaces the menu shortcut for “Go Live”."));
        studio_->settingsWindow()->close();
    }

    void renameAndContextMenuFromTheKeyboard() {
        openStudio();
        AppModel& m = studio_->model();
        m.addScene();
        const Uuid layer = *m.addSource(
            SourceDescriptor(Uuid::random(), "Backdrop", SourceKind::color, "#336699"), ItemLayout{});
        auto* sidebar = studio_->mainWindow().findChild<sidebar::SidebarView*>();
        QVERIFY(sidebar);

        // F2 on the scene list renames the scene being edited; typing and Return keep the name.
        const Uuid scene = m.editingScene()->id;
        QTreeView* scenes = sidebar->scenesView();
        scenes->setFocus();
        QTRY_VERIFY(scenes->hasFocus());
        QVERIFY(press("F2"));
        QTRY_COMPARE(sidebar->renamingScene(), std::optional(scene));
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(field);
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Interview"));
        apptest::saveScreenshot(studio_->mainWindow(), QStringLiteral("keys-f2-scene"));
        QVERIFY(press("Return"));
        QTRY_COMPARE(m.editingScene()->name, std::string("Interview"));

        // Shift+F10 and the Menu key open the scene's own menu, as a right click on its row does.
        for (const char* keys : {"shift+F10", "Menu"}) {
            scenes->setFocus();
            QTRY_VERIFY(scenes->hasFocus());
            QVERIFY(press(keys));
            QTRY_VERIFY2(openMenu(), keys);
            QVERIFY2(texts(*openMenu()).contains(QStringLiteral("Rename")),
                     qPrintable(texts(*openMenu()).join('|')));
            QVERIFY2(scenes->viewport()
                         ->rect()
                         .translated(scenes->viewport()->mapToGlobal(QPoint()))
                         .contains(openMenu()->pos()),
                     "the menu opens beside the row");
            shootMenu(QStringLiteral("keys-%1-scenes").arg(QString::fromLatin1(keys).replace('+', '-')),
                      studio_->mainWindow().frameGeometry());
            closePopups();
        }

        // The layer list: F2 on the selected layer, and its menu from the keyboard.
        m.setSelection({layer});
        m.setSelectedItemID(layer);
        QTreeView* layers = sidebar->sourcesView();
        layers->setFocus();
        QTRY_VERIFY(layers->hasFocus());
        QVERIFY(press("F2"));
        QTRY_COMPARE(sidebar->renamingSource(), std::optional(layer));
        QVERIFY(press("Escape"));
        QTRY_VERIFY(!sidebar->renamingSource());
        layers->setFocus();
        QTRY_VERIFY(layers->hasFocus());
        QVERIFY(press("shift+F10"));
        QTRY_VERIFY(openMenu());
        QVERIFY2(texts(*openMenu()).contains(QStringLiteral("Rename")),
                 qPrintable(texts(*openMenu()).join('|')));
        closePopups();
    }

    void fileDialogOpensAtHomeThenWhereTheLastFileWas() {
        testing::TempDir home("divezuz-home");
        testing::TempDir started("divezuz-started");
        std::filesystem::create_directories(home / "Videos");
        std::ofstream(home / "Videos" / "clip.mp4") << "not a video";
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldCurrent = QDir::currentPath();
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
        // As when the studio starts from a checkout: the working folder is no place to look for media.
        QDir::setCurrent(QString::fromStdString(started.path().string()));
        kit::FilePanel::install(nullptr);
        QStringList opened;
        // Each panel is answered with the file where it opened as expected, and cancelled elsewhere.
        auto answer = [&opened](const std::filesystem::path& expected, const std::filesystem::path& file) {
            apptest::whenModalUp({QStringLiteral("QFileDialog")}, [&opened, expected, file](QWidget& dialog) {
                auto& panel = static_cast<QFileDialog&>(dialog);
                const QString folder = panel.directory().absolutePath();
                opened << folder;
                if (folder != QString::fromStdString(expected.string())) {
                    static_cast<QDialog&>(panel).reject();
                    return;
                }
                panel.selectFile(QString::fromStdString(file.string()));
                // Qt leaves the name field alone while it has the focus, as it may in the second panel:
                // the name is then typed there, as a user would.
                if (panel.selectedFiles().isEmpty())
                    if (auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        name->setText(QString::fromStdString(file.string()));
                if (panel.selectedFiles().isEmpty()) {
                    static_cast<QDialog&>(panel).reject();
                    return;
                }
                static_cast<QDialog&>(panel).accept();
            });
        };
        answer(home.path(), home / "Videos" / "clip.mp4");
        auto first =
            kit::FilePanel::shared().chooseFile(nullptr, QStringLiteral("Choose a video"), QString());
        answer(home / "Videos", home / "Videos" / "clip.mp4");
        auto second =
            kit::FilePanel::shared().chooseFile(nullptr, QStringLiteral("Choose a video"), QString());
        qputenv("HOME", oldHome);
        QDir::setCurrent(oldCurrent);
        kit::FilePanel::install(nullptr);
        QCOMPARE(opened, (QStringList{QString::fromStdString(home.path().string()),
                                      QString::fromStdString((home / "Videos").string())}));
        QVERIFY(first && second);
        QCOMPARE(*second, home / "Videos" / "clip.mp4");
    }
};

DIVEZUZ_APP_SUITE(DesktopKeysIntegration);
#include "DesktopKeysIntegration.moc"
