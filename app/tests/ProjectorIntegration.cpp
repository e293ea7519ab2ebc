// Projector windows on two displays of an X server of their own (two RandR monitors on one Xvfb
// screen), with the real model and engine on the CPU renderer: windowed shapes and size hints, full
// screen on a chosen display with its window-manager states and hidden pointer, one full-screen
// projector per display, Escape, Close All, and the multiview's cells over five one-colour scenes.
// The suite runs itself again in a child on that server, since Qt reads the displays once.
#include "AppTestSupport.h"

#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/preview/PreviewHub.h"
#include "app/projectors/MultiviewOverlay.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorMenuItems.h"
#include "app/projectors/ProjectorWindow.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <set>

using namespace divezuz;
using namespace divezuz::projectors;

namespace {

// Set by ProjectorIntegration in the child's environment. ProjectorDisplays checks only that it
// exists, not its value.
constexpr const char* childSwitch = "DIVEZUZ_PROJECTOR_DISPLAYS";

/// Reads what the window manager would read, on a connection of the test's own.
class XReader {
public:
    // With a null display name xcb takes the server from DISPLAY, which in the child is the
    // two-display one.
    XReader() : c_(xcb_connect(nullptr, nullptr)) {}
    ~XReader() { xcb_disconnect(c_); }

    // Returns the names of the atoms in the window's state property, or an empty set if the
    // property cannot be read.
    std::set<std::string> netWmStates(QWidget& window) {
        std::set<std::string> names;
        xcb_atom_t state = atom("_NET_WM_STATE");
        // The 0 after the connection leaves the property in place, and the 64 limits the read to
        // 64 units of four bytes, which is 64 atoms.
        auto* reply = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 0, static_cast<xcb_window_t>(window.winId()), state, XCB_ATOM_ATOM, 0, 64),
            nullptr);
        if (!reply) return names;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes and an atom takes four, so 20 bytes are 5 atoms.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            auto* name = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atoms[i]), nullptr);
            if (name) {
                // An atom name in a reply has no terminating zero, so its length has to be passed
                // along. The string is copied before the reply that holds the characters is freed.
                names.insert(std::string(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)));
                std::free(name);
            }
        }
        // The atoms point into this reply, so it is freed only after the loop. xcb hands replies
        // to the caller, who releases them with free.
        std::free(reply);
        return names;
    }

    /// min and max aspect of WM_NORMAL_HINTS, as "w:h w:h"; empty without an aspect.
    QString aspect(QWidget& window) {
        xcb_size_hints_t hints{};
        // The flags are looked at only when the hints were read. A window can have normal hints
        // without an aspect, so the flag decides and not the numbers.
        if (!xcb_icccm_get_wm_normal_hints_reply(
                c_, xcb_icccm_get_wm_normal_hints(c_, static_cast<xcb_window_t>(window.winId())), &hints,
                nullptr) ||
            !(hints.flags & XCB_ICCCM_SIZE_HINT_P_ASPECT))
            return {};
        // The numbers are given as stored, not reduced: a 640 × 360 window reads as 640:360 and
        // not as 16:9.
        return QStringLiteral("%1:%2 %3:%4")
            .arg(hints.min_aspect_num)
            .arg(hints.min_aspect_den)
            .arg(hints.max_aspect_num)
            .arg(hints.max_aspect_den);
    }

    /// The pointer's cursor shows no pixel.
    bool cursorBlank() {
        // XFixes expects a client to announce its version before other requests. The answer itself
        // is not used, only released.
        xcb_xfixes_query_version_reply_t* version =
            xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 4, 0), nullptr);
        std::free(version);
        auto* image = xcb_xfixes_get_cursor_image_reply(c_, xcb_xfixes_get_cursor_image(c_), nullptr);
        // A failed read counts as not blank, so it cannot pass for a hidden pointer.
        if (!image) return false;
        const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image);
        bool blank = true;
        // Each pixel is 32-bit ARGB, so shifting right by 24 leaves the alpha. One pixel with any
        // alpha makes the cursor visible.
        for (int i = 0; i < xcb_xfixes_get_cursor_image_cursor_image_length(image); ++i)
            if (pixels[i] >> 24) blank = false;
        std::free(image);
        return blank;
    }

private:
    // The 0 asks the server to create the atom if nobody has used the name yet. Without a reply
    // the result is XCB_ATOM_NONE, and free accepts the null pointer.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    xcb_connection_t* c_;
};

// Each studio starts fresh below the given directory and renders on the CPU. The directory has to
// outlive the studio, since only its path is handed over.
std::unique_ptr<shell::Studio> projectorStudio(const testing::TempDir& root, bool fakeLive = false) {
    shell::Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    if (fakeLive) options.launch.fakeLive = "projectors";
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

// The controller is shared by the whole process, so its windows outlast a test function unless
// cleanup destroys them.
ProjectorController& controller() {
    return ProjectorController::shared();
}

// Without a screen the projector opens as a window; with one it opens full screen on that display.
ProjectorWindow* open(shell::Studio& studio, const ProjectorKind& kind, QScreen* screen = nullptr) {
    return controller().openProjector(kind, studio.qtModel(), studio.previewHubPtr(), screen);
}

// Separators are left out, so positions in this list match those in menu.actions() only up to the
// first separator.
QStringList texts(QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) out << apptest::shown(action);
    return out;
}

/// Distinct colours across the middle of an image: the test pattern's bars.
int distinctColours(const QImage& shot, double y) {
    // The image is sampled at 15 points, from 1/16 to 15/16 of its width, on the row at fraction y
    // of its height. Dividing by 32 leaves eight levels per channel, so 200 and 220 both become 6
    // and count as one shade, while 230 becomes 7.
    std::set<QRgb> colours;
    for (int i = 1; i < 16; ++i) {
        QColor c = shot.pixelColor(shot.width() * i / 16, static_cast<int>(shot.height() * y));
        colours.insert(qRgb(c.red() / 32, c.green() / 32, c.blue() / 32));
    }
    return static_cast<int>(colours.size());
}

QString describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

/// Runs in the child, on the two-display server.
class ProjectorDisplays : public QObject {
    Q_OBJECT
private slots:
    // A skip in initTestCase skips all the tests of the class, so outside the child, where the two
    // displays are not set up, none of them runs.
    void initTestCase() {
        if (!std::getenv(childSwitch)) QSKIP("runs inside ProjectorIntegration");
    }

    // Runs after each test, failed ones included. The windows were opened with the studio's model
    // and hub, so they go first.
    void cleanup() {
        controller().destroyAll();
        studio_.reset();
    }

    // Checks the layout the other tests take for granted: 960 pixels each, with the right display
    // starting at x = 960. Display numbers in titles count from 1, and "right" is the monitor name
    // given through xrandr.
    void twoDisplaysInOrder() {
        const auto screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens[0]->geometry(), QRect(0, 0, 960, 1080));
        QCOMPARE(screens[1]->geometry(), QRect(960, 0, 960, 1080));
        QCOMPARE(fullscreenItemTitle(2, screens[1]), QStringLiteral("Fullscreen on Display 2 (right)"));
    }

    // Opens four projectors in turn and then works on that same set, so the window counts further
    // down depend on what was opened and closed before them.
    void windowedShapesAndHints() {
        studio_ = projectorStudio(root_);
        XReader x;
        ProjectorWindow* program = open(*studio_, ProjectorKind::program(CanvasID::landscape));
        QVERIFY(QTest::qWaitForWindowExposed(program));
        QCOMPARE(program->size(), QSize(640, 360));
        QCOMPARE(program->windowTitle(), QStringLiteral("Program · 16:9"));
        // Read on a separate connection, the property may lag behind Qt's requests, so it is
        // polled.
        QTRY_COMPARE(x.aspect(*program), QStringLiteral("640:360 640:360"));
        QTRY_VERIFY_WITH_TIMEOUT(program->previewView()->paintedFrames() > 2, 20000);
        // Row 0.3 of the 360 is row 108, which crosses the test pattern's bars.
        QTRY_VERIFY(distinctColours(program->grab().toImage(), 0.3) >= 5);
        apptest::saveScreenshot(*program, QStringLiteral("projector-windowed-program"));

        ProjectorWindow* vertical = open(*studio_, ProjectorKind::program(CanvasID::vertical));
        QVERIFY(QTest::qWaitForWindowExposed(vertical));
        // A 9:16 window 300 wide would be 533.3 high, cut to 533. The hint carries these whole
        // numbers, so it stays 300:533 even at 360 × 640.
        QCOMPARE(vertical->size(), QSize(300, 533));
        QTRY_COMPARE(x.aspect(*vertical), QStringLiteral("300:533 300:533"));
        // Qt writes its own hints on a resize; the aspect stays.
        vertical->resize(360, 640);
        QTRY_COMPARE(vertical->size(), QSize(360, 640));
        // A zero timer started now fires after the one that puts our hints back, and a round trip on
        // Qt's own connection has the server carry out everything Qt sent before.
        QVERIFY(apptest::settled());
        xcb_connection_t* qtX = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        // The focus is of no interest: the request is there because it has a reply, and the server
        // answers a connection's requests in order.
        std::free(xcb_get_input_focus_reply(qtX, xcb_get_input_focus(qtX), nullptr));
        QCOMPARE(x.aspect(*vertical), QStringLiteral("300:533 300:533"));

        // A multiview window is 640 × 360 for the vertical canvas too; only the title names the
        // canvas's shape.
        ProjectorWindow* multiview = open(*studio_, ProjectorKind::multiview(CanvasID::vertical));
        QCOMPARE(multiview->size(), QSize(640, 360));
        QCOMPARE(multiview->windowTitle(), QStringLiteral("Multiview · 9:16"));
        ProjectorWindow* fourth = open(*studio_, ProjectorKind::program(CanvasID::landscape));
        QVERIFY(QTest::qWaitForWindowExposed(fourth));
        // The first display has no room left beside the others: the fourth cascades, and stays on it.
        QVERIFY(fourth->pos() != program->pos());
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(fourth->frameGeometry()));
        QCOMPARE(controller().windows().size(), std::size_t(4));

        // The context menu: close, one item per display in the system's order, keep on top.
        std::unique_ptr<QMenu> menu(program->makeContextMenu(nullptr));
        QCOMPARE(texts(*menu), (QStringList{"Close Projector", "Fullscreen on Display 1 (left)",
                                            "Fullscreen on Display 2 (right)", "Keep on Top"}));
        // "Keep on Top" is the last entry, as the list just compared shows.
        menu->actions().last()->trigger();
        QVERIFY(program->keepsOnTop());
        // The wording is chosen when the menu is built, so a new menu is needed to see it change.
        menu.reset(program->makeContextMenu(nullptr));
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("Don't Keep on Top"));

        // Escape closes a windowed projector; the others stay.
        QPointer<ProjectorWindow> gone(vertical);
        vertical->activateWindow();
        QTest::keyClick(vertical, Qt::Key_Escape);
        // The controller forgets the window at once, but the object is deleted later from the
        // event loop, so the next check has to wait.
        QCOMPARE(controller().windows().size(), std::size_t(3));
        QTRY_VERIFY(gone.isNull());

        // Close All: no window and nothing demanded of the compositor for the screen.
        QVERIFY(!studio_->previewHub().lastDemand().targets.empty());
        controller().closeAll();
        QVERIFY(controller().windows().empty());
        QTRY_VERIFY(studio_->previewHub().lastDemand().targets.empty());
        QTRY_COMPARE(studio_->previewHub().lastDemand().canvas[0], 0);
        // Closing all with nothing open must do no harm.
        controller().closeAll();
        QVERIFY(controller().windows().empty());
    }

    void fullScreenOnTheSecondDisplay() {
        studio_ = projectorStudio(root_);
        XReader x;
        testing::X11TestClient pointer(qgetenv("DISPLAY").toStdString());
        QVERIFY(pointer.connected());
        // The point lies on the right display, so the pointer is already where the full-screen
        // window will open and can be hidden over it.
        pointer.movePointer(1400, 500);
        QScreen* left = QGuiApplication::screens()[0];
        QScreen* right = QGuiApplication::screens()[1];

        // This window and the one on the left are there to show that replacing the projector on
        // the right touches neither a windowed one nor one on another display.
        ProjectorWindow* windowed = open(*studio_, ProjectorKind::program(CanvasID::vertical));
        ProjectorWindow* onLeft = open(*studio_, ProjectorKind::preview(CanvasID::landscape), left);
        ProjectorWindow* first = open(*studio_, ProjectorKind::program(CanvasID::landscape), right);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QVERIFY(first->isFullscreenProjector());
        QCOMPARE(first->geometry(), QRect(960, 0, 960, 1080));
        QCOMPARE(first->screen(), right);
        // Opening full screen must set all five states on the X window; the message names the one
        // that is absent.
        const auto states = x.netWmStates(*first);
        for (const char* state : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                                  "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            QVERIFY2(states.contains(state), state);
        // A display of 960 × 1080 is not 16:9, so an aspect hint would contradict the full-screen
        // size.
        QVERIFY(x.aspect(*first).isEmpty());
        std::unique_ptr<QMenu> menu(first->makeContextMenu(nullptr));
        QCOMPARE(texts(*menu), (QStringList{"Close Projector", "Open as Window"}));

        // The picture fills the display: the bars in a grab of the root window.
        QTRY_VERIFY_WITH_TIMEOUT(first->previewView()->paintedFrames() > 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(onLeft->previewView()->paintedFrames() > 2, 20000);
        // Window 0 stands for the root window, so this sees what is really on the display. A 16:9
        // picture 960 wide is 540 high and, centred, covers rows 270 to 810; row 324, 0.3 of 1080,
        // lies inside it.
        QTRY_VERIFY(distinctColours(right->grabWindow(0).toImage(), 0.3) >= 5);
        apptest::saveScreen(QStringLiteral("projector-fullscreen-display2"), QRect(960, 0, 960, 1080));
        apptest::saveScreen(QStringLiteral("projector-two-displays"), QRect(0, 0, 1920, 1080));

        // The pointer stays hidden over it until it moves.
        QTRY_VERIFY(x.cursorBlank());
        QVERIFY(first->cursorHidden());
        // The new point is still on the right display, so it is the movement and not leaving the
        // window that brings the pointer back.
        pointer.movePointer(1500, 600);
        QTRY_VERIFY(!first->cursorHidden());
        QTRY_VERIFY(!x.cursorBlank());

        // A second full-screen projector on the same display takes its place; the others stay.
        QPointer<ProjectorWindow> replaced(first);
        ProjectorWindow* second = open(*studio_, ProjectorKind::multiview(CanvasID::landscape), right);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // The old window is deleted through the event loop, so it may still exist for a moment
        // after the new one is exposed.
        QTRY_VERIFY(replaced.isNull());
        // The list is in opening order, with the replaced window taken out and the new one at the
        // end.
        QCOMPARE(controller().windows(), (std::vector<ProjectorWindow*>{windowed, onLeft, second}));
        QVERIFY(onLeft->isVisible() && windowed->isVisible());

        // A full-screen projector takes the keyboard and Escape closes it.
        second->activateWindow();
        // Activation comes back from the server later, and the key is sent only once the window
        // has the focus.
        QTRY_VERIFY(second->isActiveWindow());
        QTest::keyClick(second, Qt::Key_Escape);
        QCOMPARE(controller().windows(), (std::vector<ProjectorWindow*>{windowed, onLeft}));

        // "Open as Window" turns the one on the left into a window of the same kind.
        menu.reset(onLeft->makeContextMenu(nullptr));
        menu->actions().last()->trigger();
        // The count stays at two because the full-screen projector is closed and a window takes
        // its place. New windows go to the end of the list, so the reopened one is the last.
        QCOMPARE(controller().windows().size(), std::size_t(2));
        ProjectorWindow* reopened = controller().windows().back();
        QVERIFY(!reopened->isFullscreenProjector());
        QVERIFY(reopened->kind() == ProjectorKind::preview(CanvasID::landscape));
        QCOMPARE(reopened->size(), QSize(640, 360));
    }

    // Follows the projector entries through two menus, the Scene menu and the toolbar's More menu,
    // and uses the window opened from the first to check the second.
    void sceneMenuProjectors() {
        studio_ = projectorStudio(root_);
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        // Brings the menus in line with the model before their entries are looked up.
        studio_->menus().refresh();
        QMenu* scene = studio_->menus().menu(QStringLiteral("Scene"));
        QVERIFY(scene);
        QMenu* projectors = nullptr;
        for (QAction* action : scene->actions())
            if (action->menu() && apptest::shown(action) == QStringLiteral("Projectors"))
                projectors = action->menu();
        QVERIFY(projectors);
        // popup returns at once, whereas exec would block the test until the menu closed.
        projectors->popup(QPoint(80, 120));
        QTRY_VERIFY(projectors->isVisible());
        // The scene's name stands between curly quotes, which are not ASCII and so go through
        // fromUtf8. The name comes from the model, so the test does not depend on a default.
        const QString sceneRow = QString::fromUtf8("Scene “") +
                                 QString::fromStdString(studio_->model().editingScene()->name) +
                                 QString::fromUtf8("”");
        QCOMPARE(texts(*projectors),
                 (QStringList{"Program 16:9", "Program 9:16", "Preview 16:9", "Preview 9:16", sceneRow,
                              "Multiview", "Close All Projectors"}));
        // Index 5 counts the menu's raw actions, separators included, so it is Multiview only as
        // long as no separator stands before it.
        QMenu* multiview = projectors->actions()[5]->menu();
        QVERIFY(multiview);
        QCOMPARE(texts(*multiview), (QStringList{"Windowed", "Fullscreen on Display 1 (left)",
                                                 "Fullscreen on Display 2 (right)"}));
        multiview->popup(projectors->geometry().topRight() + QPoint(0, 120));
        QTRY_VERIFY(multiview->isVisible());
        // A visible menu need not be painted yet, and the screenshot reads the screen itself.
        QTest::qWait(200);
        apptest::saveScreen(QStringLiteral("projector-scene-menu"),
                            projectors->geometry().united(multiview->geometry()).adjusted(-10, -10, 10, 10));
        // Triggering an action from code does not close the menus as a click would, so both are
        // closed by hand.
        multiview->actions().first()->trigger();
        multiview->close();
        projectors->close();
        QCOMPARE(controller().windows().size(), std::size_t(1));
        // The Multiview entry takes its canvas from the model's orientation setting, so the
        // expected kind is read from there too.
        QVERIFY(controller().windows().front()->kind() ==
                ProjectorKind::multiview(studio_->model().settings().orientation));

        // The toolbar's More menu: the same entries, and Close All only while a projector is open.
        QMenu* more = studio_->toolbar().moreMenu();
        // The search covers hidden actions as well, which lets the test find an entry and then
        // check that it is not visible.
        auto itemNamed = [&](const QString& text) -> QAction* {
            for (QAction* action : more->actions())
                if (apptest::shown(action) == text) return action;
            return nullptr;
        };
        more->popup(QPoint(200, 100));
        QTRY_VERIFY(more->isVisible());
        // The multiview window opened from the Scene menu is still open, so the entry has to show.
        QVERIFY(itemNamed(QStringLiteral("Close All Projectors"))->isVisible());
        QVERIFY2(!itemNamed(QStringLiteral("Preview"))->isVisible(), "only in studio mode");
        QMenu* program = itemNamed(QStringLiteral("Program"))->menu();
        program->popup(more->geometry().topRight());
        QTRY_VERIFY(program->isVisible());
        QCOMPARE(texts(*program), (QStringList{"Windowed", "Fullscreen on Display 1 (left)",
                                               "Fullscreen on Display 2 (right)"}));
        program->close();
        more->close();
        // With the last projector gone the menu is opened a second time, and the same entry must
        // now be hidden.
        controller().closeAll();
        more->popup(QPoint(200, 100));
        QTRY_VERIFY(more->isVisible());
        QVERIFY(!itemNamed(QStringLiteral("Close All Projectors"))->isVisible());
        more->close();
    }

    // Gives each scene one flat colour, so a single pixel tells which scene a cell shows. The
    // colours and the ids share an index throughout.
    void multiviewOfFiveScenes() {
        studio_ = projectorStudio(root_, true);
        AppModel& m = studio_->model();
        // None of them near the live colour, so that a border shows against every cell.
        const std::vector<QColor> colours{QColor(40, 60, 220), QColor(40, 200, 60), QColor(230, 200, 40),
                                          QColor(200, 200, 200), QColor(200, 60, 200)};
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // A fresh studio already has one scene, so four are added to make five.
            if (i > 0) m.addScene();
            // The colour is passed as text: QColor(40, 60, 220) becomes "#283cdc".
            SourceDescriptor colour(Uuid::random(), "Colour " + std::to_string(i + 1), SourceKind::color,
                                    colours[i].name().toStdString());
            QVERIFY(m.addSource(colour, ItemLayout{}));
        }
        std::vector<Uuid> ids;
        for (const StudioScene* scene : m.collection().visibleScenes())
            ids.push_back(scene->id);
        QCOMPARE(ids.size(), std::size_t(5));
        // Puts the first scene on program, whichever one adding scenes had left selected.
        m.selectScene(ids[0]);

        ProjectorWindow* window = open(*studio_, ProjectorKind::multiview(CanvasID::landscape));
        // The larger size makes the cells big enough to sample a pixel beside the label and one on
        // the border.
        window->resize(1280, 720);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->size(), QSize(1280, 720));
        MultiviewOverlay* overlay = window->overlay();
        QVERIFY(overlay);
        QTRY_VERIFY_WITH_TIMEOUT(window->previewView()->paintedFrames() > 2, 20000);

        // Labels without a scene belong to the program and preview cells and match no id. An id
        // without a label gives an empty rectangle.
        auto cellOf = [&](const Uuid& id) {
            for (const auto& label : overlay->labels())
                if (label.scene == id) return overlay->cellRect(label);
            return QRectF();
        };
        // Each scene's colour shows in its cell, above its label.
        QImage shot;
        auto coloursShow = [&] {
            // The grab is stored outside the lambda, so the border checks below read the same
            // picture that passed the colour check.
            shot = window->grab().toImage();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const QRectF cell = cellOf(ids[i]);
                if (!apptest::near(shot.pixelColor(cell.center().toPoint() - QPoint(0, 10)), colours[i], 24))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(coloursShow(), 20000);
        apptest::saveScreenshot(*window, QStringLiteral("projector-multiview"));
        // Fake live: the program scene's cell and the program cell have the live border.
        const QColor live = kit::Theme::color(kit::ThemeColor::live);
        // This is the small cell of the scene on program, not the large program cell.
        const QRectF programCell = cellOf(ids[0]);
        // One pixel in from the left edge and halfway down lies on the border, away from the
        // label.
        const QColor border = shot.pixelColor(
            QPoint(static_cast<int>(programCell.left()) + 1, static_cast<int>(programCell.center().y())));
        QVERIFY2(apptest::near(border, live, 40),
                 qPrintable(describe(border) + " is no live border " + describe(live)));
        const QColor previewColour = kit::withOpacity(kit::Theme::color(kit::ThemeColor::accent), 0.8);
        // The fourth scene is neither on program nor in preview, so its edge must show neither
        // border colour.
        const QRectF other = cellOf(ids[3]);
        const QColor noBorder =
            shot.pixelColor(QPoint(static_cast<int>(other.left()) + 1, static_cast<int>(other.center().y())));
        QVERIFY2(!apptest::near(noBorder, live, 40) && !apptest::near(noBorder, previewColour, 40),
                 qPrintable(describe(noBorder)));

        // A click on the second scene's cell switches the program; in studio mode it takes the preview.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, cellOf(ids[1]).center().toPoint());
        // Outside studio mode a click goes straight to program.
        QCOMPARE(m.collection().activeSceneID, std::optional(ids[1]));
        m.setStudioMode(true);
        // Read before the click, so that a higher count afterwards means the overlay was drawn
        // again because of it.
        const int drawn = overlay->drawCount();
        QTest::mouseClick(overlay, Qt::LeftButton, {}, cellOf(ids[2]).center().toPoint());
        QCOMPARE(m.collection().previewSceneID, std::optional(ids[2]));
        // In studio mode the click changes the preview only; the second scene stays on program.
        QCOMPARE(m.collection().activeSceneID, std::optional(ids[1]));
        QTRY_VERIFY(overlay->drawCount() > drawn);
        // The program and preview cells select nothing.
        for (const auto& label : overlay->labels())
            if (!label.scene)
                QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->cellRect(label).center().toPoint());
        // The clicks on the large cells must leave both choices as they were.
        QCOMPARE(m.collection().previewSceneID, std::optional(ids[2]));
        QCOMPARE(m.collection().activeSceneID, std::optional(ids[1]));
        // The picture follows: program and preview cells show the new scenes.
        auto bigCell = [&](const char* prefix) {
            // The large cells carry no scene id, so they are found by the start of their title.
            for (const auto& label : overlay->labels())
                if (label.title.starts_with(prefix)) return overlay->cellRect(label).center().toPoint();
            return QPoint();
        };
        // Scene 2 was put on program and scene 3 in preview, so the cells must show the colours at
        // index 1 and 2. Both are read from one grab, so they belong to the same moment.
        auto pictureFollows = [&] {
            const QImage now = window->grab().toImage();
            return apptest::near(now.pixelColor(bigCell("PROGRAM")), colours[1], 24) &&
                   apptest::near(now.pixelColor(bigCell("PREVIEW")), colours[2], 24);
        };
        QTRY_VERIFY_WITH_TIMEOUT(pictureFollows(), 20000);
        apptest::saveScreenshot(*window, QStringLiteral("projector-multiview-studio"));
    }

private:
    // Declared before the studio, so it is destroyed after it and the directory is still there
    // while the studio shuts down.
    testing::TempDir root_;
    std::unique_ptr<shell::Studio> studio_;
};

// The half that runs in the parent: it sets up the server and its displays, starts the child and
// passes on its result.
class ProjectorIntegration : public QObject {
    Q_OBJECT
private slots:
    void onTwoDisplays() {
        // Declared before the child process, so the server outlives it on each way out of the
        // function.
        testing::XvfbServer server(1920, 1080);
        if (!server.running()) QSKIP("no Xvfb");
        // The format is pixels/millimetres for width and height, then the position. 960 pixels
        // over 254 mm is 96 dpi. The first monitor takes the output named "screen"; the second has
        // no output, hence "none".
        QCOMPARE(server.runClient({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "screen"}), 0);
        QCOMPARE(server.runClient({"xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none"}), 0);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the child's environment changes; this process stays on its own display.
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(server.display()));
        env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
        env.insert(QString::fromLatin1(childSwitch), QStringLiteral("1"));
        // Passed on so that the child's screenshots land in the same directory as the parent's.
        env.insert(QStringLiteral("DIVEZUZ_SCREENSHOTS"),
                   QString::fromStdString(apptest::screenshotDir().string()));
        child.setProcessEnvironment(env);
        // With both channels merged, one read gives the whole log in order.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Naming the suite keeps the child to the display tests, so it does not start this one
        // again.
        child.start(apptest::selfPath(), {QStringLiteral("ProjectorDisplays")});
        // The limit of 400 s covers the whole child run, in which single waits may take up to 20
        // s.
        const bool finished = child.waitForFinished(400000);
        const QByteArray output = child.readAll();
        // The output has been read by now, so a child that hangs still leaves its log for the
        // message below.
        if (!finished) child.kill();
        // The exit code means something only after a normal exit, so a crash is checked for
        // separately.
        QVERIFY2(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        qInfo().noquote() << output;
    }
};

// Both suites are registered in one program: the parent starts this one by name, and in an
// ordinary run it skips itself.
DIVEZUZ_APP_SUITE(ProjectorDisplays);
DIVEZUZ_APP_SUITE(ProjectorIntegration);
#include "ProjectorIntegration.moc"
