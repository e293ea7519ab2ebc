// What a new user meets first, in both appearances, with the rules that keep it looking finished:
// texts wrap instead of being cut, alerts have room and no stock icons, popovers hang from their
// controls on the screen, sheets open centred, the stats tables fit, a recording alone ends as one.
#include "AppTestSupport.h"

#include "app/filters/FiltersSheet.h"
#include "app/kit/AddDestinationGrid.h"
#include "app/kit/Appearance.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/Icons.h"
#include "app/kit/KitButton.h"
#include "app/kit/Theme.h"
#include "app/live/DestinationList.h"
#include "app/live/DestinationRow.h"
#include "app/live/ElidedLabel.h"
#include "app/live/GoLiveButton.h"
#include "app/live/Popover.h"
#include "app/live/SummarySheet.h"
#include "app/model/AppModel.h"
#include "app/model/SessionSummary.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/MenuShortcuts.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/shell/StudioWindows.h"
#include "app/stats/StatsView.h"
#include "app/window/EmptySceneHint.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StageView.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

// Writes the settings file before any Studio exists, so that a Studio built with these options
// finds a small 320×180 canvas at 30 frames a second in its data folder. The options point into
// `root`, so the TempDir has to outlive the Studio; the tests declare it first for that reason.
// The launch's fakeLive is set only on request and otherwise keeps its default.
Studio::Options polishOptions(const testing::TempDir& root, bool fakeLive) {
    std::filesystem::create_directories(root / "data");
    Settings small;
    small.encoding.landscape.width = 320;
    small.encoding.landscape.height = 180;
    small.encoding.landscape.fps = 30;
    testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(small));
    Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.dataFolder = root / "data";
    if (fakeLive) options.launch.fakeLive = "";
    options.renderer = ImageContext::Renderer::cpu;
    return options;
}

// Puts the appearance before the subject, so both pictures of one subject differ in a single word:
// shot(true, "main") gives polish-dark-main and shot(false, "main") gives polish-light-main.
QString shot(bool dark, const QString& what) {
    return QStringLiteral("polish-%1-%2").arg(dark ? "dark" : "light", what);
}

// Both widgets must be top-level windows: only then does frameGeometry() give screen coordinates,
// which the union needs. The 8 pixels on each side keep some of the surroundings in the picture.
QRect around(QWidget* a, QWidget* b) {
    return a->frameGeometry().united(b->frameGeometry()).adjusted(-8, -8, 8, 8);
}

/// The panel touches neither the screen's edges nor leaves it, and hangs right above or below its control.
bool hangsFrom(QWidget* popover, QWidget* anchor, QString& why) {
    const QRect panel = popover->frameGeometry();
    // The control is a child widget, so its corner is mapped to the screen before it can be
    // compared with the popover, whose frame is already in screen coordinates.
    const QRect control(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect screen = anchor->screen()->availableGeometry();
    if (!screen.contains(panel)) {
        why = QStringLiteral("off the screen");
        return false;
    }
    // QRect::bottom() is the last row inside the rectangle, not the one after it. For a control on
    // rows 100 to 129 the panel has to start on row 135 when it hangs below, or end on row 93 when
    // it hangs above; any other position fails.
    if (panel.top() != control.bottom() + 6 && panel.bottom() != control.top() - 7) {
        why = QStringLiteral("not at its control: %1 vs %2").arg(panel.top()).arg(control.top());
        return false;
    }
    // Sharing a single column with the control is enough. The panel need not be centred on it or
    // aligned with it, since keeping it on the screen may push it sideways.
    if (panel.left() > control.right() || panel.right() < control.left()) {
        why = QStringLiteral("beside its control");
        return false;
    }
    return true;
}

/// Pictures, then answers with `button`, the next modal message box named `name`.
void answerAlert(const QString& name, const QString& button, const QString& picture, bool& iconless) {
    // Call this before the call that opens the box. A modal box holds up its caller, so only a
    // timer running in the box's own event loop can answer it. `iconless` is held by reference and
    // must stay alive until the box has been answered.
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, name, button, picture, &iconless] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Anything other than the named, visible message box is left alone, and the timer tries
        // again 50 ms later.
        if (!box || box->objectName() != name || !box->isVisible()) return;
        // The timer stops before the wait below, because qWait runs the event loop and a timer
        // still running would enter this handler again for the same box.
        timer->stop();
        timer->deleteLater();
        QTest::qWait(100);
        apptest::saveScreenshot(*box, picture);
        // Set only once the box has been met, then cleared by the first button that has an icon. A
        // caller that starts with false therefore also learns that the box really appeared.
        iconless = true;
        for (QAbstractButton* b : box->buttons())
            iconless = iconless && b->icon().isNull();
        // The button is found by its exact text, and its click is what closes the box and lets the
        // blocked caller go on.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
    timer->start();
}

// Looks up the label that Qt itself creates inside a message box, by Qt's object name for it.
// Without such a label the width is 0, so a caller's minimum width check fails instead of passing
// unnoticed.
int informativeWidth(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    return label ? label->width() : 0;
}

/// The bounding box of the pixels of `image` inside `area` near `ink` (an arrow's few pixels are
/// mostly blended with the field's fill).
QRect inkBox(const QImage& image, const QRect& area, const QColor& ink) {
    // Starts as a null rectangle, and uniting that with the first matching pixel gives just that
    // pixel. If nothing matches, the result stays empty with width and height 0, which
    // arrowsInside reads as a missing arrow.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (apptest::near(image.pixelColor(x, y), ink, 60)) box |= QRect(x, y, 1, 1);
    return box;
}

/// The fields draw their arrows from the appearance's own pictures, inside the border: the arrows'
/// ink lies in the right-hand end of the field and at least two pixels in from every edge.
bool arrowsInside(QWidget* field, bool dark, QString& why) {
    // The expected ink is read from the picture itself, as the first six-digit stroke colour in
    // the SVG, so a change of the arrow's colour needs no change here. A file that can't be opened
    // gives an empty text, hence no match and the same failure as a picture without a stroke.
    QFile svg(QStringLiteral(":/icons/field-arrow-down-%1.svg").arg(dark ? "dark" : "light"));
    const QRegularExpressionMatch stroke =
        QRegularExpression(QStringLiteral("stroke=\"(#[0-9A-Fa-f]{6})\""))
            .match(svg.open(QIODevice::ReadOnly) ? QString::fromUtf8(svg.readAll()) : QString());
    if (!stroke.hasMatch()) {
        why = QStringLiteral("no arrow picture");
        return false;
    }
    const QImage image = field->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The grabbed image is in device pixels, so each logical measure is multiplied by the ratio. A
    // field 200 wide at ratio 2 gives an image 400 wide, and the searched end is columns 336 to
    // 399.
    const QRect end(image.width() - int(32 * ratio), 0, int(32 * ratio), image.height());
    const QRect inside =
        image.rect().adjusted(int(2 * ratio), int(2 * ratio), -int(2 * ratio), -int(2 * ratio));
    // A spin box has two arrows, one in each half.
    const bool two = qobject_cast<QAbstractSpinBox*>(field);
    // The halves are searched apart: one box around both arrows would hide the loss of one of
    // them, and would say nothing about the size of either.
    const QRect upper(end.left(), 0, end.width(), image.height() / 2);
    for (const QRect& area :
         two ? std::vector<QRect>{upper, upper.translated(0, image.height() / 2)} : std::vector<QRect>{end}) {
        const QRect arrow = inkBox(image, area, QColor(stroke.captured(1)));
        // A few stray pixels in a similar colour don't count as an arrow. At ratio 2 the ink has
        // to span at least 6 by 4 device pixels.
        if (arrow.width() < 3 * ratio || arrow.height() < 2 * ratio) {
            why = QStringLiteral("%1: no arrow in %2").arg(field->objectName(), stroke.captured(1));
            return false;
        }
        if (!inside.contains(arrow)) {
            why = QStringLiteral("%1: arrow at %2,%3 %4×%5 in %6×%7")
                      .arg(field->objectName())
                      .arg(arrow.x())
                      .arg(arrow.y())
                      .arg(arrow.width())
                      .arg(arrow.height())
                      .arg(image.width())
                      .arg(image.height());
            return false;
        }
    }
    return true;
}

/// Every entry of the menu has a symbol, drawn in the text colour; the named ones show ours.
bool symbolsFit(QMenu& menu, const std::map<QString, QString>& ours, QString& why) {
    const QColor ink = kit::Theme::color(kit::ThemeColor::text);
    for (QAction* action : menu.actions()) {
        // Separators have nothing to draw, and entries that open a submenu are exempt from the
        // rule.
        if (action->isSeparator() || action->menu()) continue;
        const QImage symbol =
            action->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x) {
                const QColor c = symbol.pixelColor(x, y);
                // Pixels less than half opaque are the smoothed edges of the strokes. They are
                // neither counted nor compared, so only the solid part of the symbol has to match
                // the text colour.
                if (c.alpha() < 128) continue;
                ++drawn;
                if (!apptest::near(c, ink, 24)) {
                    why = QStringLiteral("%1: %2 not in the text colour").arg(action->text(), c.name());
                    return false;
                }
            }
        // An entry without an icon yields no pixels at all, and fewer than 6 solid ones are too
        // few to be a symbol.
        if (drawn < 6) {
            why = QStringLiteral("%1: no symbol").arg(action->text());
            return false;
        }
        if (auto it = ours.find(action->text()); it != ours.end()) {
            // Our symbol is drawn again in the same ink, size and pixel ratio and brought to the
            // same image format, because the comparison below is exact: images that differ in
            // size, format or a single pixel are unequal. Entries not named in `ours` only have to
            // pass the colour check.
            const QImage expected = kit::Icons::pixmap(it->second, ink, 16, symbol.devicePixelRatio())
                                        .toImage()
                                        .convertToFormat(QImage::Format_ARGB32);
            if (symbol != expected) {
                why = QStringLiteral("%1: not our %2").arg(action->text(), it->second);
                return false;
            }
        }
    }
    return true;
}

/// Each column of `image` that holds a pixel far from `background`, grouped into runs that are
/// three or more clear columns apart: each run's box.
std::vector<QRect> inkRuns(const QImage& image, const QColor& background) {
    std::vector<QRect> runs;
    // Starts at 3 as if clear columns came before the image, so ink in column 0 opens a run like
    // any other. With ink in columns 4, 5, 8 and 12, the two clear columns before 8 keep it in the
    // first run, while the three before 12 start a second one.
    int clear = 3;
    for (int x = 0; x < image.width(); ++x) {
        QRect column;
        for (int y = 0; y < image.height(); ++y)
            if (!apptest::near(image.pixelColor(x, y), background, 60)) column |= QRect(x, y, 1, 1);
        if (column.isEmpty()) {
            ++clear;
            continue;
        }
        if (clear >= 3 || runs.empty())
            runs.push_back(column);
        else
            runs.back() |= column;
        clear = 0;
    }
    return runs;
}

} // namespace

// Each slot is a test that builds its own temporary folder and Studio, so none depends on what
// another left behind. Inside a test both appearances run on the same Studio, light first, so a
// pass has to close whatever it opened before the next one begins.
class PolishGallery : public QObject {
    Q_OBJECT
private slots:
    void mainWindowAlertsAndPopovers() {
        testing::TempDir root;
        Studio studio(polishOptions(root, false));
        AppModel& m = studio.model();
        studio.mainWindow().resize(1280, 760);
        studio.previewHub().setAppActive(true);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        window::MainView& view = studio.mainView();

        // The hint belongs to an empty scene, so the items are taken out of every scene and the
        // collection is set again as a whole. The wait that follows makes sure the hint is up
        // before anything is measured.
        SceneCollection collection = m.collection();
        for (StudioScene& scene : collection.scenes)
            scene.items.clear();
        m.setCollection(collection);
        QTRY_VERIFY(view.stageView()->hint()->isVisible());

        Destination twitch = m.addDestination(Platform::twitch);
        (void)twitch;
        // Kept because its id finds the row and its name is the text measured below.
        Destination custom = m.addDestination(Platform::custom);

        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            QVERIFY(apptest::settled());
            // The hint's sentence wraps whole inside the stage (a new stage after studio mode).
            QLabel* hintText = nullptr;
            for (QLabel* label : view.stageView()->hint()->findChildren<QLabel*>())
                if (label->text() == window::EmptySceneHint::message()) hintText = label;
            QVERIFY(hintText);
            // A wrapped label that is too low cuts its last lines without any other sign.
            // heightForWidth gives the height the text needs at the width the label really has: if
            // it needs 48 pixels there, a label 32 high fails.
            QVERIFY(hintText->height() >= hintText->heightForWidth(hintText->width()));
            QVERIFY(hintText->width() <= 300);
            apptest::saveScreenshot(studio.mainWindow(), shot(dark, QStringLiteral("main")));
            // A destination's name shows whole beside or above its set-up button.
            auto* destinations = view.findChild<live::DestinationList*>();
            QVERIFY(destinations && destinations->row(custom.id));
            for (auto* name : destinations->row(custom.id)->findChildren<live::ElidedLabel*>()) {
                // The row may hold other eliding labels. Only the one with the destination's name
                // has to show its text whole.
                if (name->text() != QString::fromStdString(custom.name)) continue;
                QVERIFY2(name->fontMetrics().horizontalAdvance(name->text()) <= name->width(),
                         qPrintable(QStringLiteral("%1 in %2").arg(name->text()).arg(name->width())));
            }
            apptest::saveScreenshot(studio.toolbar(), shot(dark, QStringLiteral("toolbar")));
            // The More arrow sits beside its label, level with it and clear of its last letter.
            QToolButton* more = nullptr;
            // The toolbar makes its own button for each action, so the button is reached through
            // the action that carries the More menu.
            for (QAction* action : studio.toolbar().actions())
                if (action->menu() == studio.toolbar().moreMenu())
                    more = qobject_cast<QToolButton*>(studio.toolbar().widgetForAction(action));
            QVERIFY(more);
            const QImage morePicture = more->grab().toImage();
            // The pixel near the corner stands for the button's background, and whatever differs
            // clearly from it is ink. The last run is taken as the arrow and the one before it as
            // the label, or as its end. An arrow fewer than three columns from the last letter
            // would merge with it into one run.
            const std::vector<QRect> marks = inkRuns(morePicture, morePicture.pixelColor(1, 1));
            QVERIFY2(marks.size() >= 3, qPrintable(QString::number(marks.size())));
            const QRect arrow = marks.back();
            const QRect label = marks[marks.size() - 2];
            // Level means that the middles of the two runs are at most 3 logical pixels apart,
            // which is 6 rows of the image at ratio 2.
            QVERIFY2(std::abs(arrow.center().y() - label.center().y()) <= 3 * morePicture.devicePixelRatio(),
                     qPrintable(QStringLiteral("arrow at %1, label at %2")
                                    .arg(arrow.center().y())
                                    .arg(label.center().y())));
            // Guards the reading of the runs: the arrow has to be the narrower one, so a last run
            // that is really text or a merged mark is likely to be noticed.
            QVERIFY(arrow.width() < label.width());
            auto* goLive = view.findChild<live::GoLiveButton*>();
            QCOMPARE(goLive->button()->symbol(), QStringLiteral("dot.radiowaves.left.and.right"));
            apptest::saveScreenshot(*goLive, shot(dark, QStringLiteral("go-live")));

            m.setStudioMode(true);
            // Nothing is checked in studio mode here. The fixed wait only gives the panes time to
            // draw before the picture.
            QTest::qWait(600);
            apptest::saveScreenshot(studio.mainWindow(), shot(dark, QStringLiteral("studio-mode")));
            m.setStudioMode(false);

            // "Stop every destination?": a readable line, no stock icon on its buttons.
            view.setConfirmStop(true);
            // This box does not block: the view opens it when the flag is set and the test goes
            // on, so the box is reached through the view and not through answerAlert.
            QTRY_VERIFY(view.stopAllBox() && view.stopAllBox()->isVisible());
            QVERIFY(apptest::settled());
            QMessageBox* stopAll = view.stopAllBox();
            // Without a minimum width the message box would break its explanation into many short
            // lines.
            QVERIFY(informativeWidth(*stopAll) >= 380);
            for (QAbstractButton* b : stopAll->buttons())
                QVERIFY2(b->icon().isNull(), qPrintable(b->text()));
            apptest::saveScreenshot(*stopAll, shot(dark, QStringLiteral("stop-all")));
            stopAll->reject();
            // The view lets go of the box once it is rejected. Waiting for that ensures that the
            // dark pass is given a new box and not the one that is closing.
            QTRY_VERIFY(!view.stopAllBox());

            bool iconless = false;
            // Has to be armed before the next call, which returns only when the box has been
            // answered. Cancel must come back as false, meaning the application stays open, and
            // `iconless` turns true only if the box was met and none of its buttons had an icon.
            answerAlert(QStringLiteral("quitWhileLive"), QStringLiteral("Cancel"),
                        shot(dark, QStringLiteral("quit")), iconless);
            QVERIFY(!Studio::confirmQuitWhileLive(&studio.mainWindow(), true));
            QVERIFY(iconless);

            // The platforms popover and the checklist hang from their buttons, on the screen.
            auto* list = view.findChild<live::DestinationList*>();
            QVERIFY(list);
            QTest::mouseClick(list->addButton(), Qt::LeftButton);
            QTRY_VERIFY(list->addPopover() && list->addPopover()->isVisible());
            QVERIFY(apptest::settled());
            QString why;
            // A refit follows each layout of its content, queued.
            QTRY_VERIFY2(hangsFrom(list->addPopover(), list->addButton(), why), qPrintable(why));
            // Each platform tile is as wide as its badge, name and hint need (its size hint).
            const auto tiles = list->addPopover()->findChildren<kit::DestinationTile*>();
            // Comparing the number with the list of offered platforms catches a missing tile,
            // which the width check on the tiles that do exist could not.
            QCOMPARE(tiles.size(), qsizetype(kit::offeredPlatforms.size()));
            for (kit::DestinationTile* tile : tiles)
                QVERIFY2(tile->width() >= tile->sizeHint().width(),
                         qPrintable(QStringLiteral("%1: %2 of %3")
                                        .arg(kit::tileTitle(tile->platform()))
                                        .arg(tile->width())
                                        .arg(tile->sizeHint().width())));
            QVERIFY(QTest::qWaitForWindowExposed(list->addPopover())); // painted on the screen it grabs
            // The popover is a window of its own, so a grab of the main window would not contain
            // it. The picture is cut from the screen instead, around both windows.
            apptest::saveScreen(shot(dark, QStringLiteral("add-popover")),
                                around(&studio.mainWindow(), list->addPopover()));
            list->addPopover()->hide();
            // The list drops its popover after it hides. The dark pass opens it with a new click,
            // so the old one has to be gone by then.
            QTRY_VERIFY(!list->addPopover());

            auto* button = view.findChild<live::GoLiveButton*>();
            QTest::mouseClick(button->button(), Qt::LeftButton);
            QTRY_VERIFY(button->checklistPopover() && button->checklistPopover()->isVisible());
            QVERIFY(apptest::settled());
            QTRY_VERIFY2(hangsFrom(button->checklistPopover(), button->button(), why), qPrintable(why));
            // Measured once and used twice: the checklist may not stick out past its right edge,
            // and the welcome has to be centred on it. Nothing in between moves or resizes the
            // main window.
            const QRect window = studio.mainWindow().frameGeometry();
            QVERIFY(button->checklistPopover()->frameGeometry().right() <= window.right());
            QVERIFY(QTest::qWaitForWindowExposed(button->checklistPopover()));
            apptest::saveScreen(shot(dark, QStringLiteral("checklist")),
                                around(&studio.mainWindow(), button->checklistPopover()));
            button->hideChecklist();
            QTRY_VERIFY(!button->checklistPopover());

            // The welcome opens centred on the main window.
            view.setShowOnboarding(true);
            QDialog* welcome = nullptr;
            QTRY_VERIFY((welcome = view.sheet("onboarding")) && welcome->isVisible());
            QVERIFY(apptest::settled()); // its second centring, once laid out, has run
            const QPoint offset = welcome->frameGeometry().center() - window.center();
            // Centres are whole pixels, so an even and an odd size can't match exactly. A window
            // on columns 0 to 1279 has its centre at 639, and a sheet 601 wide starting at 340 has
            // it at 640. The allowance covers one such pixel in each direction.
            QVERIFY2(offset.manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
            QVERIFY(QTest::qWaitForWindowExposed(welcome));
            apptest::saveScreen(shot(dark, QStringLiteral("welcome")), window);
            welcome->accept();
            // The flag is cleared along with the sheet, so that setting it to true in the next
            // pass is a change again and opens the welcome anew.
            view.setShowOnboarding(false);
            QTRY_VERIFY(!view.sheet("onboarding"));
        }
    }

    // Nothing here starts a stream: with the fakeLive option the button is expected in its stop
    // mode as soon as the window is shown. The symbol is the counterpart of the one checked in
    // mainWindowAlertsAndPopovers, where nothing is live.
    void goLiveButtonTurnsOver() {
        testing::TempDir root;
        Studio studio(polishOptions(root, true));
        for (Platform p : {Platform::twitch, Platform::youtube})
            studio.model().addDestination(p);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        auto* button = studio.mainView().findChild<live::GoLiveButton*>();
        QVERIFY(button && button->stopMode());
        QCOMPARE(button->button()->symbol(), QStringLiteral("stop.fill"));
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            QTest::qWait(200);
            apptest::saveScreenshot(*button, shot(dark, QStringLiteral("end-stream")));
        }
    }

    // The main window is never shown here; the settings window is opened straight from the Studio
    // and reused for all tabs in both appearances.
    void settingsTabs() {
        testing::TempDir root;
        Studio studio(polishOptions(root, false));
        settings::SettingsWindow& window = studio.openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            for (const char* tab :
                 {"general", "output", "recording", "hotkeys", "accounts", "advanced", "about"}) {
                window.selectTab(tab);
                QVERIFY(apptest::settled());
                QVERIFY(window.windowTitle().startsWith(QStringLiteral("Settings \u2014 ")));
                for (QLabel* label : window.findChildren<QLabel*>()) {
                    // findChildren also returns the labels of tabs that are not selected. They are
                    // skipped here and get their turn when their own tab is shown.
                    if (!label->isVisible()) continue;
                    // A path into the documentation or a function name with its brackets is a note
                    // for developers and has no place in a text the user reads.
                    QVERIFY2(!label->text().contains(QStringLiteral("docs/")), qPrintable(label->text()));
                    QVERIFY2(!label->text().contains(QStringLiteral("()")), qPrintable(label->text()));
                }
                for (QAbstractSpinBox* field : window.findChildren<QAbstractSpinBox*>()) {
                    if (!field->isVisible()) continue;
                    QString why;
                    QVERIFY2(arrowsInside(field, dark, why), qPrintable(why));
                }
                apptest::saveScreenshot(window,
                                        shot(dark, QStringLiteral("settings-%1").arg(QLatin1String(tab))));
            }
        }
        // Every tab carries a symbol, so the titles line up.
        for (int row = 0; row < window.sidebar()->count(); ++row)
            QVERIFY2(!window.sidebar()->item(row)->icon().isNull(),
                     qPrintable(window.sidebar()->item(row)->text()));
    }

    void statsFitTheirFigures() {
        testing::TempDir root;
        Studio studio(polishOptions(root, true));
        for (Platform p : {Platform::twitch, Platform::youtube, Platform::custom})
            studio.model().addDestination(p);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        QWidget* stats = studio.windows().open(QStringLiteral("stats"));
        QVERIFY(QTest::qWaitForWindowExposed(stats));
        auto* view = stats->findChild<stats::StatsView*>();
        QVERIFY(view);
        // Until `reads` free-space reads have answered (each tick takes one), and the tables they
        // refilled are laid out.
        auto ticked = [view](int reads) {
            return QTest::qWaitFor([&] { return view->freeSpaceReads() >= reads; }, 20000) &&
                   apptest::settled();
        };
        // The read of coming on screen and one tick after it.
        QVERIFY(ticked(view->freeSpaceReads() + 2));
        auto* scroll = stats->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Figures are never cut: each is whole in its cell, and its cell within the visible width (the
        // tables never scroll sideways); names may elide.
        QString why;
        auto figuresWhole = [&] {
            int figures = 0;
            for (QLabel* cell : stats->findChildren<QLabel*>()) {
                // Figures are told from names by two marks: the object name starts with cell-, and
                // the label is not an eliding one.
                if (!cell->objectName().startsWith(QStringLiteral("cell-")) ||
                    qobject_cast<live::ElidedLabel*>(cell))
                    continue;
                // The cell's right edge is taken in the viewport's coordinates, through whatever
                // cards and tables lie between. In a viewport 660 wide, a cell 60 wide starting at
                // 600 just fits, and one starting at 601 counts as cut.
                const int end = cell->mapTo(scroll->viewport(), QPoint(cell->width(), 0)).x();
                if (cell->text().isEmpty() ||
                    cell->fontMetrics().horizontalAdvance(cell->text()) > cell->width() ||
                    end > scroll->viewport()->width()) {
                    why = QStringLiteral("%1 “%2”: %3 wide, ends at %4 of %5")
                              .arg(cell->objectName(), cell->text())
                              .arg(cell->width())
                              .arg(end)
                              .arg(scroll->viewport()->width());
                    return false;
                }
                ++figures;
            }
            // Without this count a window with no matching cell would pass, as there would be
            // nothing to find fault with. The text is set on success too, but it is printed only
            // when the result is false.
            why = QStringLiteral("no figures");
            return figures > 0;
        };
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(stats->width() >= stats->sizeHint().width());
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            // One more read refills the tables after the change of appearance, so the figures are
            // measured in cells laid out under the new one.
            QVERIFY(ticked(view->freeSpaceReads() + 1));
            QVERIFY2(figuresWhole(), qPrintable(why));
            // The page behind the cards follows the appearance too.
            auto* page = stats->findChild<QWidget*>(QStringLiteral("statsContent"));
            QVERIFY(page);
            QCOMPARE(page->grab().toImage().pixelColor(2, 2), kit::Theme::color(kit::ThemeColor::window));
            apptest::saveScreenshot(*stats, shot(dark, QStringLiteral("stats")));
        }
        // Narrower, the names give way and the figures stay.
        stats->resize(660, stats->height());
        // Also proves that the window can become this narrow: a larger minimum width would keep it
        // from ever reaching 660.
        QTRY_COMPARE(stats->width(), 660);
        QVERIFY(apptest::settled());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY2(figuresWhole(), qPrintable(why));
        apptest::saveScreenshot(*stats, shot(false, QStringLiteral("stats-narrow")));
        stats->close();
    }

    void filtersAndTextInspector() {
        testing::TempDir root;
        Studio studio(polishOptions(root, false));
        SourceDescriptor backdrop(Uuid::random(), "Backdrop", SourceKind::color, std::string("#2050A0FF"));
        SourceDescriptor caption(Uuid::random(), "Lower third", SourceKind::text);
        // The scene stays without items. Both sheets are opened by the id of a source, so the
        // sources only have to be in the collection.
        StudioScene scene{Uuid::random(), "Main", {}, false, {}};
        SceneCollection collection;
        collection.sources = {backdrop, caption};
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        studio.model().setCollectionUnrecorded(collection);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        window::MainView& view = studio.mainView();
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            QString why;
            // No filters yet: the whole invitation wraps in the list.
            studio.model().setFiltersSourceID(backdrop.id);
            QDialog* sheet = nullptr;
            QTRY_VERIFY((sheet = view.sheet("videoFilters")) && sheet->isVisible());
            QVERIFY(apptest::settled());
            auto* filters = qobject_cast<filters::FiltersSheet*>(sheet);
            QVERIFY(filters);
            QLabel* invitation = nullptr;
            // The sheet can hold more than one empty-state view; the one on show is the one whose
            // message the user reads.
            for (auto* empty : filters->findChildren<kit::EmptyStateView*>())
                if (empty->isVisible()) invitation = empty->messageLabel();
            QVERIFY(invitation);
            QVERIFY(invitation->height() >= invitation->heightForWidth(invitation->width()));
            // The message is compared with the widget two levels up, so its rectangle is first
            // mapped into that widget's coordinates. Tall enough for its lines and wholly inside
            // that area together mean that no part of the sentence is cut.
            QWidget* list = invitation->parentWidget()->parentWidget();
            const QRect shown(invitation->mapTo(list, QPoint(0, 0)), invitation->size());
            QVERIFY2(list->rect().contains(shown),
                     qPrintable(QStringLiteral("%1 wide in %2").arg(shown.right()).arg(list->width())));
            apptest::saveScreenshot(*sheet, shot(dark, QStringLiteral("filters-empty")));
            QMenu* add = filters->addMenu();
            // popup() returns at once, while exec() would block the test until the menu closed.
            add->popup(sheet->mapToGlobal(QPoint(20, 60)));
            QTRY_VERIFY(add->isVisible());
            QVERIFY2(symbolsFit(*add,
                                {{QStringLiteral("Sharpen"), QStringLiteral("triangle")},
                                 {QStringLiteral("Blur"), QStringLiteral("drop")}},
                                why),
                     qPrintable(why));
            QTest::qWait(200);
            apptest::saveScreenshot(*add, shot(dark, QStringLiteral("filter-menu")));
            add->hide();
            sheet->reject();
            // Rejecting the sheet clears the id in the model. The wait matters because the next
            // pass sets the same id again, which has to count as a change to open the sheet.
            QTRY_VERIFY(!studio.model().filtersSourceID());

            // The inspector of a text layer: the default font shows whole, arrows inside their fields.
            studio.model().setPropertiesSourceID(caption.id);
            QTRY_VERIFY((sheet = view.sheet("sourceProperties")) && sheet->isVisible());
            QVERIFY(apptest::settled());
            auto* family = sheet->findChild<QComboBox*>(QStringLiteral("textFamily"));
            QVERIFY(family);
            QStyleOptionComboBox option;
            option.initFrom(family);
            // The style is asked for the part of the box that is left for text once the frame and
            // the arrow are taken off. Measuring against the full width would pass a font name
            // that runs under the arrow.
            const QRect text = family->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, family);
            QVERIFY2(family->fontMetrics().horizontalAdvance(family->currentText()) <= text.width(),
                     qPrintable(QStringLiteral("%1 in %2").arg(family->currentText()).arg(text.width())));
            for (const char* name : {"textFamily", "textMember"}) {
                auto* combo = sheet->findChild<QComboBox*>(QLatin1String(name));
                QVERIFY(combo);
                // The right edge of the box, in the sheet's coordinates, has to leave at least 16
                // pixels free: in a sheet 400 wide it may reach 384 and no further.
                QVERIFY2(combo->mapTo(sheet, QPoint(combo->width(), 0)).x() <= sheet->width() - 16, name);
                QVERIFY2(arrowsInside(combo, dark, why), qPrintable(why));
            }
            apptest::saveScreenshot(*sheet, shot(dark, QStringLiteral("text-inspector")));
            sheet->reject();
            QTRY_VERIFY(!view.sheet("sourceProperties"));
        }
    }

    void recordingAloneEndsAsARecording() {
        testing::TempDir root;
        Studio studio(polishOptions(root, false));
        SessionSummary summary;
        // Just under a minute, to show that the title drops the fraction: 59.9 seconds has to read
        // 00:59, where rounding would give 01:00.
        summary.duration = 59.9;
        // Recordings without any destination are what make this a recording alone. The sheet then
        // has to speak of a recording in both titles and leave out the table.
        summary.recordings = {root / "Divezuz 2026-03-15 14.05.09 16x9.mp4"};
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            live::SummarySheet sheet(summary, nullptr);
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QCOMPARE(sheet.windowTitle(), QStringLiteral("Recording ended"));
            QCOMPARE(sheet.title(), QStringLiteral("Recording ended \u00B7 00:59"));
            // isVisibleTo asks whether the table itself is hidden within the sheet, whatever the
            // state of the sheet's own window.
            QVERIFY(!sheet.table()->isVisibleTo(&sheet));
            apptest::saveScreenshot(sheet, shot(dark, QStringLiteral("recording-ended")));
        }
    }
};

DIVEZUZ_APP_SUITE(PolishGallery);
#include "PolishGallery.moc"
