// The canvas editor in the real main window over the real engine (CPU renderer) in a fresh folder,
// driven by mouse events that carry the held button and each move's modifiers: move, resize, crop,
// rotate and snap, each checked in the document and undone with Ctrl+Z in one step; a gesture cut
// short by studio mode; the editor of a new canvas; the layer menu; one drag replayed through the X
// server by xdotool. Screenshots of the overlay and of the inspector on both canvases.
#include "AppTestSupport.h"

#include "app/editor/qt/CanvasEditorWidget.h"
#include "app/editor/qt/TransformInspector.h"
#include "app/kit/NumberField.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/LayoutTransforms.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/Studio.h"
#include "app/window/LayerInspectorPanel.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/MixerSlot.h"
#include "app/window/StageView.h"
#include "app/window/WindowLayout.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <cmath>

using namespace divezuz;
using namespace divezuz::shell;
using divezuz::testing::boxAt;

namespace {

// A fresh random id for each source, so the three can be told apart by id as well as by name.
SourceDescriptor colourSource(const std::string& name, const char* hex) {
    return SourceDescriptor(Uuid::random(), name, SourceKind::color, std::string(hex));
}

// Three layers with separate boxes for the two canvases, given as fractions. On the 1920 × 1080
// canvas Red spans 480 to 1440 by 270 to 810 with its centre at (960, 540), and Green's centre is
// (288, 162). Blue starts at (1344, 756), so it overlaps Red's bottom right corner. The tests aim
// at these points.
struct Scene {
    SourceDescriptor a = colourSource("Red", "#D04040FF"), b = colourSource("Green", "#40B060FF"),
                     c = colourSource("Blue", "#4060D0FF");
    StudioScene main{Uuid::random(), "Main", {}, false, {}};

    // Makes new layers with new ids on each call and keeps them in `main`, which is how the tests
    // find a layer by its index. Ids taken before a later call no longer match; the source ids
    // stay the same.
    SceneCollection collection() {
        main.items = {
            SceneItem(Uuid::random(), a.id, boxAt(0.25, 0.25, 0.5, 0.5), boxAt(0.1, 0.3, 0.8, 0.3)),
            SceneItem(Uuid::random(), b.id, boxAt(0.05, 0.05, 0.2, 0.2), boxAt(0.1, 0.05, 0.4, 0.1)),
            SceneItem(Uuid::random(), c.id, boxAt(0.7, 0.7, 0.25, 0.25), boxAt(0.5, 0.8, 0.4, 0.1))};
        SceneCollection collection;
        collection.sources = {a, b, c};
        // The collection gets a copy of `main`. Edits made through the model do not come back to
        // it, so its boxes stay those of the start.
        collection.scenes = {main};
        collection.activeSceneID = main.id;
        return collection;
    }
};

/// Sends one mouse event to the editor the way the window system would: the button that changed,
/// the buttons held, the modifiers of this very event.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Built by hand because QTest's own mouse move takes neither modifiers nor held buttons, and
    // the gestures depend on both.
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, modifiers);
    // Sent, not posted: the editor has handled the event when this returns, so the document can be
    // checked on the next line.
    QApplication::sendEvent(w, &event);
}

} // namespace

// The tests share one studio, started once; `init` puts the hand-built scene back before each of
// them, so none depends on what another left in the document.
class CanvasEditorIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    // Declared after the folder it works in, so it would also be destroyed before that folder.
    // `cleanupTestCase` normally ends it earlier.
    std::unique_ptr<Studio> studio_;
    // Its `main.items` holds the ids of the layers now in the model, as long as `openScene` is
    // what loads them.
    Scene scene_;

    AppModel& m() { return studio_->model(); }
    // Looked up anew on each call, because the stage makes another editor when the canvas changes.
    // It can be null in between, which is why tests wait for it after such a change.
    editor::CanvasEditorWidget* editorWidget() {
        return studio_->mainView().stageView()->canvasFrame()->findChild<editor::CanvasEditorWidget*>();
    }
    // Turns canvas points into points of the widget at the present scale. A result computed before
    // the stage changes size is out of date afterwards.
    QPointF at(double x, double y) {
        Point v = editorWidget()->controller().viewPoint({x, y});
        return {v.x, v.y};
    }
    // Reads the layer as the model has it now; `scene_` supplies just the id. The layer must exist
    // in the model.
    ItemLayout layout(int i, CanvasID canvas = CanvasID::landscape) {
        return m().item(scene_.main.items[static_cast<std::size_t>(i)].id)->layout(canvas);
    }
    Uuid id(int i) { return scene_.main.items[static_cast<std::size_t>(i)].id; }
    // View points per canvas point. Pointer travel is divided by it: at a scale of 0.5, 40 view
    // points are 80 canvas points.
    double scale() { return editorWidget()->controller().scale(); }

    /// Press at `from` with `atPress`, `steps` moves to `to` with `during`, release.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers atPress = Qt::NoModifier,
              Qt::KeyboardModifiers during = Qt::NoModifier, int steps = 6) {
        QWidget* w = editorWidget();
        // A press counts its own button among those held; the release below no longer does, as in
        // real window system events.
        mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, atPress);
        for (int i = 1; i <= steps; ++i) {
            // Evenly spaced, with the last move on `to`, so the release adds no travel of its own.
            // With 6 steps, 60 points are covered 10 at a time.
            QPointF p = from + (to - from) * (double(i) / steps);
            mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, during);
        }
        mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, during);
    }
    /// Ctrl+Z through the main menu restores `before` in one step named `label`.
    void undoesInOneStep(const char* label, const SceneCollection& before) {
        // Read before the undo, which changes the label to that of the step below.
        QCOMPARE(m().undoLabel().value_or(""), std::string(label));
        QTest::keyClick(&studio_->mainWindow(), Qt::Key_Z, Qt::ControlModifier);
        // Compares the whole collection, so a gesture recorded as two steps, or one that touched
        // another layer, fails here.
        QVERIFY2(m().collection() == before, label);
    }
    /// The hand-built scene, as if switched to: nothing selected, no history.
    void openScene() {
        // The selection goes first, since it names a layer of the collection about to be replaced.
        m().setSelectedItemID(std::nullopt);
        m().setCollectionUnrecorded(scene_.collection());
        // Leaves no undo label, so a test can tell that a gesture recorded nothing.
        m().clearHistory();
    }
    void shoot(const QString& name) {
        // The picture catches up with the document at the preview's rate.
        QTest::qWait(400);
        apptest::saveScreenshot(studio_->mainWindow(), name);
    }

private slots:
    void initTestCase() {
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        options.renderer = ImageContext::Renderer::cpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        // Qt runs window shortcuts only in the active window, and the undo checks send Ctrl+Z.
        studio_->mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&studio_->mainWindow()));
    }

    // Runs before each test: canvas and mode go back to their starting values, the scene is loaded
    // again and Red is selected.
    void init() {
        m().setOrientation(CanvasID::landscape);
        m().setStudioMode(false);
        openScene();
        // A selected layer shows the inspector in place of the mixer, which sizes the stage again:
        // the gestures start once that has settled.
        m().select(id(0));
        window::MixerSlot* slot = studio_->mainView().windowLayout()->mixerSlot();
        QTRY_VERIFY(slot->inspector()->isVisible());
        QTest::qWait(100);
        QTRY_VERIFY(editorWidget() != nullptr);
        // The width shows that the editor has been laid out. Before that, the points computed by
        // `at` would be based on a size about to change.
        QTRY_VERIFY(editorWidget()->width() > 100);
    }

    // Ends the studio while the application object still exists, instead of leaving it to the
    // destructor of the suite.
    void cleanupTestCase() { studio_.reset(); }

    // Each gesture is undone before the next one begins, so the expected numbers can start from
    // the same box every time.
    void movesResizesCropsAndRotatesEachOneUndoStep() {
        auto* w = editorWidget();
        QCOMPARE(w->accessibleName(), QStringLiteral("Landscape 16:9 canvas editor"));
        SceneCollection before = m().collection();

        // A press moved by one point records nothing.
        drag(at(960, 540), at(960, 540) + QPointF(1, 0));
        // The press still selects the layer, though it moves nothing.
        QVERIFY(m().selectedItemID() == id(0));
        QVERIFY(!m().undoLabel());

        // Move, no snapping with Ctrl.
        drag(at(960, 540), at(960, 540) + QPointF(40, 20), Qt::NoModifier, Qt::ControlModifier);
        // 480 and 270 are a quarter of 1920 and 1080, Red's starting corner. The pointer travel is
        // in view points and is divided by the scale to reach canvas points.
        QVERIFY(std::abs(layout(0).x * 1920 - (480 + 40 / scale())) < 1e-6);
        QVERIFY(std::abs(layout(0).y * 1080 - (270 + 20 / scale())) < 1e-6);
        undoesInOneStep("Move Layer", before);

        // Corner resize with Shift keeps the aspect ratio; with Alt it keeps the centre.
        drag(at(1440, 810), at(1440, 810) + QPointF(30, 5), Qt::NoModifier,
             Qt::ShiftModifier | Qt::ControlModifier);
        // Both fractions start at 0.5, a ratio of 1. The pointer goes 30 across and 5 down, which
        // would change the ratio if Shift did not hold it.
        QVERIFY(std::abs(layout(0).width / layout(0).height - 0.5 / 0.5) < 1e-9);
        // Rules out a layer that kept its ratio merely by not being resized.
        QVERIFY(layout(0).width > 0.5);
        undoesInOneStep("Resize Layer", before);
        drag(at(1440, 810), at(1440, 810) + QPointF(30, 5), Qt::NoModifier,
             Qt::AltModifier | Qt::ControlModifier);
        // A corner dragged with the opposite corner fixed would shift the centre; here it has to
        // stay at half the width.
        QVERIFY(std::abs(layout(0).x + layout(0).width / 2 - 0.5) < 1e-9);
        undoesInOneStep("Resize Layer", before);

        // Edge crops: Alt at the press, and Ctrl+Shift for desktops whose window manager takes Alt+drag.
        m().select(id(0));
        // Stretched over the canvas, the layer has its left edge at 0, so the crop distance can be
        // read directly from the pointer. It is a recorded step of its own, taken back after the
        // loop.
        m().editLayouts("Full", std::nullopt, LayoutTransforms::stretchedToCanvas());
        SceneCollection full = m().collection();
        for (Qt::KeyboardModifiers crop : {Qt::KeyboardModifiers(Qt::AltModifier),
                                           Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
            QWidget* e = editorWidget();
            mouse(e, QEvent::MouseButtonPress, at(0, 540), Qt::LeftButton, Qt::LeftButton, crop);
            mouse(e, QEvent::MouseMove, at(96, 540), Qt::NoButton, Qt::LeftButton, crop);
            // 192 of 1920 points is a tenth of the width, hence the crop of 0.1 checked below.
            mouse(e, QEvent::MouseMove, at(192, 540), Qt::NoButton, Qt::LeftButton, crop);
            // Read with the button still down, while the crop is in progress.
            QCOMPARE(editorWidget()->controller().readout()->text, std::string("Crop L 192 T 0 R 0 B 0"));
            if (crop == Qt::AltModifier) shoot(QStringLiteral("canvas-editor-crop"));
            // Released without modifiers: the gesture remains a crop although the keys are up.
            mouse(e, QEvent::MouseButtonRelease, at(192, 540), Qt::LeftButton, Qt::NoButton);
            QVERIFY(std::abs(layout(0).crop.left - 0.1) < 1e-9);
            undoesInOneStep("Crop Layer", full);
        }
        // Takes back the "Full" step, which lies beneath the crops already undone.
        QTest::keyClick(&studio_->mainWindow(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(m().collection() == before);

        // Rotate with Shift: multiples of 15°.
        m().select(id(0));
        // The knob sits 22 view points above the middle of the top edge. The offset is subtracted
        // after the conversion, so it does not grow or shrink with the scale.
        QPointF knob = at(960, 270) - QPointF(0, 22);
        drag(knob, knob + QPointF(80, 30), Qt::NoModifier, Qt::ShiftModifier);
        double angle = layout(0).rotation;
        // Multiples of 15 are exact as doubles, so the remainder can be compared with zero. A pull
        // to the right of the knob gives a positive angle.
        QVERIFY2(angle > 0 && std::fmod(angle, 15) == 0, std::to_string(angle).c_str());
        undoesInOneStep("Rotate Layer", before);
    }

    void movesSnapOntoTheCentreGuideUnlessCtrlIsHeld() {
        SceneCollection before = m().collection();
        // Green's centre (288) is dragged to 4 view points short of the centre line.
        QPointF from = at(288, 162);
        QPointF to = at(960, 162) - QPointF(4, 0);
        QWidget* w = editorWidget();
        // Sent one by one instead of through `drag`, because the guides and the readout have to be
        // looked at before the release.
        mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 6; ++i)
            mouse(w, QEvent::MouseMove, from + (to - from) * (i / 6.0), Qt::NoButton, Qt::LeftButton);
        QVERIFY(!editorWidget()->controller().guides().empty());
        QVERIFY(!editorWidget()->readoutPlate().isEmpty());
        shoot(QStringLiteral("canvas-editor-guides-readout"));
        mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        // Unsnapped, the centre would be 4 view points short of the line; reaching 0.5 this
        // closely means the snap closed the gap.
        QVERIFY(std::abs((layout(1).x + layout(1).width / 2) - 0.5) < 1e-9);
        undoesInOneStep("Move Layer", before);

        drag(from, to, Qt::NoModifier, Qt::ControlModifier);
        // The same travel with Ctrl leaves the gap open. The limit is about 0.2 canvas points,
        // well below the distance that remains.
        QVERIFY(std::abs((layout(1).x + layout(1).width / 2) - 0.5) > 1e-4);
        undoesInOneStep("Move Layer", before);
    }

    void overlayPictures() {
        m().select(id(0));
        QApplication::processEvents();
        QCOMPARE(editorWidget()->controller().overlay().handles.size(), std::size_t(8));
        shoot(QStringLiteral("canvas-editor-handles-knob"));
        // No button is held, so this is hovering: Green is outlined and offers the open hand
        // without being selected.
        mouse(editorWidget(), QEvent::MouseMove, at(288, 162), Qt::NoButton, Qt::NoButton);
        QCOMPARE(editorWidget()->controller().overlay().hover.size(), std::size_t(1));
        QCOMPARE(editorWidget()->cursor().shape(), Qt::OpenHandCursor);
        shoot(QStringLiteral("canvas-editor-hover"));
        // Blue lies under this point too, but the resize cursor shows that the handle of the
        // selected layer comes first.
        mouse(editorWidget(), QEvent::MouseMove, at(1440, 810), Qt::NoButton, Qt::NoButton);
        QCOMPARE(editorWidget()->cursor().shape(), Qt::SizeFDiagCursor);

        m().setSelection({id(0), id(1), id(2)});
        QApplication::processEvents();
        // One of the three selected layers is the main one; the other two are drawn as secondary.
        QCOMPARE(editorWidget()->controller().overlay().secondary.size(), std::size_t(2));
        shoot(QStringLiteral("canvas-editor-multiselection"));

        // A child of a scaled, rotated group stays under the pointer.
        m().setSelection({id(1), id(2)});
        m().groupSelection();
        // The two factors differ, so the group is squeezed as well as turned. A child's drag then
        // has to be carried back through the group's transform, not merely scaled.
        m().editLayouts("Turn", std::nullopt, [](const ItemLayout& l, std::optional<Size>, Size) {
            ItemLayout out = l;
            out.rotation = 20;
            out.width *= 0.8;
            out.height *= 0.7;
            return out;
        });
        m().select(id(1));
        auto item = *editorWidget()->controller().editorItem(id(1));
        // The geometry is in the group's space: `parent` takes its centre to the canvas, and
        // `viewPoint` takes it on to the widget.
        Point c = editorWidget()->controller().viewPoint(item.geometry.center().applying(item.parent));
        QPointF centre(c.x, c.y);
        drag(centre, centre + QPointF(30, 12), Qt::NoModifier, Qt::ControlModifier);
        // Fetched again, because the first one is a copy from before the drag.
        auto moved = *editorWidget()->controller().editorItem(id(1));
        Point after = editorWidget()->controller().viewPoint(moved.geometry.center().applying(moved.parent));
        QVERIFY(std::abs(after.x - (c.x + 30)) < 1e-6 && std::abs(after.y - (c.y + 12)) < 1e-6);
        shoot(QStringLiteral("canvas-editor-rotated-group-child"));

        // Dark: an editor made now takes the dark colours; the window follows.
        kit::Theme::setDark(true);
        // Going to the other canvas and back makes the stage build a new editor, which picks up
        // the dark colours.
        m().setOrientation(CanvasID::vertical);
        m().setOrientation(CanvasID::landscape);
        QTRY_VERIFY(editorWidget() != nullptr);
        m().select(id(0));
        QApplication::processEvents();
        shoot(QStringLiteral("canvas-editor-dark"));
        // The theme is shared by the whole process, so it is set back for the tests that follow.
        kit::Theme::setDark(false);
    }

    void gesturesEndWithTheModeAndANewCanvasKeepsItsClicks() {
        const ItemLayout before = layout(0);
        QWidget* w = editorWidget();
        mouse(w, QEvent::MouseButtonPress, at(960, 540), Qt::LeftButton, Qt::LeftButton);
        mouse(w, QEvent::MouseMove, at(1000, 540), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
        // Studio mode begins with the button still down. That ends the gesture and keeps what was
        // moved so far as a finished step; no release is sent.
        m().setStudioMode(true);
        // A second edit right away shows whether the gesture was closed: the rename must be a step
        // on top of the move, not merged with it. Two undos then lead back to the start.
        m().renameScene(scene_.main.id, "Renamed");
        QCOMPARE(m().undoLabel().value_or(""), std::string("Rename Scene"));
        m().undo();
        QCOMPARE(m().undoLabel().value_or(""), std::string("Move Layer"));
        m().undo();
        QVERIFY(layout(0) == before);
        m().setStudioMode(false);

        // The stage makes a new editor for the vertical canvas; its clicks keep that canvas.
        QVERIFY(m().setOrientation(CanvasID::vertical));
        // The landscape editor may still be found for a moment, so the wait is for one that
        // belongs to the vertical canvas.
        QTRY_VERIFY(editorWidget() && editorWidget()->controller().canvas() == CanvasID::vertical);
        QTRY_VERIFY(editorWidget()->width() > 50);
        // A click without travel. On the 1080 × 1920 canvas 0.35 of the height is 672, inside Red,
        // which spans 576 to 1152 there.
        drag(at(540, 1920 * 0.35), at(540, 1920 * 0.35));
        QVERIFY(m().settings().orientation == CanvasID::vertical);
        QVERIFY(m().selectedItemID() == id(0));
        window::MixerSlot* slot = studio_->mainView().windowLayout()->mixerSlot();
        QTRY_VERIFY(slot->inspector()->isVisible());
        auto* inspector = qobject_cast<editor::TransformInspector*>(slot->inspector()->inspector());
        QVERIFY(inspector);
        // Red is 0.8 of the vertical width: 0.8 × 1080 = 864. Back on the landscape canvas it is
        // 0.5 × 1920 = 960.
        QCOMPARE(inspector->field(editor::InspectorField::width)->text(), QStringLiteral("864"));
        QTest::qWait(100);
        apptest::saveScreenshot(*slot->inspector(), QStringLiteral("inspector-vertical"));
        m().setOrientation(CanvasID::landscape);
        QTRY_VERIFY(inspector->field(editor::InspectorField::width) &&
                    inspector->field(editor::InspectorField::width)->text() == QStringLiteral("960"));
        QTest::qWait(100);
        apptest::saveScreenshot(*slot->inspector(), QStringLiteral("inspector-landscape"));
        m().select(std::nullopt);
    }

    void inspectorTypingStaysWithItsLayer() {
        m().select(id(0));
        window::MixerSlot* slot = studio_->mainView().windowLayout()->mixerSlot();
        QTRY_VERIFY(slot->inspector()->isVisible());
        auto* inspector = qobject_cast<editor::TransformInspector*>(slot->inspector()->inspector());
        QLineEdit* x = inspector->field(editor::InspectorField::x)->lineEdit();
        x->setFocus();
        QTRY_VERIFY(x->hasFocus());
        x->selectAll();
        // No Return follows, so the number is typed but not yet committed.
        QTest::keyClicks(x, QStringLiteral("100"));
        // Another layer is selected while the text is still being typed: it goes to the first one.
        m().select(id(1));
        // Changing the selection commits the text to the layer it was typed for: x becomes 100 of
        // 1920 on Red, while Green keeps its 0.05.
        QVERIFY(std::abs(layout(0).x * 1920 - 100) < 1e-9);
        QCOMPARE(layout(1).x, 0.05);
        QVERIFY(inspector->shownLayer() == id(1));
        QCOMPARE(m().undoLabel().value_or(""), std::string("Move Layer"));
    }

    void layerMenuRotatesHalfATurnAsRotateClockwise() {
        QWidget* w = editorWidget();
        bool shown = false;
        // Set up before the event is sent, because sending it does not return while the menu is
        // open. The timer fires inside the menu's own event loop and does the choosing.
        QTimer::singleShot(300, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without a menu `shown` stays false, and the check after the event fails.
            if (!menu) return;
            shown = true;
            apptest::saveScreen(QStringLiteral("canvas-editor-menu"),
                                studio_->mainWindow().frameGeometry().united(menu->geometry()));
            for (QAction* a : menu->actions()) {
                if (apptest::shown(a) != QStringLiteral("Transform")) continue;
                for (QAction* t : a->menu()->actions())
                    if (apptest::shown(t) == QStringLiteral("Rotate 180°")) t->trigger();
            }
            // Closing the menu lets the waiting `sendEvent` below return.
            menu->close();
        });
        QPoint p = at(960, 540).toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, w->mapToGlobal(p));
        QApplication::sendEvent(w, &event);
        QVERIFY(shown);
        // Opening the menu on a layer selects it too.
        QVERIFY(m().selectedItemID() == id(0));
        QCOMPARE(layout(0).rotation, 180.0);
        // The half turn has no undo name of its own; it is recorded under the one for turning
        // clockwise.
        QCOMPARE(m().undoLabel().value_or(""), std::string("Rotate Clockwise"));
    }

    void aDragThroughTheXServerGivesTheSameDocument() {
        QVERIFY2(testing::haveProgram("xdotool"), "xdotool is needed");
        // Whole points: the X server knows no others.
        QPointF from = at(960, 540).toPoint(), to = from + QPointF(60, 30);
        // No Ctrl here, so snapping takes part in both drags and has to act alike.
        drag(from, to, Qt::NoModifier, Qt::NoModifier, 3);
        // A copy, which outlives the reload of the scene below.
        SceneCollection synthetic = m().collection();

        // The same drag from nothing selected: the press brings the inspector in place of the mixer,
        // which sizes the stage again under the held button; only the pointer's travel counts.
        openScene();
        window::MixerSlot* slot = studio_->mainView().windowLayout()->mixerSlot();
        QTRY_VERIFY(!slot->inspector()->isVisible());
        QTest::qWait(100);
        // Computed once the mixer is back and the stage has settled, since screen positions from
        // the first drag may no longer fit.
        QPoint a = editorWidget()->mapToGlobal(at(960, 540).toPoint());
        QPoint b = a + QPoint(60, 30);
        QPoint mid = (a + b) / 2;
        auto xdotool = [](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            int code = testing::run(args).exitCode;
            // Gives the X server's events time to arrive and be handled before the next command,
            // so that they are seen in order.
            QTest::qWait(50);
            return code;
        };
        auto move = [&](QPoint p) {
            return xdotool({"mousemove", std::to_string(p.x()), std::to_string(p.y())});
        };
        // The pointer has to be over the layer before the button goes down.
        QCOMPARE(move(a), 0);
        QCOMPARE(xdotool({"mousedown", "1"}), 0);
        QCOMPARE(move(mid), 0);
        QCOMPARE(move(b), 0);
        QCOMPARE(xdotool({"mouseup", "1"}), 0);
        // The events come in through the window system, so the result is waited for, unlike after
        // the directly sent ones.
        QTRY_COMPARE(m().undoLabel().value_or(""), std::string("Move Layer"));
        QTRY_VERIFY(!editorWidget()->controller().gestureOpen());
        // Picked by position, because reloading the scene gave its layers new ids and the old ones
        // would not match.
        ItemLayout real = layout(0), expected = synthetic.scenes[0].items[0].layout(CanvasID::landscape);
        QVERIFY2(real == expected, qPrintable(QStringLiteral("x %1 y %2, expected x %3 y %4")
                                                  .arg(real.x * 1920)
                                                  .arg(real.y * 1080)
                                                  .arg(expected.x * 1920)
                                                  .arg(expected.y * 1080)));
    }
};

DIVEZUZ_APP_SUITE(CanvasEditorIntegration);
#include "CanvasEditorIntegration.moc"
