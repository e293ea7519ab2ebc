// The main window with the real engine (CPU renderer) in a fresh folder: the program reaches the
// stage, the hub demands what is seen and nothing else (another X client covering the window, focus
// going elsewhere, minimised, hidden), the slots show what is registered for them, and the toolbar.
#include "AppTestSupport.h"

#include "app/kit/KitButton.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/window/CompactMixer.h"
#include "app/window/EmptySceneHint.h"
#include "app/window/LayerInspectorPanel.h"
#include "app/window/MainToolbar.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/MixerSlot.h"
#include "app/window/PreviewView.h"
#include "app/window/StageView.h"
#include "app/window/StatusPills.h"
#include "app/window/WindowLayout.h"
#include "app/window/X11Visibility.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <set>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

// Drives a whole Studio through its real widgets on an X server, then checks the demand the
// preview hub reports, the picture on the stage and the widgets that fill the mixer and canvas
// slots. The helpers build a studio, pose as a second X client and read colours off the stage.
// Each test makes its own studio and changes it through the model, the widgets or the other
// client. Effects that arrive through the event loop are awaited with QTRY checks, while plain
// checks expect the effect to be there when the call returns. A test that needs its own slot
// widgets registers them through the views callback, which is empty by default.
std::unique_ptr<Studio> mainViewStudio(const testing::TempDir& root, bool forcePreview = false,
                                       std::function<void(window::ViewSlots&)> views = {}) {
    Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.launch.forcePreview = forcePreview;
    options.renderer = ImageContext::Renderer::cpu;
    options.views = std::move(views);
    return std::make_unique<Studio>(std::move(options));
}

// Index 0 is the landscape canvas and index 1 the vertical one. The tests expect 24 while the
// studio is active, 6 while another client has the focus and 0 when the preview can't be seen.
int landscapeDemand(Studio& studio) {
    return studio.previewHub().lastDemand().canvas[0];
}

/// Another X client's window over the whole screen.
std::uint32_t coverScreen(testing::X11TestClient& client) {
    // Covers the studio completely as long as the test screen is no larger than 1920 by 1200. The
    // caller needs the returned id to destroy the window and uncover the studio again.
    std::uint32_t window = client.createWindow(0, 0, 1920, 1200, 0x202020);
    client.sync();
    return window;
}

/// Distinct colours across the upper middle of the stage: the test pattern's bars (a portrait canvas
/// shows only the middle three of them).
bool showsBars(window::PreviewView& stage, std::size_t atLeast = 4) {
    QImage shot = stage.grab().toImage();
    std::set<QRgb> colours;
    // Seven points, from one eighth to seven eighths of the width, all a third of the way down. A
    // blank or single-coloured stage gives one colour and fails.
    for (int i = 1; i < 8; ++i) {
        QColor c = shot.pixelColor(shot.width() * i / 8, shot.height() / 3);
        // Dividing by 32 leaves eight levels per channel, so small rendering differences mostly
        // don't count as new colours: 200 and 215 both become 6. Without it, noise in one bar
        // could pass for several bars.
        colours.insert(qRgb(c.red() / 32, c.green() / 32, c.blue() / 32));
    }
    return colours.size() >= atLeast;
}

// Each call gets a fresh id, so several tones can sit in one collection and a scene item can point
// at exactly one of them.
SourceDescriptor tone(const std::string& name) {
    SourceDescriptor source;
    source.id = Uuid::random();
    source.name = name;
    source.kind = SourceKind::tone;
    return source;
}

/// A mixer row that says which source it was made for.
class NamedRow : public QLabel {
public:
    // The master row comes without a source, so a null args.source is named "master" here instead
    // of being dereferenced.
    NamedRow(const window::SlotArgs& args, QWidget* parent)
        : QLabel(args.source ? QString::fromStdString(args.source->name) : QStringLiteral("master"), parent) {
        // Kept as a dynamic property so that the test can read it back through a plain QWidget
        // pointer.
        setProperty("active", args.active);
        // The scroll area heights checked below are worked out from this 44, so the two must
        // change together.
        setFixedHeight(44);
    }
};

} // namespace

// Every test declares its TempDir before the studio. Locals are destroyed in reverse order, so the
// studio is gone before the folder it was started in.
class MainViewIntegration : public QObject {
    Q_OBJECT
private slots:
    // Follows one studio through each state that changes the demand: active, unfocused, minimised,
    // hidden and switched to portrait. The order matters, because each step waits for 24 to return
    // before the next one lowers it. Otherwise a leftover 0 or 6 could satisfy the next check.
    void programReachesTheStage() {
        testing::TempDir root;
        auto studio = mainViewStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        studio->mainWindow().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&studio->mainWindow()));
        window::PreviewView* stage = studio->mainView().stage();
        QTRY_VERIFY_WITH_TIMEOUT(stage->reportedVisible(), 5000);
        QTRY_COMPARE(landscapeDemand(*studio), 24);
        QCOMPARE(studio->previewHub().lastDemand().canvas[1], 0);
        // Frames must have been painted before the stage is grabbed, or the colour check would
        // look at an empty widget.
        QTRY_VERIFY_WITH_TIMEOUT(stage->paintedFrames() > 5, 20000);
        QVERIFY2(showsBars(*stage), "the stage shows no colour bars");
        // The fresh collection is not empty: no hint over the picture.
        QVERIFY(!studio->mainView().stageView()->hint()->isVisible());

        // Another client takes the keyboard: the studio is inactive and previews drop to 6.
        {
            // A connection of its own to the same display, so the server sees the focus go to a
            // different client and not to another window of this process.
            testing::X11TestClient other(qgetenv("DISPLAY").toStdString());
            QVERIFY(other.connected());
            std::uint32_t window = other.createWindow(0, 0, 40, 40, 0x202020);
            other.focus(window);
            QTRY_COMPARE_WITH_TIMEOUT(landscapeDemand(*studio), 6, 5000);
            // The user comes back to the studio.
            other.focus(static_cast<std::uint32_t>(studio->mainWindow().winId()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(landscapeDemand(*studio), 24, 5000);

        // Minimising and hiding are tried separately: the first acts on the whole window, the
        // second on the stage's parent widget while the window stays up. Both must bring the
        // demand to 0.
        studio->mainWindow().showMinimized();
        QTRY_COMPARE(landscapeDemand(*studio), 0);
        studio->mainWindow().showNormal();
        QTRY_COMPARE_WITH_TIMEOUT(landscapeDemand(*studio), 24, 5000);
        stage->parentWidget()->hide();
        QTRY_COMPARE(landscapeDemand(*studio), 0);
        stage->parentWidget()->show();
        QTRY_COMPARE(landscapeDemand(*studio), 24);

        // Portrait: a new preview of the vertical canvas, refitted to 9:16.
        QVERIFY(studio->model().setOrientation(CanvasID::vertical));
        // Asked for again, because the pointer in stage belongs to the landscape preview from
        // before the switch.
        window::PreviewView* portrait = studio->mainView().stage();
        QVERIFY(portrait != nullptr);
        QVERIFY(portrait->feed() == preview::PreviewFeed::canvas(CanvasID::vertical));
        QTRY_COMPARE(studio->previewHub().lastDemand().canvas[1], 24);
        // Needs no wait of its own: both figures come from the same last demand, so once the
        // vertical canvas has 24 the landscape one must already be at 0.
        QCOMPARE(landscapeDemand(*studio), 0);
        QWidget* frame = studio->mainView().stageView()->canvasFrame();
        // The frame has whole-pixel sides, so the ratio is rarely exactly 0.5625. A frame of 300
        // by 533 gives about 0.5629, well inside the tolerance of 0.01.
        QVERIFY(std::abs(double(frame->width()) / frame->height() - 9.0 / 16.0) < 0.01);
        QTRY_VERIFY_WITH_TIMEOUT(portrait->paintedFrames() > 3, 20000);
        QVERIFY2(showsBars(*portrait, 3), "the portrait stage shows no colour bars");
    }

    // The same steps run twice, and the forcePreview column decides whether the cover should stop
    // the previews.
    void coveredByAnotherClient_data() {
        QTest::addColumn<bool>("forcePreview");
        QTest::newRow("covered") << false;
        QTest::newRow("--force-preview") << true;
    }

    void coveredByAnotherClient() {
        QFETCH(bool, forcePreview);
        testing::TempDir root;
        auto studio = mainViewStudio(root, forcePreview);
        // Set by hand so that the demand reaches 24 without the window having to win the keyboard
        // focus. This test is about covering alone.
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        QTRY_COMPARE_WITH_TIMEOUT(landscapeDemand(*studio), 24, 5000);
        testing::X11TestClient other(qgetenv("DISPLAY").toStdString());
        QVERIFY(other.connected());
        std::uint32_t cover = coverScreen(other);
        // With forcing on, the demand is 24 before and after the cover, so waiting for that figure
        // would prove nothing. The test first waits until the cover has been recorded and then
        // looks at the demand.
        if (forcePreview) {
            // The previews hear of the cover in the same call that records it.
            QTRY_VERIFY_WITH_TIMEOUT(
                window::X11Visibility::shared().isObscured(studio->mainWindow().windowHandle()), 5000);
            QCOMPARE(landscapeDemand(*studio), 24);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(landscapeDemand(*studio), 0, 5000);
        }
        other.destroy(cover);
        // In the forced run the demand is already 24 here. In the other run this shows that
        // uncovering the window starts the previews again.
        QTRY_COMPARE_WITH_TIMEOUT(landscapeDemand(*studio), 24, 5000);
        // Minimised is not visible, forced or not.
        studio->mainWindow().showMinimized();
        QTRY_COMPARE(landscapeDemand(*studio), 0);
    }

    void slotsShowWhatIsRegistered() {
        testing::TempDir root;
        // This counter and editorCanvas are captured by reference in the canvas editor's factory,
        // so they are declared before the studio and outlive it.
        int editorsMade = 0;
        CanvasID editorCanvas = CanvasID::landscape;
        auto studio = mainViewStudio(root, false, [&](window::ViewSlots& viewSlots) {
            viewSlots.provide(window::ViewSlot::masterRow,
                              [](const window::SlotContext&, const window::SlotArgs& args, QWidget* parent) {
                                  return new NamedRow(args, parent);
                              });
            viewSlots.provide(window::ViewSlot::channelRow,
                              [](const window::SlotContext&, const window::SlotArgs& args, QWidget* parent) {
                                  return new NamedRow(args, parent);
                              });
            viewSlots.provide(window::ViewSlot::transformInspector,
                              [](const window::SlotContext&, const window::SlotArgs&, QWidget* parent) {
                                  return new QLabel(QStringLiteral("inspector"), parent);
                              });
            viewSlots.provide(window::ViewSlot::canvasEditor,
                              [&](const window::SlotContext&, const window::SlotArgs& args, QWidget* parent) {
                                  ++editorsMade;
                                  editorCanvas = args.canvas;
                                  auto* editor = new QWidget(parent);
                                  // The name lets the test find the editor under the canvas frame
                                  // later on.
                                  editor->setObjectName(QStringLiteral("editor"));
                                  return editor;
                              });
            // The sheet follows a model property. The first function asks for the sheet by
            // returning a string and for none by returning nullopt, the second builds the dialog,
            // and the last clears the property when the dialog closes. Without that last step the
            // property would go on asking for the sheet.
            viewSlots.presentSheet(
                {"audioProperties",
                 [](const window::SlotContext& c) {
                     return c.model.model().audioPropertiesShown() ? std::optional<std::string>("")
                                                                   : std::nullopt;
                 },
                 [](const window::SlotContext&, const std::string&, QWidget* parent) {
                     auto* sheet = new QDialog(parent);
                     sheet->setObjectName(QStringLiteral("audioPropertiesSheet"));
                     return sheet;
                 },
                 [](const window::SlotContext& c) { c.model.model().setAudioPropertiesShown(false); },
                 TelemetryScreen::audioProperties});
        });
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        AppModel& m = studio->model();
        window::MixerSlot* slot = studio->mainView().windowLayout()->mixerSlot();
        QVERIFY(slot && slot->showsMixer());
        window::CompactMixer* mixer = slot->mixer();
        QCOMPARE(editorsMade, 1);

        // The test signal's sound: master and one row, both in view.
        QCOMPARE(mixer->rows().size(), std::size_t(2));
        // Two rows of 44 with one gap of 4, 92 in all. Everything fits, so the scroll bar is off.
        QCOMPARE(mixer->scrollArea()->height(), 2 * 44 + 4);
        QCOMPARE(mixer->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Four tones more: still four rows in view, now scrolling.
        SceneCollection collection = m.collection();
        for (const char* name : {"A", "B", "C", "D"}) {
            collection.sources.push_back(tone(name));
        }
        SceneItem item;
        item.id = Uuid::random();
        // Four tones were just appended, so the fourth source from the end is "A".
        item.sourceID = collection.sources[collection.sources.size() - 4].id;
        // The item has to go into the active scene of this copy, which is found by id.
        // activeScene() can be null, so it is tested before its id is read.
        for (StudioScene& scene : collection.scenes) {
            if (collection.activeScene() && scene.id == collection.activeScene()->id) {
                scene.items.push_back(item);
            }
        }
        m.setCollection(collection);
        // Master, the test signal and the four tones.
        QTRY_COMPARE(mixer->rows().size(), std::size_t(6));
        // The cast is unchecked. It holds because the factories above make every row a NamedRow,
        // which is a QLabel.
        QCOMPARE(static_cast<QLabel*>(mixer->rows()[0])->text(), QStringLiteral("master"));
        // Audio inputs come first, then what the scenes reach; tones are heard whatever the program shows.
        QCOMPARE(static_cast<QLabel*>(mixer->rows()[1])->text(), QStringLiteral("A"));
        QVERIFY(mixer->rows()[4]->property("active").toBool());
        // Four rows and three gaps give 188, while all six rows would need 6 * 44 + 5 * 4 = 284.
        // The height stops at four rows and the rest is reached by scrolling.
        QCOMPARE(mixer->scrollArea()->height(), 4 * 44 + 3 * 4);
        QCOMPARE(mixer->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

        // "Advanced" asks for the audio properties sheet; closing the sheet lets go of the property.
        mixer->advancedButton()->click();
        QVERIFY(m.audioPropertiesShown());
        QTRY_VERIFY(studio->mainView().sheet("audioProperties") != nullptr);
        // Rejecting the dialog, as Escape would, must clear the property through the function
        // registered with the sheet.
        studio->mainView().sheet("audioProperties")->reject();
        QTRY_VERIFY(!m.audioPropertiesShown());

        // A selected layer swaps the mixer for the inspector; Done (Escape) brings the mixer back.
        m.setSelectedItemID(item.id);
        QTRY_VERIFY(!slot->showsMixer());
        QVERIFY(slot->inspector()->isVisible());
        QCOMPARE(static_cast<QLabel*>(slot->inspector()->inspector())->text(), QStringLiteral("inspector"));
        slot->inspector()->doneButton()->click();
        // The selection is cleared within the click itself, while the mixer may come back a little
        // later, hence the waiting check after it.
        QVERIFY(!m.selectedItemID());
        QTRY_VERIFY(slot->showsMixer());
        // A selection that names no layer counts as none.
        m.setSelectedItemID(Uuid::random());
        QVERIFY(slot->showsMixer());

        // The editor belongs to one canvas: switching makes another.
        QVERIFY(m.setOrientation(CanvasID::vertical));
        // The first editor was made for landscape at the start. The second must exist as soon as
        // setOrientation returns, since nothing waits here.
        QCOMPARE(editorsMade, 2);
        QVERIFY(editorCanvas == CanvasID::vertical);
        QVERIFY(studio->mainView().stageView()->canvasFrame()->findChild<QWidget*>(QStringLiteral("editor")));

        // An empty program scene shows the hint; a collection without sound, the mixer's own hint.
        collection = m.collection();
        // Every scene is emptied, not just the active one, so no item is left pointing at a source
        // erased below.
        for (StudioScene& scene : collection.scenes) {
            scene.items.clear();
        }
        // Removes the four tones and the test signal, which also had a mixer row, so nothing with
        // sound remains.
        std::erase_if(collection.sources,
                      [](const SourceDescriptor& source) { return hasAudio(source.kind); });
        m.setCollection(collection);
        QTRY_VERIFY(studio->mainView().stageView()->hint()->isVisible());
        QTRY_VERIFY(mixer->emptyText()->isVisible());
        // The master row goes as well: with no sound in the collection the mixer shows its hint
        // and no rows at all.
        QVERIFY(mixer->rows().empty());
    }

    // Nothing is live here. The question is opened through the view's own flag, and the added
    // TikTok destination is what puts the extra line into it.
    void stopAllConfirmation() {
        testing::TempDir root;
        auto studio = mainViewStudio(root);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        window::MainView& view = studio->mainView();
        Destination tiktok = studio->model().addDestination(Platform::tiktok);
        (void)tiktok;
        view.setConfirmStop(true);
        // The box may not exist yet while this waits, so the pointer is tested before its
        // visibility.
        QTRY_VERIFY(view.stopAllBox() && view.stopAllBox()->isVisible());
        QCOMPARE(view.stopAllBox()->text(), QStringLiteral("Stop every destination?"));
        QCOMPARE(view.stopAllBox()->informativeText(),
                 QStringLiteral("TikTok: end the LIVE in LIVE Center too."));
        view.stopAllBox()->reject();
        // Dismissing the box must reset the flag too, and by then the view must have let go of the
        // box.
        QTRY_VERIFY(!view.confirmStop());
        QVERIFY(!view.stopAllBox());
    }

    // The window is never shown. QAction::isVisible reports the action's own setting, so it can be
    // checked without a window on screen.
    void toolbar() {
        testing::TempDir root;
        auto studio = mainViewStudio(root);
        window::MainToolbar& bar = studio->toolbar();
        QCOMPARE(bar.recordAction()->text(), QStringLiteral("Record"));
        QCOMPARE(bar.recordAction()->toolTip(),
                 QStringLiteral("Record now, live or not (Ctrl+Shift+R). Going live keeps the same file."));
        QVERIFY(!bar.pauseAction()->isVisible());
        int visible = 0;
        // Each visible action adds one. Separators are actions too and would count, so adding one
        // to the toolbar changes the expected 3.
        for (QAction* a : bar.actions()) {
            visible += a->isVisible();
        }
        QCOMPARE(visible, 3);
        int settingsChanges = 0;
        // Counts the signals to show that one switch gives exactly one change. The count is read
        // right after each trigger, so the signal has to arrive before trigger returns.
        connect(&studio->qtModel(), &qt::QtAppModel::settingsChanged, this, [&] { ++settingsChanges; });
        bar.studioModeAction()->trigger();
        QVERIFY(studio->model().settings().studioMode);
        QCOMPARE(settingsChanges, 1);
        // Studio mode on the stage: preview and program panes, no picture of its own.
        window::StageView* stageView = studio->mainView().stageView();
        QVERIFY(stageView->isStudio());
        QVERIFY(stageView->studioPane(window::StudioRole::preview));
        QVERIFY(!studio->mainView().stage());
        bar.streamerModeAction()->trigger();
        QVERIFY(studio->model().settings().streamerMode);
        QCOMPARE(settingsChanges, 2);
        // Both flags start at the opposite of what is expected. If an entry is missing or its text
        // has changed, its flag keeps the start value and the test fails.
        bool saveEnabled = true;
        bool previewShown = false;
        for (QAction* a : bar.moreMenu()->actions()) {
            if (a->text() == QStringLiteral("Save Replay (Ctrl+Alt+R)")) {
                saveEnabled = a->isEnabled();
            }
            if (a->text() == QStringLiteral("Preview")) {
                previewShown = a->isVisible();
            }
        }
        QVERIFY(!saveEnabled);
        QVERIFY(previewShown); // studio mode is on now
        // Tests the help text on its own by passing true for recording; the studio in this test
        // isn't recording.
        QCOMPARE(window::recordHelp(true, QStringLiteral("Ctrl+Shift+R")),
                 QStringLiteral("Stop recording (Ctrl+Shift+R)"));
    }
};

// The .moc file included after this holds Qt's generated code for the class above. It has to
// follow the class definition, because a Q_OBJECT class in a .cpp file has no header to generate
// from.
DIVEZUZ_APP_SUITE(MainViewIntegration);
#include "MainViewIntegration.moc"
