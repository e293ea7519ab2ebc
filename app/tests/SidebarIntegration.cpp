// The sidebar in the main window with the real model and engine (CPU renderer) in a fresh folder:
// scenes added, renamed inline, switched, dragged, deleted and brought back; sources added through the
// Add Source menu, its text sheet and a file panel, reordered, hidden per canvas, grouped and removed,
// each seen on the stage; refusals; and a burst of collection changes under a scrolled selection.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/sidebar/LayerTreeModel.h"
#include "app/sidebar/SceneListModel.h"
#include "app/sidebar/SidebarButton.h"
#include "app/sidebar/SidebarView.h"
#include "app/sidebar/SourceRowDelegate.h"
#include "app/sidebar/TextSheet.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cmath>

using namespace divezuz;
using namespace divezuz::shell;
using sidebar::SidebarView;

namespace {

/// Says no to everything, and counts what it was asked.
class RefusingPermissions : public sidebar::PermissionProvider {
public:
    // Camera and microphone are refused in two different ways, denied and restricted.
    CaptureAuthorization camera() override { return CaptureAuthorization::denied; }
    CaptureAuthorization microphone() override { return CaptureAuthorization::restricted; }
    bool soundCapture() override { return false; }
    // Only counts the call, so refusalsAndRoutes can check that access was asked for exactly once.
    void requestSoundCapture() override { ++soundRequests; }
    int soundRequests = 0;
};

// Leaves requestSoundCapture alone, since sound capture already counts as allowed.
class AllowingPermissions : public sidebar::PermissionProvider {
public:
    CaptureAuthorization camera() override { return CaptureAuthorization::authorized; }
    CaptureAuthorization microphone() override { return CaptureAuthorization::authorized; }
    bool soundCapture() override { return true; }
};

// Builds a Studio on the CPU renderer in a fresh folder, with a sidebar whose hooks the test
// controls. The route names what to open at the start, and more can change the hooks for a single
// test. The folder has to outlive the returned Studio, so callers declare root first.
std::unique_ptr<Studio> sidebarStudio(const testing::TempDir& root,
                                      std::shared_ptr<sidebar::PermissionProvider> permissions,
                                      std::optional<std::string> route = std::nullopt,
                                      std::function<void(sidebar::SidebarHooks&)> more = {}) {
    Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.launch.route = std::move(route);
    options.renderer = ImageContext::Renderer::cpu;
    // Both lambdas hold permissions and more by value: the inner one runs when the main window
    // fills its sidebar slot, and by then the parameters of this function may be gone.
    options.views = [permissions, more](window::ViewSlots& viewSlots) {
        viewSlots.provide(window::ViewSlot::sidebar, [permissions, more](const window::SlotContext& context,
                                                                         const window::SlotArgs&,
                                                                         QWidget* parent) {
            sidebar::SidebarHooks hooks;
            hooks.permissions = permissions;
            // Reports no capture devices, so the tests do not depend on the hardware of the
            // machine.
            hooks.devices = [](SourceKind) { return std::vector<CaptureDeviceInfo>{}; };
            // Runs last, so a test can replace the defaults set above.
            if (more) more(hooks);
            return new SidebarView(context.model, std::move(hooks), SidebarView::Part::all, parent);
        });
    };
    return std::make_unique<Studio>(std::move(options));
}

// Null when the main window has no sidebar, so each test checks the result before using it.
SidebarView* sidebarOf(Studio& studio) {
    return studio.mainWindow().findChild<SidebarView*>();
}

// Reads the rows the list is showing and not the collection. The rows can follow a change a little
// later, so after an edit the tests poll this with QTRY_COMPARE.
QStringList sceneNames(SidebarView& view) {
    QStringList names;
    for (const auto& row : view.sceneRows()->rows())
        names << QString::fromStdString(row.name);
    return names;
}

// Lists top-level rows only, front layer first. A layer inside a group is not in the result.
QStringList layerNames(SidebarView& view) {
    QStringList names;
    auto* rows = view.layerRows();
    for (int i = 0; i < rows->rowCount(); ++i)
        names << rows->data(rows->index(i, 0), Qt::DisplayRole).toString();
    return names;
}

// Searches depth first and returns the first match. An entry's own title is compared before its
// submenu is entered, so "Scene" finds the submenu entry itself and "Guest" an entry inside it.
// Null when nothing matches.
QAction* actionNamed(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (apptest::shown(action) == title) return action;
        if (action->menu()) {
            if (QAction* inner = actionNamed(*action->menu(), title)) return inner;
        }
    }
    return nullptr;
}

// Builds the Add Source menu and triggers an entry without showing the menu. A failed check here
// marks the test as failed but returns only from this helper, so the calling test runs on.
void chooseFromAddSource(SidebarView& view, const QString& title) {
    std::unique_ptr<QMenu> menu(view.makeAddSourceMenu(nullptr));
    QAction* action = actionNamed(*menu, title);
    QVERIFY2(action, qPrintable(title));
    QVERIFY(action->isEnabled());
    action->trigger();
}

/// The name field open in the list now (closed ones linger until deleted).
QLineEdit* openEditor(QTreeView* list) {
    for (QLineEdit* field : list->findChildren<QLineEdit*>()) {
        if (field->isVisible()) return field;
    }
    return nullptr;
}

/// Types `path` into the next file panel that opens, and presses Return.
void typeIntoFilePanel(const QString& path) {
    // Nothing owns this timer, so it deletes itself once it has found a panel. The wait has to be
    // a timer because a modal panel can hold its caller in an event loop of its own, where timers
    // still fire.
    auto* poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Stopped before the typing, so no later tick can type into the panel a second time.
        poll->stop();
        poll->deleteLater();
        // This is the name Qt gives the field in its own file dialog. A native panel has no such
        // child, so the helper works only with the Qt one.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll->start();
}

// Makes the calls a view makes for an internal drag: take the row's data, ask whether it may land,
// drop it. Here to is the top-level row it is dropped in front of, so 0 means the top.
void dragRow(QAbstractItemModel& rows, int from, int to) {
    // The caller of mimeData owns what it returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(rows.mimeData({rows.index(from, 0)}));
    QVERIFY(rows.canDropMimeData(mime.get(), Qt::MoveAction, to, 0, {}));
    // The model carries the move out; the view never removes rows itself.
    QVERIFY(!rows.dropMimeData(mime.get(), Qt::MoveAction, to, 0, {}));
}

/// The stage's picture at a fraction of its size.
QColor stageAt(Studio& studio, double x, double y) {
    // Positions are fractions, so the same sample works at any window size or pixel ratio. Both
    // have to stay below 1, because 1.0 would land one pixel past the edge.
    QImage shot = studio.mainView().stage()->grab().toImage();
    return shot.pixelColor(static_cast<int>(shot.width() * x), static_cast<int>(shot.height() * y));
}

// Compares channel by channel, with room for scaling and colour conversion. With the default
// slack, a wanted red of 0x1C, which is 28, accepts 4 to 52.
bool near(const QColor& c, QRgb want, int slack = 24) {
    return std::abs(c.red() - qRed(want)) <= slack && std::abs(c.green() - qGreen(want)) <= slack &&
           std::abs(c.blue() - qBlue(want)) <= slack;
}

/// Waits for the stage to paint a few frames more, so a sample shows the collection as it is now.
void settle(Studio& studio) {
    window::PreviewView* stage = studio.mainView().stage();
    // A frame already on its way may still show the old collection, so one new frame is not
    // enough. From a count of 10 this waits for 14. The long timeout leaves room for the CPU
    // renderer.
    std::uint64_t before = stage->paintedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(stage->paintedFrames() > before + 3, 20000);
}

// Needs a scene to be open for editing. Ask again after a change to the collection instead of
// keeping the reference.
const StudioScene& editing(AppModel& m) {
    return *m.editingScene();
}

// Finds the first item of the edited scene whose source has this name, or null. The pointer goes
// into the collection and may be stale after the next edit, so the tests copy the id or look the
// layer up again.
const SceneItem* layerNamed(AppModel& m, const std::string& name) {
    for (const SceneItem& item : editing(m).items) {
        const SourceDescriptor* s = m.collection().source(item.sourceID);
        if (s && s->name == name) return &item;
    }
    return nullptr;
}

} // namespace

// Each test builds its own Studio in its own temporary folder, so no scenes, layers or undo steps
// pass from one to the next.
class SidebarIntegration : public QObject {
    Q_OBJECT
private slots:
    void scenesAddRenameSwitchDragDelete() {
        testing::TempDir root;
        auto studio = sidebarStudio(root, std::make_shared<AllowingPermissions>());
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        // The name editor takes typed keys and closes when it loses focus, so the window has to be
        // active before any renaming starts.
        studio->mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&studio->mainWindow()));
        AppModel& m = studio->model();
        SidebarView* view = sidebarOf(*studio);
        QVERIFY(view);
        QTreeView* list = view->scenesView();
        QCOMPARE(int(sceneNames(*view).size()), 1);
        // One scene: "Delete" is off.
        std::unique_ptr<QMenu> menu(view->makeSceneMenu(view->sceneRows()->rows()[0].id, nullptr));
        QVERIFY(!actionNamed(*menu, "Delete")->isEnabled());
        // "Show in Preview" is there only in studio mode, which is still off.
        QVERIFY(!actionNamed(*menu, "Show in Preview"));

        view->addSceneButton()->click();
        view->addSceneButton()->click();
        QTRY_COMPARE(int(sceneNames(*view).size()), 3);
        // The hint follows the row's position, so index 2 shows Ctrl+3.
        QCOMPARE(view->sceneRows()->rows()[2].hint, std::string("Ctrl+3"));
        // A scene just added becomes the active one, so after two clicks that is the last row.
        QCOMPARE(m.collection().activeScene()->name, view->sceneRows()->rows()[2].name);

        // A click switches the program; a double click (outside studio mode) edits the name in place.
        QRect first = list->visualRect(view->sceneRows()->index(0));
        // Adding made the last scene active, so a click on the first row has a visible effect to
        // wait for.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QTRY_COMPARE(m.collection().activeScene()->id, view->sceneRows()->rows()[0].id);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = openEditor(list)) != nullptr);
        QCOMPARE(field->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(field->text(), sceneNames(*view)[0]);
        // Selects the old name so that the typing replaces it and does not add to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Intro"));
        QTest::qWait(200);
        apptest::saveScreenshot(*view, QStringLiteral("sidebar-rename"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(sceneNames(*view)[0], QStringLiteral("Intro"));
        QTRY_VERIFY(!view->renamingScene());
        // The whole rename is one undo step, however many keys were typed.
        QCOMPARE(m.undoLabel().value_or(""), std::string("Rename Scene"));
        // Escape and blanks keep the name.
        view->startRenamingScene(view->sceneRows()->rows()[0].id);
        QTRY_VERIFY((field = openEditor(list)) != nullptr);
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Other"));
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!view->renamingScene());
        // The typed "Other" is thrown away, since Escape closes the editor without committing.
        QCOMPARE(sceneNames(*view)[0], QStringLiteral("Intro"));
        view->startRenamingScene(view->sceneRows()->rows()[0].id);
        QTRY_VERIFY((field = openEditor(list)) != nullptr);
        field->selectAll();
        // Return does commit, but a name made only of blanks is refused and the old one stays.
        QTest::keyClicks(field, QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!view->renamingScene());
        QCOMPARE(sceneNames(*view)[0], QStringLiteral("Intro"));

        // The row's menu, opened as a right click opens it, takes letters as the menu bar does: R renames.
        {
            QContextMenuEvent click(QContextMenuEvent::Mouse, first.center(),
                                    list->viewport()->mapToGlobal(first.center()));
            // sendEvent returns only when the handler has finished, so the handler has to leave
            // the menu open and come back. A menu that ran its own loop would stop the test on
            // this line.
            QApplication::sendEvent(list->viewport(), &click);
            QMenu* open = nullptr;
            QTRY_VERIFY((open = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
            QVERIFY(QTest::qWaitForWindowExposed(open));
            QTest::qWait(100);
            // Four pixels more on each side, so the picture includes the menu's border.
            apptest::saveScreen(QStringLiteral("sidebar-scene-menu"),
                                open->geometry().adjusted(-4, -4, 4, 4));
            QTest::keyClick(open, Qt::Key_R);
            QTRY_VERIFY(view->renamingScene());
            QTRY_VERIFY((field = openEditor(list)) != nullptr);
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(!view->renamingScene());
        }

        // Studio mode: a double click sends the scene to the program; the menu offers both ways.
        m.setStudioMode(true);
        // Taken now because the row's place in the list is needed, not its scene; index 2 is the
        // third row.
        QRect third = list->visualRect(view->sceneRows()->index(2));
        // A real double click: a click first, then the second press.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third.center());
        QTRY_COMPARE(m.collection().activeScene()->id, view->sceneRows()->rows()[2].id);
        // In studio mode the same double click that opened the editor earlier must not open it.
        QVERIFY(!view->renamingScene());
        // A menu shows the state at the time it was made, so it is built again after the change to
        // studio mode. The reset also deletes the previous one.
        menu.reset(view->makeSceneMenu(view->sceneRows()->rows()[0].id, nullptr));
        QVERIFY(actionNamed(*menu, "Show in Preview") && actionNamed(*menu, "Send to Program"));
        actionNamed(*menu, "Send to Program")->trigger();
        QTRY_COMPARE(m.collection().activeScene()->name, std::string("Intro"));
        m.setStudioMode(false);

        // Dragging the last row to the top.
        QStringList before = sceneNames(*view);
        // Rows 0, 1, 2 become 2, 0, 1: the last goes in front and the others keep their order.
        dragRow(*view->sceneRows(), 2, 0);
        QTRY_COMPARE(sceneNames(*view), QStringList({before[2], before[0], before[1]}));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Reorder Scenes"));

        // Deleted from its menu with no question, and back with undo.
        Uuid intro = view->sceneRows()->rows()[1].id;
        // The drag moved Intro from row 0 to row 1, and its id was read after that.
        menu.reset(view->makeSceneMenu(intro, nullptr));
        QVERIFY(actionNamed(*menu, "Delete")->isEnabled());
        actionNamed(*menu, "Delete")->trigger();
        QTRY_COMPARE(int(sceneNames(*view).size()), 2);
        QVERIFY(!sceneNames(*view).contains("Intro"));
        m.undo();
        // Undo brings the scene back to its old position and not to the end. Its id is unchanged
        // too, which the next step relies on.
        QTRY_COMPARE(sceneNames(*view)[1], QStringLiteral("Intro"));
        // Duplicate lands right after its scene.
        menu.reset(view->makeSceneMenu(intro, nullptr));
        actionNamed(*menu, "Duplicate")->trigger();
        QTRY_COMPARE(int(sceneNames(*view).size()), 4);
        // Three scenes plus the copy make four. Intro is at index 1, so its copy has to be at 2.
        QCOMPARE(sceneNames(*view)[2], QStringLiteral("Intro copy"));
    }

    void sourcesAddedAndEdited() {
        testing::TempDir root;
        // Pure magenta is far from the colour of the Colour layer, so a stage sample can tell the
        // two apart even with the slack in near().
        QImage magenta(320, 180, QImage::Format_RGB32);
        magenta.fill(QColor(255, 0, 255));
        QString png = QString::fromStdString((root / "logo.png").string());
        QVERIFY(magenta.save(png));
        auto studio = sidebarStudio(root, std::make_shared<AllowingPermissions>());
        // This test does not activate the window, so the previews are told directly that the app
        // is active. Otherwise settle() could wait for frames that are not painted.
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        SidebarView* view = sidebarOf(*studio);
        QVERIFY(view);
        QCOMPARE(view->sourcesHeaderText(),
                 QString::fromStdString("Sources in " + editing(m).name + " · Landscape"));
        // Rows a fresh scene starts with. Later counts are relative to this, so they hold whatever
        // the default scene contains.
        int fresh = view->layerRows()->rowCount();

        chooseFromAddSource(*view, QStringLiteral("Test Signal"));
        // A new layer goes to the top of the list. value(0) gives an empty string for an empty
        // list, so polling is fine before the first row is there.
        QTRY_COMPARE(layerNames(*view).value(0), QStringLiteral("Test signal"));
        chooseFromAddSource(*view, QStringLiteral("Colour"));
        QTRY_COMPARE(layerNames(*view).value(0), QStringLiteral("Colour"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Add Colour"));

        // Text… opens the sheet with the starting words; Return adds them.
        chooseFromAddSource(*view, QStringLiteral("Text…"));
        sidebar::TextSheet* sheet = nullptr;
        // The sheet may open a moment after the menu entry is triggered, so the pointer is fetched
        // again on each try.
        QTRY_VERIFY((sheet = view->textSheet()) != nullptr && sheet->isVisible());
        QCOMPARE(sheet->field()->text(), QStringLiteral("Live now"));
        QTest::qWait(200);
        apptest::saveScreen(QStringLiteral("sidebar-text-sheet"), sheet->frameGeometry());
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QTRY_COMPARE(layerNames(*view).value(0), QStringLiteral("Text"));
        QVERIFY(!view->textSheetShown());
        const SceneItem* text = layerNamed(m, "Text");
        QVERIFY(text);
        QCOMPARE(m.collection().source(text->sourceID)->text->text, std::string("Live now"));
        // A layer just added is also the selected one.
        QCOMPARE(m.selectedItemID(), std::optional(text->id));
        // Cancel keeps the words typed for the next opening.
        view->setTextSheetShown(true);
        QTRY_VERIFY((sheet = view->textSheet()) != nullptr);
        sheet->field()->setText(QStringLiteral("Back soon"));
        sheet->reject();
        QTRY_VERIFY(!view->textSheetShown());
        QCOMPARE(view->newText(), QStringLiteral("Back soon"));
        // Cancelling kept the words but added no layer, so there is still just the one.
        QCOMPARE(int(layerNames(*view).count(QStringLiteral("Text"))), 1);

        // Image…: a PNG typed into the file panel lands top right on the stage.
        typeIntoFilePanel(png);
        // The timer above has to be running already, because triggering this entry may not return
        // until the panel is closed.
        chooseFromAddSource(*view, QStringLiteral("Image…"));
        // The layer takes the file's name without its extension, so logo.png becomes logo.
        QTRY_COMPARE_WITH_TIMEOUT(layerNames(*view).value(0), QStringLiteral("logo"), 10000);
        const SceneItem* logo = layerNamed(m, "logo");
        // x is a fraction of the canvas width. With the left edge at 0.79, the sample at 0.88
        // below falls inside the picture and the one at 0.12 outside it.
        QVERIFY(logo && std::abs(logo->layout(CanvasID::landscape).x - 0.79) < 1e-9);
        // The four are Test signal, Colour, Text and logo.
        QCOMPARE(int(layerNames(*view).size()), fresh + 4);
        settle(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(near(stageAt(*studio, 0.88, 0.14), qRgb(255, 0, 255)), 10000);
        QVERIFY(!near(stageAt(*studio, 0.12, 0.14), qRgb(255, 0, 255)));

        // The colour dragged to the top of the list draws over everything.
        int colourRow = static_cast<int>(layerNames(*view).indexOf(QStringLiteral("Colour")));
        // The text and the logo were added after the colour, so its row is looked up and not
        // assumed.
        dragRow(*view->layerRows(), colourRow, 0);
        QTRY_COMPARE(layerNames(*view).value(0), QStringLiteral("Colour"));
        // The list runs from front to back and the items from back to front, so the top row is the
        // last item.
        QCOMPARE(m.collection().source(editing(m).items.back().sourceID)->name, std::string("Colour"));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Reorder Layers"));
        settle(*studio);
        // The colour fills the canvas, so once it is in front the centre of the stage shows it.
        QTRY_VERIFY_WITH_TIMEOUT(near(stageAt(*studio, 0.5, 0.5), qRgb(0x1C, 0x1C, 0x28)), 10000);

        // Its eye hides it on the edited canvas only.
        QTreeView* list = view->sourcesView();
        // The delegate paints the eye, so there is no widget to click. Its place is worked out
        // from the row's rectangle by the function the delegate offers for it.
        QRect eye = sidebar::SourceRowDelegate::eyeRect(list->visualRect(view->layerRows()->index(0, 0)));
        // Kept to show that a click on the eye toggles the layer without selecting its row.
        auto selectionBefore = m.selection();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, eye.center());
        const SceneItem* colour = layerNamed(m, "Colour");
        // Looked up again on each try, because hiding the layer changes the collection that the
        // pointer leads into.
        QTRY_VERIFY(!layerNamed(m, "Colour")->layout(CanvasID::landscape).visible);
        QVERIFY(layerNamed(m, "Colour")->layout(CanvasID::vertical).visible);
        QCOMPARE(m.undoLabel().value_or(""), std::string("Hide Layer"));
        QCOMPARE(m.selection(), selectionBefore);
        settle(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(!near(stageAt(*studio, 0.5, 0.5), qRgb(0x1C, 0x1C, 0x28)), 10000);
        // The layer is still visible on the portrait canvas, so switching to it has to bring the
        // colour back to the centre.
        QVERIFY(m.setOrientation(CanvasID::vertical));
        QTRY_VERIFY(view->sourcesHeaderText().endsWith(QStringLiteral("· Portrait")));
        settle(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(near(stageAt(*studio, 0.5, 0.5), qRgb(0x1C, 0x1C, 0x28)), 10000);
        // Back to landscape for the remaining steps.
        QVERIFY(m.setOrientation(CanvasID::landscape));
        Q_UNUSED(colour);

        // Two layers grouped; a layer inside the group is selected from the list.
        Uuid signalID = layerNamed(m, "Test signal")->id;
        // Ids are kept here instead of pointers, because grouping changes the items.
        Uuid textID = layerNamed(m, "Text")->id;
        m.setSelection({signalID, textID});
        m.setSelectedItemID(textID);
        // Waits for the list to take over the model's selection. The list has one column, so two
        // layers give two indexes.
        QTRY_COMPARE(int(list->selectionModel()->selectedIndexes().size()), 2);
        std::unique_ptr<QMenu> menu(view->makeLayerMenu(textID, nullptr));
        QVERIFY(actionNamed(*menu, "Group Selected Layers"));
        actionNamed(*menu, "Group Selected Layers")->trigger();
        QTRY_VERIFY(m.selectedItemID() && m.isGroup(*m.selectedItemID()));
        Uuid group = *m.selectedItemID();
        QModelIndex groupIndex = view->layerRows()->indexOf(group);
        // The group's row now holds both layers as children.
        QTRY_COMPARE(view->layerRows()->rowCount(groupIndex), 2);
        // A row under a collapsed parent has an empty rectangle, and the click below would miss
        // it.
        list->expand(groupIndex);
        QModelIndex child = view->layerRows()->index(1, 0, groupIndex);
        Uuid childID = view->layerRows()->look(child)->item;
        // A click on the eye would leave the selection alone, so this one goes to the left of the
        // row's centre. It has to select the child itself and not its group.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(child).center() - QPoint(60, 0));
        QTRY_COMPARE(m.selection(), std::set<Uuid>({childID}));
        QCOMPARE(m.selectedItemID(), std::optional(childID));
        menu.reset(view->makeLayerMenu(group, nullptr));
        QVERIFY(actionNamed(*menu, "Ungroup"));

        // Delete with the list focused removes the selection.
        Uuid logoID = layerNamed(m, "logo")->id;
        // Selects the logo with a real click, so that Delete has exactly one layer to remove.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(view->layerRows()->indexOf(logoID)).center() - QPoint(60, 0));
        QTRY_COMPARE(m.selection(), std::set<Uuid>({logoID}));
        // The key is handled by the list, so the list needs the focus first.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_VERIFY(!layerNamed(m, "logo"));
        QVERIFY(!layerNames(*view).contains(QStringLiteral("logo")));
        QCOMPARE(m.undoLabel().value_or(""), std::string("Remove Layer"));
    }

    void refusalsAndRoutes() {
        testing::TempDir root;
        auto refusing = std::make_shared<RefusingPermissions>();
        // What other parts register: a projector entry, and the phone picker.
        std::vector<sidebar::ProjectorRequest> projectors;
        // The projector hook holds a reference to projectors, so that vector is declared before
        // the studio and destroyed after it.
        auto studio =
            sidebarStudio(root, refusing, "cameraPicker", [&projectors](sidebar::SidebarHooks& hooks) {
                // Notes every request and adds one entry, so the test can see both the submenu and
                // what it was asked for.
                hooks.projectorItems = [&projectors](QMenu& submenu,
                                                     const sidebar::ProjectorRequest& request) {
                    projectors.push_back(request);
                    submenu.addAction(QStringLiteral("Windowed"));
                };
                // The dialog gets a parent, which then owns it.
                hooks.zadudaPicker = [](SidebarView&, QWidget* parent) {
                    auto* sheet = new QDialog(parent);
                    sheet->setObjectName(QStringLiteral("phonePicker"));
                    return sheet;
                };
            });
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        SidebarView* view = sidebarOf(*studio);
        QVERIFY(view);
        // Started for the camera picker: cameras, none listed.
        QVERIFY(view->devicePicker() && view->devicePicker()->kind == SourceKind::camera);
        // Empty because sidebarStudio reports no devices; the picker still opens.
        QVERIFY(view->devicePicker()->devices.empty());
        // Cleared here, so that the later check for no picker really tests the refused camera.
        view->setDevicePicker(std::nullopt);

        // Desktop audio without access: the source is there (no layer), and the alert says why.
        std::size_t layers = editing(m).items.size();
        chooseFromAddSource(*view, QStringLiteral("Desktop Audio"));
        QTRY_VERIFY(m.alertMessage().has_value());
        QCOMPARE(*m.alertMessage(), std::string(sidebar::desktopAudioRefused));
        // Access was missing, so the sidebar asked for it once, even though the source was added
        // anyway.
        QCOMPARE(refusing->soundRequests, 1);
        // An audio source has no place on the stage. It is found among the audio sources, and the
        // number of layers stays the same.
        auto audio = m.audioSources();
        QVERIFY(std::any_of(audio.begin(), audio.end(), [](const SourceDescriptor& s) {
            return s.kind == SourceKind::systemAudio && s.name == "Desktop Audio";
        }));
        QCOMPARE(editing(m).items.size(), layers);
        QMessageBox* alert = nullptr;
        // The main view shows the model's alert as a message box, and accepting the box clears the
        // message in the model.
        QTRY_VERIFY((alert = studio->mainView().findChild<QMessageBox*>(QStringLiteral("modelAlert"))) !=
                        nullptr &&
                    alert->isVisible());
        alert->accept();
        QTRY_VERIFY(!m.alertMessage());

        // A refused camera opens no picker.
        chooseFromAddSource(*view, QStringLiteral("Camera…"));
        QTRY_VERIFY(m.alertMessage().has_value());
        QCOMPARE(*m.alertMessage(), std::string(sidebar::cameraRefused));
        QVERIFY(!view->devicePicker());
        // Cleared in the model this time, since the box was already tested above.
        m.setAlertMessage(std::nullopt);

        // Nothing to group, and nothing else to nest with a single scene.
        std::unique_ptr<QMenu> menu(view->makeAddSourceMenu(nullptr));
        QVERIFY(!actionNamed(*menu, "Group Selected Layers")->isEnabled());
        QAction* nest = actionNamed(*menu, "Scene");
        QVERIFY(nest && nest->menu());
        // The submenu is not left empty: it holds a single disabled line that says why there is
        // nothing to choose.
        QCOMPARE(int(nest->menu()->actions().size()), 1);
        QCOMPARE(nest->menu()->actions()[0]->text(), QStringLiteral("No other scene can be shown here"));
        QVERIFY(!nest->menu()->actions()[0]->isEnabled());
        // A second scene can be shown in the first.
        Uuid second = m.addScene("Guest");
        // Goes back to the first scene, because a scene cannot be shown inside itself and Guest
        // has to be offered as a source.
        m.selectScene(m.collection().visibleScenes()[0]->id);
        menu.reset(view->makeAddSourceMenu(nullptr));
        QAction* guest = actionNamed(*menu, "Guest");
        QVERIFY(guest);
        guest->trigger();
        // The new layer's source is of the scene kind and refers to Guest by id, so it shows that
        // scene and is not a copy of it.
        QTRY_VERIFY(std::any_of(editing(m).items.begin(), editing(m).items.end(), [&](const SceneItem& item) {
            const SourceDescriptor* s = m.collection().source(item.sourceID);
            return s && s->kind == SourceKind::scene && s->sceneID == second;
        }));

        // Projector submenus hold what the projectors registered, for the scene or the source.
        menu.reset(view->makeSceneMenu(second, nullptr));
        QVERIFY(actionNamed(*menu, "Windowed"));
        // The nested scene was added last, so it is the front layer and the last item.
        Uuid layer = editing(m).items.back().id;
        menu.reset(view->makeLayerMenu(layer, nullptr));
        QVERIFY(actionNamed(*menu, "Windowed"));
        // The hook runs while a menu is being built, once for each, so two menus that were never
        // shown give two requests.
        QCOMPARE(int(projectors.size()), 2);
        QVERIFY(projectors[0].kind == sidebar::ProjectorRequest::Kind::scene && projectors[0].id == second);
        // For a layer the request carries the id of its source, not of the item, so it does not
        // depend on where the source is placed.
        QVERIFY(projectors[1].kind == sidebar::ProjectorRequest::Kind::source &&
                projectors[1].id == editing(m).items.back().sourceID);
        // The phone picker opens while asked for, and closing it lets go.
        chooseFromAddSource(*view, QStringLiteral("Zaduda iPhone…"));
        QTRY_VERIFY(view->openSheet("zadudaPicker") && view->openSheet("zadudaPicker")->isVisible());
        QVERIFY(view->zadudaPickerShown());
        // Rejecting the sheet also has to reset the state that opened it, or the picker would
        // still count as shown.
        view->openSheet("zadudaPicker")->reject();
        QTRY_VERIFY(!view->zadudaPickerShown());
    }

    void burstKeepsSelectionAndScroll() {
        testing::TempDir root;
        auto studio = sidebarStudio(root, std::make_shared<AllowingPermissions>());
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        SidebarView* view = sidebarOf(*studio);
        QVERIFY(view);
        // Enough layers to overflow the list, because the test needs a scroll bar with room to
        // move.
        for (int i = 0; i < 30; ++i)
            view->addColour();
        QTRY_COMPARE(view->layerRows()->rowCount(), static_cast<int>(editing(m).items.size()));
        QTreeView* list = view->sourcesView();
        QScrollBar* bar = list->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // A layer from the middle, so that its row can be away from both ends of the scroll range.
        Uuid chosen = editing(m).items[10].id;
        m.setSelection({chosen});
        m.setSelectedItemID(chosen);
        // Settled: the list shows the selection, and what it put off to a zero timer has run.
        QTRY_COMPARE(int(list->selectionModel()->selectedIndexes().size()), 1);
        // Selecting a row can make the list scroll to it a moment later. That has to be over
        // before the position is set below, or it would look like a jump caused by the burst.
        QVERIFY(apptest::settled());
        bar->setValue(bar->maximum() / 2);
        QVERIFY(apptest::settled());
        // Read back once the list is settled, so this is where it really came to rest.
        int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        // A drag on the canvas: one collection change per mouse move, all in one gesture.
        m.beginGesture("Move");
        // Moves x from 0 to 0.199 in steps of 0.001, each through a full copy of the collection,
        // so the sidebar is told of 200 separate changes.
        for (int i = 0; i < 200; ++i) {
            SceneCollection next = m.collection();
            for (StudioScene& scene : next.scenes) {
                for (SceneItem& item : scene.items) {
                    if (item.id == chosen) item.layouts[CanvasID::landscape].x = 0.001 * i;
                }
            }
            m.setCollection(std::move(next));
            // Lets the list react after every change, as it would between real mouse moves.
            // Without it the updates could run together into one.
            QCoreApplication::processEvents();
        }
        m.endGesture();
        // Has to be the exact value: rows that were rebuilt or scrolled to along the way would
        // show up here.
        QCOMPARE(bar->value(), scrolled);
        // The selection is checked both in the list and in the model, since either could lose it
        // on its own.
        QModelIndexList selected = list->selectionModel()->selectedIndexes();
        QCOMPARE(int(selected.size()), 1);
        QCOMPARE(view->layerRows()->look(selected[0])->item, chosen);
        QCOMPARE(m.selection(), std::set<Uuid>({chosen}));
    }

    // The gallery per direction, each in a child of its own (the direction is read once per process).
    void galleryDepartures() { gallery(QStringLiteral("departures")); }
    void galleryMarquee() { gallery(QStringLiteral("marquee")); }
    void galleryFeed() { gallery(QStringLiteral("feed")); }

private:
    // Runs the SidebarGallery suite in a child process under one direction, with up to five
    // minutes for it, and shows the child's output if it fails.
    void gallery(const QString& direction) {
        QByteArray output;
        QVERIFY2(
            apptest::runChildUnderDirection(direction, {QStringLiteral("SidebarGallery")}, 300000, output),
            output.constData());
        // Four subjects in two appearances make eight pictures for each direction. The names have
        // to match those from shotName, such as sidebar-feed-dark-rename.png.
        for (const char* what : {"rows", "menu", "text-sheet", "rename"}) {
            for (const char* appearance : {"light", "dark"}) {
                auto name = "sidebar-" + direction.toStdString() + "-" + appearance + "-" + what + ".png";
                // Checks only that the picture was written, not what it shows.
                QVERIFY2(std::filesystem::exists(apptest::screenshotDir() / name), name.c_str());
            }
        }
    }
};

DIVEZUZ_APP_SUITE(SidebarIntegration);
#include "SidebarIntegration.moc"
