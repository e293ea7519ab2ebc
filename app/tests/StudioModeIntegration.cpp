// Studio mode in the real main window over the real engine (CPU renderer) in a fresh folder, with two
// colour scenes: the panes show the preview and the program, the take and a quick fade send the
// preview out, quick transitions are added, removed and undone, a softness drag is one undo step, a
// ProRes 4444 stinger chosen through the file panel shows its length, and a narrow bar folds the
// quick transitions into a menu; one filtered scene looks the same in both panes and an edit reaches
// the preview in the frames that bring it to the program. Screenshots of each.
#include "AppTestSupport.h"

#include "app/kit/FilePanel.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/Studio.h"
#include "app/studio/CanvasHeader.h"
#include "app/studio/StudioPane.h"
#include "app/studio/TransitionBar.h"
#include "app/studio/TransitionDetails.h"
#include "app/studio/TransitionPicker.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StageView.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <fmt/format.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace divezuz;
using namespace divezuz::shell;
using divezuz::testing::boxAt;

namespace {

/// The file panel of the test: it answers with the file it was given.
struct FixedPanel final : kit::FilePanel {
    // The answer chooseFile gives, and how often it was asked. The count is not reset between
    // tests, so stingerShowsItsLength expects the suite's first request to be its own.
    std::filesystem::path file;
    int asked = 0;
    std::optional<std::filesystem::path> chooseFolder(QWidget*, const QString&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseFile(QWidget*, const QString&, const QString&) override {
        ++asked;
        return file;
    }
    std::optional<std::filesystem::path> chooseSaveFile(QWidget*, const QString&, const QString&,
                                                        const QString&) override {
        return std::nullopt;
    }
};

/// The middle of a picture, in coarse steps.
QColor middle(QWidget* view) {
    // The size is taken from the grabbed image, in its own pixels, so the centre is right on a
    // scaled display too. Each test scene is one flat colour, so a single pixel tells which scene
    // a pane shows.
    QImage shot = view->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

// Red #D04040 is (208, 64, 64): it passes here and fails greenish. The green of Scene B, #40B060,
// is (64, 176, 96) and does the reverse. Bounds instead of exact colours leave room for rendering
// differences.
bool reddish(QColor c) {
    return c.red() > 150 && c.green() < 110;
}
bool greenish(QColor c) {
    return c.green() > 120 && c.red() < 110;
}

} // namespace

// The tests run in the order declared and hand on state: one studio serves up to onAirBadge, the
// first test leaves studio mode on with Scene B in the preview, and the second starts from that. A
// test added or moved must leave the scenes, the transition and the window size as its successors
// expect.
class StudioModeIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<Studio> studio_;
    SourceDescriptor red_ =
        SourceDescriptor(Uuid::random(), "Red", SourceKind::color, std::string("#D04040FF"));
    SourceDescriptor green_ =
        SourceDescriptor(Uuid::random(), "Green", SourceKind::color, std::string("#40B060FF"));
    // The scenes have no items until initTestCase fills them. Sources and scenes are kept here so
    // later tests can load the same collection again and compare by the same ids.
    StudioScene a_{Uuid::random(), "Scene A", {}, false, {}};
    StudioScene b_{Uuid::random(), "Scene B", {}, false, {}};
    std::shared_ptr<FixedPanel> panel_ = std::make_shared<FixedPanel>();

    AppModel& m() { return studio_->model(); }
    window::StageView* stage() { return studio_->mainView().stageView(); }
    // A null from the stage stays null through the cast, so the tests can check for a missing
    // pane. The pane is looked up anew on each call, as the studio may have been replaced.
    studio::StudioPane* pane(window::StudioRole role) {
        return qobject_cast<studio::StudioPane*>(stage()->studioPane(role));
    }
    studio::TransitionBar* bar() { return qobject_cast<studio::TransitionBar*>(stage()->transitionBar()); }
    void shoot(const QString& name) {
        QTest::qWait(400);
        apptest::saveScreenshot(studio_->mainWindow(), name);
    }
    /// A half-transparent ProRes 4444 clip of `colour` lasting `seconds`, as stingers come; empty when
    /// ffmpeg could not make it.
    std::filesystem::path stingerVideo(const char* name, const char* colour, int seconds) {
        const std::filesystem::path video = root_.path() / name;
        testing::Process ffmpeg({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 fmt::format("color=c={}@0.5:s=320x180:r=30:d={},format=yuva444p10le", colour,
                                             seconds),
                                 "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le",
                                 video.string()});
        // A run without an exit status becomes -1 and so counts as a failure like a non-zero one;
        // callers check for the empty path.
        return ffmpeg.wait(std::chrono::seconds(60)).value_or(-1) == 0 ? video : std::filesystem::path();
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
        studio_->mainWindow().resize(1400, 900);
        kit::FilePanel::install(panel_);

        // Both boxes span the whole unit square, so the colour reaches the middle pixel that the
        // tests sample.
        a_.items = {SceneItem(Uuid::random(), red_.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1))};
        b_.items = {SceneItem(Uuid::random(), green_.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1))};
        SceneCollection c;
        c.sources = {red_, green_};
        c.scenes = {a_, b_};
        c.activeSceneID = a_.id;
        // The starting collection goes in outside the undo history, which is then cleared, so undo
        // labels checked later come from the tests' own steps.
        m().setCollectionUnrecorded(c);
        m().clearHistory();
    }

    void cleanupTestCase() {
        kit::FilePanel::install(nullptr);
        studio_.reset();
    }

    void panesShowPreviewAndProgram() {
        m().setStudioMode(true);
        QVERIFY(stage()->isStudio());
        QVERIFY(pane(window::StudioRole::preview) && pane(window::StudioRole::program) && bar());
        // Studio mode starts with the preview on the program: nothing to take.
        QVERIFY(!bar()->takeButton()->isEnabled());
        // In studio mode selecting a scene changes the preview alone: the program's header still
        // reads "Scene A" below, and having two different sides is what turns the take on.
        m().selectScene(b_.id);
        QVERIFY(bar()->takeButton()->isEnabled());
        auto* preview = pane(window::StudioRole::preview);
        auto* program = pane(window::StudioRole::program);
        QCOMPARE(preview->header()->values().detail, std::string("Scene B"));
        QCOMPARE(program->header()->values().detail, std::string("Scene A"));
        QCOMPARE(program->header()->values().trailing.value_or(""), std::string("16:9"));
        QVERIFY(preview->editor());
        QTRY_VERIFY_WITH_TIMEOUT(greenish(middle(preview->preview())), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(reddish(middle(program->preview())), 5000);
        QCOMPARE(program->picture()->accessibleName(), QStringLiteral("Program: Scene A"));
        shoot(QStringLiteral("studio-mode-light"));
        // The widgets are told to repaint one by one, so that the picture is not left with the old
        // theme in places. Light is set back for the later tests.
        kit::Theme::setDark(true);
        studio_->mainWindow().update();
        stage()->update();
        for (QWidget* w : stage()->findChildren<QWidget*>())
            w->update();
        shoot(QStringLiteral("studio-mode-dark"));
        kit::Theme::setDark(false);
        for (QWidget* w : stage()->findChildren<QWidget*>())
            w->update();
    }

    void takeAndQuickFade() {
        // Scene B is still in the preview from the test before. The take moves the collection's
        // active scene at once; the picture follows in later frames, so it is polled for.
        QTest::mouseClick(bar()->takeButton(), Qt::LeftButton);
        QCOMPARE(m().collection().activeSceneID, std::optional(b_.id));
        QTRY_VERIFY_WITH_TIMEOUT(greenish(middle(pane(window::StudioRole::program)->preview())), 5000);
        // The preview stays: now it is the program, so the take waits for another scene.
        QVERIFY(!bar()->takeButton()->isEnabled());
        QVERIFY(!m().undoLabel() || *m().undoLabel() != "Transition");

        m().selectScene(a_.id);
        const auto& quick = bar()->quickButtons();
        QVERIFY(quick.size() >= 2);
        QCOMPARE(quick[1]->text(), QStringLiteral("Fade 0.3 s"));
        QCOMPARE(quick[1]->toolTip(), QStringLiteral("Fade 0.3 s (Ctrl+Super+2)"));
        QVERIFY(bar()->takeButton()->toolTip().endsWith(QStringLiteral("(Ctrl+Return)")));
        QTest::mouseClick(quick[1], Qt::LeftButton);
        QCOMPARE(m().collection().activeSceneID, std::optional(a_.id));
        QTRY_VERIFY_WITH_TIMEOUT(reddish(middle(pane(window::StudioRole::program)->preview())), 5000);
    }

    void addRemoveAndUndoQuick() {
        m().clearHistory();
        std::size_t before = m().collection().transitions.quick.size();
        QTest::mouseClick(bar()->addButton(), Qt::LeftButton);
        QTest::mouseClick(bar()->addButton(), Qt::LeftButton);
        // A reference into the model's collection: it is used up to the removal and not after,
        // where the collection is asked for again.
        const auto& quick = m().collection().transitions.quick;
        QCOMPARE(quick.size(), before + 2);
        QVERIFY(quick[before].id != quick[before + 1].id);
        // Index 4 below needs five buttons, so the collection has to start with three or more
        // quick transitions.
        QCOMPARE(bar()->quickButtons().size(), before + 2);
        // The fifth entry on carries no key.
        QCOMPARE(bar()->quickButtons()[4]->toolTip(), QString::fromStdString(quick[4].label()));
        // With n entries at the start the count runs n+2, n+1 after the removal, n+2 after the
        // first undo, n+1 after the second and n after the third. The undo label names the step
        // that the next undo would take back.
        bar()->removeQuickTransition(quick[before].id);
        QCOMPARE(m().collection().transitions.quick.size(), before + 1);
        QCOMPARE(m().undoLabel().value_or(""), std::string("Remove Quick Transition"));
        m().undo();
        QCOMPARE(m().undoLabel().value_or(""), std::string("Add Quick Transition"));
        m().undo();
        QCOMPARE(m().collection().transitions.quick.size(), before + 1);
        QCOMPARE(m().undoLabel().value_or(""), std::string("Add Quick Transition"));
        m().undo();
        QCOMPARE(m().collection().transitions.quick.size(), before);
    }

    void softnessDragIsOneStep() {
        SceneCollection c = m().collection();
        c.transitions.current.kind = TransitionKind::lumaWipe;
        // The start value has to differ from those set below, and 0.1 shows as 100 on the slider,
        // which counts in thousandths.
        c.transitions.current.lumaSoftness = 0.1;
        m().setCollectionUnrecorded(c);
        m().clearHistory();
        studio::TransitionPicker* picker = bar()->picker();
        QVERIFY(picker->detailsButton()->isVisible());
        QCOMPARE(picker->detailsButton()->toolTip(), QStringLiteral("Luma Wipe settings"));
        QTest::mouseClick(picker->detailsButton(), Qt::LeftButton);
        QTRY_VERIFY(picker->details() && picker->details()->isVisible());
        auto* slider = picker->details()->findChild<QSlider*>(QStringLiteral("lumaSoftness"));
        QVERIFY(slider);
        QVERIFY(QTest::qWaitForWindowExposed(picker->details()));
        QTest::qWait(200);
        QRect box(picker->details()->mapToGlobal(QPoint(0, 0)), picker->details()->size());
        apptest::saveScreen(QStringLiteral("studio-details-luma"), box.adjusted(-4, -4, 4, 4));
        // Four changes stand for a drag: 0.2, 0.3, 0.45 and 0.6 in the model. Undone as one step
        // they go back to 0.1; recorded one by one, the undo would stop at 0.45.
        for (int v : {200, 300, 450, 600})
            slider->setValue(v);
        QCOMPARE(m().collection().transitions.current.lumaSoftness, 0.6);
        auto* percent = picker->details()->findChild<QLabel*>(QStringLiteral("softnessText"));
        QCOMPARE(percent->text(), QStringLiteral("60%"));
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Transition"));
        // The undo lands in the open popup too.
        m().undo();
        QCOMPARE(m().collection().transitions.current.lumaSoftness, 0.1);
        // An empty history after a single undo proves the four changes were one step.
        QVERIFY(!m().undoLabel());
        QCOMPARE(slider->value(), 100);
        QCOMPARE(percent->text(), QStringLiteral("10%"));
        auto* invert = picker->details()->findChild<QCheckBox*>();
        QVERIFY(invert && !invert->isChecked());
        invert->click();
        QVERIFY(m().collection().transitions.current.lumaInvert);
        m().undo();
        QVERIFY(!invert->isChecked());
        picker->setDetailsShown(false);
    }

    void detailsOfEachKind() {
        studio::TransitionPicker* picker = bar()->picker();
        for (TransitionKind kind : {TransitionKind::slide, TransitionKind::swipe}) {
            SceneCollection c = m().collection();
            // The kind is set outside the history, which is cleared each time round, so that the
            // undo below takes back the direction and not something older.
            c.transitions.current.kind = kind;
            m().setCollectionUnrecorded(c);
            m().clearHistory();
            QTest::mouseClick(picker->detailsButton(), Qt::LeftButton);
            QTRY_VERIFY(picker->details() && picker->details()->isVisible());
            // Grabbed once the popup has painted, not the bar beneath it.
            QVERIFY(QTest::qWaitForWindowExposed(picker->details()));
            QTest::qWait(200);
            QRect box(picker->details()->mapToGlobal(QPoint(0, 0)), picker->details()->size());
            apptest::saveScreen(
                QStringLiteral("studio-details-%1").arg(QString::fromUtf8(toString(kind).data())),
                box.adjusted(-4, -4, 4, 4));
            // A direction chosen and undone shows in the segments.
            QToolButton* up = nullptr;
            // The segment is found by its text. "Up" must start unchecked, or the click would
            // change nothing and leave no step to undo.
            for (QToolButton* segment : picker->details()->findChildren<QToolButton*>())
                if (segment->text() == QStringLiteral("Up")) up = segment;
            QVERIFY(up && !up->isChecked());
            up->click();
            QVERIFY(m().collection().transitions.current.direction == TransitionDirection::up);
            m().undo();
            QVERIFY(m().collection().transitions.current.direction != TransitionDirection::up);
            QVERIFY(!up->isChecked());
            picker->setDetailsShown(false);
            // The popup must be gone before the next kind: the next click on the details button is
            // meant to open a new one, not to meet the old one.
            QTRY_VERIFY(!picker->details());
        }
    }

    void stingerShowsItsLength() {
        const std::filesystem::path video = stingerVideo("stinger.mov", "red", 2);
        QVERIFY(!video.empty());
        panel_->file = video;
        SceneCollection c = m().collection();
        // A plain fade has no video, so choosing Stinger from here starts without one and the
        // popup opens.
        c.transitions.current = TransitionSpec::fade(300);
        m().setCollectionUnrecorded(c);
        studio::TransitionPicker* picker = bar()->picker();
        // Choosing Stinger without a video opens the details at once.
        QAction* stinger = nullptr;
        for (QAction* item : picker->kindButton()->menu()->actions())
            if (item->text() == QStringLiteral("Stinger")) stinger = item;
        QVERIFY(stinger);
        stinger->trigger();
        QVERIFY(m().collection().transitions.current.kind == TransitionKind::stinger);
        QTRY_VERIFY(picker->details() && picker->details()->isVisible());
        auto* choose = picker->details()->findChild<QPushButton*>(QStringLiteral("chooseStinger"));
        QVERIFY(choose);
        QTest::mouseClick(choose, Qt::LeftButton);
        QCOMPARE(panel_->asked, 1);
        QCOMPARE(m().collection().transitions.current.stinger->path, video.string());
        // The length may arrive later than the path, so it is polled for; the clip was made 2
        // seconds long, hence "of 2.00 s".
        QTRY_COMPARE_WITH_TIMEOUT(picker->details()->lengthText(), QStringLiteral("of 2.00 s"), 10000);
        auto* name = picker->details()->findChild<QLabel*>(QStringLiteral("stingerName"));
        QCOMPARE(name->text(), QStringLiteral("stinger.mov"));
        QRect box(picker->details()->mapToGlobal(QPoint(0, 0)), picker->details()->size());
        apptest::saveScreen(QStringLiteral("studio-details-stinger"), box.adjusted(-4, -4, 4, 4));
        picker->setDetailsShown(false);
    }

    // The desktop's own dialog, not the test's panel: the details popup closes as the dialog opens and is
    // deleted while the dialog's loop runs, which once took the dialog down with it and ended the studio.
    void stingerChosenInTheRealFileDialog() {
        // Another name and colour than the previous clip, so the path and label checked below
        // cannot be left over from it.
        const std::filesystem::path video = stingerVideo("bumper.mov", "blue", 1);
        QVERIFY(!video.empty());
        m().setStudioMode(true);
        QTRY_VERIFY(bar());
        kit::FilePanel::install(nullptr);
        SceneCollection c = m().collection();
        // The fade also drops the stinger of the test before, so a stinger found after the dialog
        // is the one chosen in it.
        c.transitions.current = TransitionSpec::fade(300);
        m().setCollectionUnrecorded(c);
        studio::TransitionPicker* picker = bar()->picker();
        for (QAction* item : picker->kindButton()->menu()->actions())
            if (item->text() == QStringLiteral("Stinger")) item->trigger();
        QTRY_VERIFY(picker->details() && picker->details()->isVisible());
        auto* choose = picker->details()->findChild<QPushButton*>(QStringLiteral("chooseStinger"));
        QVERIFY(choose);
        bool answered = false;
        // Set up before the click, because the click does not return until the dialog closes: the
        // callback works inside the dialog's own loop. `answered` is captured by reference and
        // lives through that.
        apptest::whenModalUp({QStringLiteral("QFileDialog")}, [&](QWidget& dialog) {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Without the expected field the dialog is closed, so the click can return and the
            // test fails on `answered` instead of hanging.
            if (!name) {
                dialog.close();
                return;
            }
            const QString path = QString::fromStdString(video.string());
            // The name as typed; the completer's list may come up over it and take a Return, and the
            // folder's listing arriving may clear the field, so it is typed again until the dialog takes it.
            for (int i = 0; i < 20 && dialog.isVisible(); ++i) {
                // Typed anew when the field differs; typing on top of what is left would join the
                // two. With 200 ms a round, the 20 rounds last at least 4 seconds.
                if (name->text() != path) {
                    name->clear();
                    QTest::keyClicks(name, path);
                }
                QTest::qWait(200);
                if (i == 0)
                    apptest::saveScreen(QStringLiteral("studio-stinger-file-dialog"), dialog.frameGeometry());
                if (QWidget* list = QApplication::activePopupWidget()) list->hide();
                // This says that Return is sent, not that the dialog takes it; the path compared
                // afterwards shows that.
                answered = true;
                QTest::keyClick(name, Qt::Key_Return);
            }
        });
        QTest::mouseClick(choose, Qt::LeftButton);
        // The test's panel goes back before the first check that could leave the test early, so
        // later tests do not meet the real dialog.
        kit::FilePanel::install(panel_);
        QVERIFY(answered);
        QTRY_VERIFY(m().collection().transitions.current.stinger.has_value());
        QCOMPARE(m().collection().transitions.current.stinger->path, video.string());
        QVERIFY(m().collection().transitions.current.kind == TransitionKind::stinger);
        QCOMPARE(picker->kindButton()->text(), QStringLiteral("Stinger"));
        // The studio goes on: the details open again on the chosen video.
        picker->setDetailsShown(true);
        QTRY_VERIFY(picker->details() && picker->details()->isVisible());
        QTRY_COMPARE(picker->details()->findChild<QLabel*>(QStringLiteral("stingerName"))->text(),
                     QStringLiteral("bumper.mov"));
        QRect box(picker->details()->mapToGlobal(QPoint(0, 0)), picker->details()->size());
        apptest::saveScreen(QStringLiteral("studio-stinger-chosen"), box.adjusted(-4, -4, 4, 4));
        picker->setDetailsShown(false);
        QTRY_VERIFY(!picker->details());
    }

    void narrowBarFoldsQuickIntoMenu() {
        SceneCollection c = m().collection();
        c.transitions.current = TransitionSpec::fade(300);
        m().setCollectionUnrecorded(c);
        QVERIFY(!bar()->isCompact());
        // The fold depends on the width of the window: the bar is open at 1400 and folded at 760.
        // The layout follows the resize, so the change is polled for.
        studio_->mainWindow().resize(760, 700);
        QTRY_VERIFY(bar()->isCompact());
        QVERIFY(bar()->quickMenuButton()->isVisible());
        // The preview is the program now (scene A on both sides): the whole menu is off.
        m().selectScene(a_.id);
        QVERIFY(!bar()->quickMenuButton()->isEnabled());
        m().selectScene(b_.id);
        QVERIFY(bar()->quickMenuButton()->isEnabled());
        QStringList titles;
        for (QAction* item : bar()->quickMenuButton()->menu()->actions())
            titles << item->text();
        // The menu lists the quick transitions first, with the key after the title, and the
        // command that adds one last. Three spaces part "Cut" from its key.
        QCOMPARE(titles.last(), QStringLiteral("Add Current Transition"));
        QCOMPARE(titles.first(), QStringLiteral("Cut   Ctrl+Super+1"));
        shoot(QStringLiteral("studio-compact-bar"));
        studio_->mainWindow().resize(1400, 900);
        QTRY_VERIFY(!bar()->isCompact());
    }

    // One scene on both sides, its colour taken out by a filter: the preview pane draws what the
    // program pane draws, and an edit reaches it in the same frames as the program.
    void previewPaneDrawsTheSceneAsProgramDoes() {
        // A collection made from scratch also drops the transitions changed by earlier tests and
        // starts the red source without filters.
        SceneCollection c;
        c.sources = {red_, green_};
        c.scenes = {a_, b_};
        c.activeSceneID = a_.id;
        m().setCollectionUnrecorded(c);
        m().setStudioMode(true);
        m().selectScene(a_.id);
        window::PreviewView* preview = pane(window::StudioRole::preview)->preview();
        window::PreviewView* program = pane(window::StudioRole::program)->preview();
        // Both sides have to be red first, or the grey awaited later would not prove that the
        // filter made it.
        QTRY_VERIFY_WITH_TIMEOUT(reddish(middle(preview)) && reddish(middle(program)), 5000);

        FilterSpec grey(FilterKind::colorCorrection);
        // The value -1 takes the colour out, leaving red, green and blue about equal, as the check
        // below expects.
        grey.params["saturation"] = -1;
        m().updateSourceFilters(red_.id, {grey}, "Add Colour Correction", std::nullopt);
        // Neighbouring channels may differ by up to 11. Plain red gives 208 - 64 = 144 and fails,
        // so an unfiltered picture is not taken for grey.
        auto isGrey = [](QColor c) {
            return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
        };
        QTRY_VERIFY_WITH_TIMEOUT(isGrey(middle(program)), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(isGrey(middle(preview)), 5000);
        // Two greys could still differ in brightness, so the panes are compared channel by channel
        // with a tolerance of 4.
        const QColor left = middle(preview), right = middle(program);
        QVERIFY2(std::abs(left.red() - right.red()) <= 4 && std::abs(left.green() - right.green()) <= 4 &&
                     std::abs(left.blue() - right.blue()) <= 4,
                 qPrintable(left.name() + QStringLiteral(" beside ") + right.name()));
        shoot(QStringLiteral("studio-mode-filtered"));

        // The filter off: once the program shows the red again, the preview's next frames do too.
        grey.enabled = false;
        m().updateSourceFilters(red_.id, {grey}, "Disable Filter", std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(reddish(middle(program)), 5000);
        // The count is taken once the program is red, and two more painted frames are allowed. The
        // colour is then checked once without polling, so a preview that lags further behind
        // fails.
        const std::uint64_t painted = preview->paintedFrames();
        QVERIFY(QTest::qWaitFor([&] { return preview->paintedFrames() >= painted + 2; }, 5000));
        QVERIFY2(reddish(middle(preview)), qPrintable(middle(preview).name()));
        m().updateSourceFilters(red_.id, {}, "Remove Filter", std::nullopt);
    }

    // On air (a fake-live run with two destinations): the program pane wears the badge, the preview
    // does not.
    void onAirBadge() {
        kit::FilePanel::install(nullptr);
        // The old studio is gone before the new one starts, as both use the same root folder.
        studio_.reset();
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        options.launch.fakeLive = "";
        options.renderer = ImageContext::Renderer::cpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        studio_->mainWindow().resize(1400, 900);
        SceneCollection c;
        c.sources = {red_, green_};
        c.scenes = {a_, b_};
        c.activeSceneID = a_.id;
        m().setCollectionUnrecorded(c);
        // The fake session's rows are the destinations'.
        for (Platform platform : {Platform::twitch, Platform::youtube})
            m().addDestination(platform);
        m().setStudioMode(true);
        m().selectScene(b_.id);
        // The pane may not be there yet, so it is tested before its header is read; the polling
        // repeats both.
        QTRY_VERIFY(pane(window::StudioRole::program) &&
                    pane(window::StudioRole::program)->header()->badgeWanted());
        QVERIFY(!pane(window::StudioRole::preview)->header()->badgeWanted());
        QTRY_VERIFY_WITH_TIMEOUT(reddish(middle(pane(window::StudioRole::program)->preview())), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(greenish(middle(pane(window::StudioRole::preview)->preview())), 5000);
        QTRY_VERIFY(pane(window::StudioRole::program)->header()->badge()->isVisible());
        shoot(QStringLiteral("studio-mode-on-air"));
    }
};

DIVEZUZ_APP_SUITE(StudioModeIntegration);
#include "StudioModeIntegration.moc"
