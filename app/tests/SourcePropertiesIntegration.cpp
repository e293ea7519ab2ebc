// The source properties sheet in the real main window over the real engine (CPU renderer) in a fresh
// folder: opened from the editor's hook, the name typed key by key and undone as one step, a source
// removed and brought back under the open sheet, the note of kinds without settings, Return and
// Escape, the scroll area's bounds; the text, slideshow, colour and page-audio sections with files and
// folders from a scripted file panel, a font change reaching the program picture, a colour dragged in
// the shared dialog. Screenshots light and dark.
#include "AppTestSupport.h"

#include "app/editor/qt/CanvasEditorWidget.h"
#include "app/kit/Appearance.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/FilePanel.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/preview/PreviewHub.h"
#include "app/props/HexColor.h"
#include "app/props/HexColorWell.h"
#include "app/props/PropertyNumberField.h"
#include "app/props/PropertySection.h"
#include "app/props/SegmentedPicker.h"
#include "app/props/SourcePropertiesSheet.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StageView.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <fstream>

using namespace divezuz;
using namespace divezuz::shell;
using divezuz::props::SourcePropertiesSheet;
using divezuz::testing::boxAt;

namespace {

/// The file panel of the test: it answers with what it was given, none meaning cancelled.
struct ScriptedPanel final : kit::FilePanel {
    // Engaged means the user picked this path; empty means the dialog was cancelled. Tests set it
    // before the click that asks.
    std::optional<std::filesystem::path> file;
    std::vector<std::filesystem::path> files;
    std::optional<std::filesystem::path> folder;
    // Counts the folder, file and multi-file questions, so a test can show that a click did not
    // open a panel. chooseSaveFile leaves it alone.
    int asked = 0;
    std::optional<std::filesystem::path> chooseFolder(QWidget*, const QString&) override {
        ++asked;
        return folder;
    }
    std::optional<std::filesystem::path> chooseFile(QWidget*, const QString&, const QString&) override {
        ++asked;
        return file;
    }
    // An empty list stands for a cancelled panel here, as there is no optional around it.
    std::vector<std::filesystem::path> chooseFiles(QWidget*, const QString&, const QString&) override {
        ++asked;
        return files;
    }
    // Save panels are answered as cancelled whatever the script holds.
    std::optional<std::filesystem::path> chooseSaveFile(QWidget*, const QString&, const QString&,
                                                        const QString&) override {
        return std::nullopt;
    }
};

/// How many sampled pixels of two pictures of one size differ clearly.
int differingPixels(const QImage& a, const QImage& b) {
    // Every second pixel in both directions is read, so a 480 × 270 picture gives 240 × 135 =
    // 32400 samples. Coordinates come from `a` alone, so `b` must be at least as large.
    int count = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The three channel differences are added up and must exceed 90. White against grey
            // 225 gives 3 × 30 = 90 and is not counted; grey 224 gives 93 and is.
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue()) >
                90)
                ++count;
        }
    return count;
}

/// Types `text` into a number field and commits it with Return.
void typeNumber(props::PropertyNumberField* field, const QString& text) {
    QLineEdit* edit = field->findChild<QLineEdit*>();
    field->setFocus();
    // Selecting and deleting first makes the typed text replace the shown value instead of being
    // added to it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    // Several callers read the stored value straight after this returns, so they rely on Return
    // committing before the key click comes back.
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

// One Studio, built in initTestCase(), serves all the tests, while init() gives each of them the
// same collection and an empty history. Tests must change copies of the descriptor members below,
// not the members themselves, or later tests would start from different data. cleanup() closes any
// sheet left open.
class SourcePropertiesIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    // Declared after root_, so it would be destroyed first; cleanupTestCase() already lets it go
    // earlier.
    std::unique_ptr<Studio> studio_;
    SourceDescriptor camera_{Uuid::random(), "Desk camera", SourceKind::camera};
    SourceDescriptor colour_{Uuid::random(), "Backdrop", SourceKind::color, std::string("#2050A0FF")};
    // It has no stored style, which textSectionsEditTheStyleLive() needs in order to see the
    // defaults and the first write.
    SourceDescriptor text_{Uuid::random(), "Lower third", SourceKind::text};
    SourceDescriptor slideshow_{Uuid::random(), "Holiday", SourceKind::slideshow};
    // Shared with the installed panel, so a test can change the answers between clicks.
    std::shared_ptr<ScriptedPanel> panel_ = std::make_shared<ScriptedPanel>();
    StudioScene scene_{Uuid::random(), "Main", {}, false, {}};

    AppModel& m() { return studio_->model(); }
    // Looked up afresh at each call: null while no sheet is open, and a different object after a
    // close and reopen.
    SourcePropertiesSheet* sheet() { return studio_->mainView().findChild<SourcePropertiesSheet*>(); }
    // Gives null for an id that the collection does not hold. Read it again after an edit or undo
    // rather than keeping the pointer.
    const SourceDescriptor* stored(const Uuid& id) { return m().collection().source(id); }
    SourcePropertiesSheet* open(const Uuid& id) {
        // Setting the id is what brings the sheet up. When that source's sheet is already open,
        // the same sheet is found and returned.
        m().setPropertiesSourceID(id);
        SourcePropertiesSheet* s = nullptr;
        // The check macro returns without a value on failure, which a function returning a pointer
        // cannot do, hence the lambda. A timeout is recorded as a failure but leaves only the
        // lambda, so the caller may still get null.
        [&] { QTRY_VERIFY((s = sheet()) != nullptr && s->isVisible()); }();
        return s;
    }
    // Waits for both the model's id to clear and the widget to be gone, so a following open()
    // cannot pick up the old sheet. It does nothing harmful when no sheet is open, which lets
    // cleanup() call it after every test.
    void closeSheet() {
        if (SourcePropertiesSheet* s = sheet()) s->reject();
        QTRY_VERIFY(!m().propertiesSourceID());
        QTRY_VERIFY(sheet() == nullptr);
    }
    /// The whole application's appearance, as the settings switch it.
    static void dark(bool on) {
        if (kit::Appearance* appearance = kit::Appearance::instance())
            appearance->apply(on ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
        else
            kit::Theme::setDark(on);
    }
    void shoot(const QString& name) {
        // Gives the event loop time for layout and painting before the picture is taken. A sheet
        // must be open, as the result of sheet() is used unchecked.
        QTest::qWait(150);
        apptest::saveScreenshot(*sheet(), name);
    }
    /// The sheet of `id` light as `name` and dark as `name`-dark; it is open again, light, afterwards.
    SourcePropertiesSheet* shootBoth(const Uuid& id, const QString& name) {
        shoot(name);
        // The sheet is closed and opened again after each change of appearance, so it is built
        // anew under it. Sheet and control pointers taken before this call are therefore stale;
        // callers go on with the returned one.
        dark(true);
        closeSheet();
        open(id);
        shoot(name + QStringLiteral("-dark"));
        dark(false);
        closeSheet();
        return open(id);
    }
    // Finds a control of the open sheet by its object name. Callers use the result unchecked, so
    // the warning names the missing control before a null pointer is used.
    template <typename T> T* control(const char* name) {
        T* found = sheet()->findChild<T*>(QString::fromLatin1(name));
        if (!found) qWarning("no control %s", name);
        return found;
    }
    // Valid only once a style has been stored for the text source; before that the optional is
    // empty and must not be dereferenced.
    const TextStyle& storedStyle() { return *stored(text_.id)->text; }
    /// Clicks a switch or button as the user does.
    static void click(QAbstractButton* button) {
        // Eight pixels from the left edge at half height lands on a check box's indicator. The
        // middle of a wide check box could lie beyond its label, where a click does nothing.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
    }
    void writePng(const std::filesystem::path& path, QColor colour) {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(colour);
        // Fails if the folder does not exist yet. The macro leaves just this helper, so the
        // calling test runs on with the failure recorded.
        QVERIFY(image.save(QString::fromStdString(path.string())));
    }

private slots:
    void initTestCase() {
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        options.renderer = ImageContext::Renderer::cpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        studio_->previewHub().setAppActive(true);
        studio_->show();
        // From here on the buttons that choose files or folders get scripted answers, not a real
        // dialog that would block the test.
        kit::FilePanel::install(panel_);
        // Mouse and screenshot steps need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
    }

    void init() {
        // Boxes are x, y, width and height as fractions of the canvas. The slideshow source is in
        // the collection but has no item in the scene.
        scene_.items = {
            SceneItem(Uuid::random(), colour_.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1)),
            SceneItem(Uuid::random(), camera_.id, boxAt(0.6, 0.6, 0.3, 0.3), boxAt(0.1, 0.6, 0.8, 0.3)),
            SceneItem(Uuid::random(), text_.id, boxAt(0.05, 0.05, 0.5, 0.25), boxAt(0.05, 0.05, 0.9, 0.2))};
        SceneCollection collection;
        collection.sources = {colour_, camera_, text_, slideshow_};
        collection.scenes = {scene_};
        collection.activeSceneID = scene_.id;
        // The setup is stored without an undo step, and clearing the history afterwards drops what
        // the previous test left. An undo in a test can thus go back no further than this state.
        m().setCollectionUnrecorded(collection);
        m().clearHistory();
    }

    void cleanup() { closeSheet(); }
    void cleanupTestCase() {
        // The panel is taken out before the studio goes, and the studio goes before root_, which
        // holds its files, is destroyed.
        kit::FilePanel::install(nullptr);
        studio_.reset();
    }

    void theEditorOpensItAndKindsWithoutSettingsShowTheirNote() {
        // The canvas editor's hook is what a double click and "Properties…" call.
        auto* editorWidget =
            studio_->mainView().stageView()->canvasFrame()->findChild<editor::CanvasEditorWidget*>();
        QVERIFY(editorWidget);
        // The mapping from canvas to view depends on the widget's size, so the layout must have
        // happened before the point is worked out.
        QTRY_VERIFY(editorWidget->width() > 100);
        // On a 1920 × 1080 canvas the camera's box of 0.6, 0.6, 0.3, 0.3 spans x 1152 to 1728 and
        // y 648 to 972, so this point is its centre. It also lies clear of the text item.
        Point at = editorWidget->controller().viewPoint({1440, 810});
        QTest::mouseDClick(editorWidget, Qt::LeftButton, Qt::NoModifier, QPoint(int(at.x), int(at.y)));
        QTRY_VERIFY(m().propertiesSourceID() == camera_.id);
        // The double click has already set this id; the call here waits for the sheet and fetches
        // it.
        SourcePropertiesSheet* s = open(camera_.id);
        QCOMPARE(s->titleLabel()->toolTip(), QStringLiteral("Properties — Desk camera"));
        QCOMPARE(s->kindLabel()->text(), QStringLiteral("Camera"));
        auto* note = s->findChild<QLabel*>(QStringLiteral("propertiesNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Camera sources have no further properties here."));
        QCOMPARE(s->width(), SourcePropertiesSheet::sheetWidth);
        QVERIFY(s->isModal() || s->windowModality() == Qt::WindowModal);
        shoot(QStringLiteral("properties-camera-note"));
        dark(true);
        closeSheet();
        open(camera_.id);
        shoot(QStringLiteral("properties-camera-note-dark"));
        dark(false);

        // Escape closes and lets the property go; Return is Done.
        QTest::keyClick(sheet(), Qt::Key_Escape);
        QTRY_VERIFY(!m().propertiesSourceID());
        open(camera_.id);
        // The key goes to the name field, showing that Return closes the sheet even while a text
        // field takes the input.
        QTest::keyClick(sheet()->nameField(), Qt::Key_Return);
        QTRY_VERIFY(!m().propertiesSourceID());
    }

    void typingTheNameIsOneEditPerKeyAndOneUndoStep() {
        SceneCollection start = m().collection();
        SourceDescriptor unnamed = camera_;
        // An empty name makes the typed letters the whole result. This setup edit is then cleared
        // from the history and `before` taken after it, so the undo below must end at the empty
        // name.
        unnamed.name = "";
        m().updateSource(unnamed, "Setup");
        m().clearHistory();
        SceneCollection before = m().collection();
        SourcePropertiesSheet* s = open(camera_.id);
        int updates = 0;
        connect(&studio_->qtModel(), &qt::QtAppModel::collectionChanged, s, [&] { ++updates; });
        s->nameField()->setFocus();
        QTest::keyClicks(s->nameField(), QStringLiteral("Cam"));
        // Three letters must give exactly three change notices: one per key, with no extra one
        // from the sheet writing back what it has just been told.
        QTRY_COMPARE(updates, 3);
        QCOMPARE(stored(camera_.id)->name, std::string("Cam"));
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Source"));
        // A single undo takes back all three letters, so the edits were merged into one step
        // although each reached the model on its own.
        m().undo();
        QVERIFY(m().collection() == before);
        QTRY_COMPARE(s->nameField()->text(), QString());
        // Blanks stay; retyping what is stored makes no edit.
        QTest::keyClicks(s->nameField(), QStringLiteral(" A "));
        // The name is compared with both blanks in place, so it must be stored untrimmed.
        QCOMPARE(stored(camera_.id)->name, std::string(" A "));
        (void)start;
    }

    void aSourceRemovedUnderTheSheetComesBackWithRedo() {
        SceneCollection without = m().collection();
        SourceDescriptor added{Uuid::random(), "Late camera", SourceKind::camera};
        SceneCollection with = without;
        with.sources.push_back(added);
        // Added through a recorded edit, so that undo removes the source and redo brings it back
        // while the sheet stays open.
        m().editCollection(with, {"Add Source", std::nullopt});
        SourcePropertiesSheet* s = open(added.id);
        m().undo();
        // The sheet stays open for an id without a source, but its body is replaced, so the note
        // must disappear.
        QTRY_VERIFY(s->findChild<QLabel*>(QStringLiteral("propertiesNote")) == nullptr);
        QCOMPARE(s->titleLabel()->toolTip(), QStringLiteral("Properties — Source"));
        QVERIFY(!s->kindLabel()->isVisible());
        // Without a source there is no name field and nameField() gives null; callers must allow
        // for that.
        QVERIFY(s->nameField() == nullptr);
        shoot(QStringLiteral("properties-source-removed"));
        dark(true);
        closeSheet();
        // Opening also works when the source is already missing; the sheet then starts with the
        // empty state.
        s = open(added.id);
        QVERIFY(s->findChild<kit::EmptyStateView*>()->isVisible());
        shoot(QStringLiteral("properties-source-removed-dark"));
        dark(false);
        m().redo();
        // The same sheet object recovers after redo, with a new name field to be fetched from it.
        QTRY_VERIFY(s->nameField() != nullptr);
        QCOMPARE(s->nameField()->text(), QStringLiteral("Late camera"));
        QCOMPARE(s->kindLabel()->text(), QStringLiteral("Camera"));
    }

    void textSectionsEditTheStyleLive() {
        SourcePropertiesSheet* s = open(text_.id);
        // No stored style: the default shows, and the first write stores the name as the text.
        QCOMPARE(control<QPlainTextEdit>("textEditor")->toPlainText(), QString());
        QCOMPARE(control<QComboBox>("textFamily")->currentText(),
                 QStringLiteral("Default (Nimbus Sans Bold)"));
        // With the default font there is no family whose faces could be chosen.
        QVERIFY(!control<QComboBox>("textMember")->isEnabled());
        QCOMPARE(control<props::PropertyNumberField>("textPadding")->value(), 22.0);
        // The sheet scrolls rather than squeezing the tall text editor into a row's least height.
        QTRY_VERIFY(control<QPlainTextEdit>("textEditor")->parentWidget()->height() >= 88);
        typeNumber(control<props::PropertyNumberField>("textSize"), QStringLiteral("72"));
        QTRY_VERIFY(stored(text_.id)->text.has_value());
        // Changing the size alone stores a complete style: the source's name as text, the typed
        // 72, and the default white on a translucent black box.
        TextStyle expected("Lower third", 72, "#FFFFFF", std::string("#00000099"));
        QVERIFY(storedStyle() == expected);
        QCOMPARE(control<QPlainTextEdit>("textEditor")->toPlainText(), QStringLiteral("Lower third"));
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Source"));

        // The program picture follows a font change.
        auto sink = std::make_shared<preview::PreviewSink>();
        auto& hub = studio_->previewHub();
        auto subscriber = hub.subscribe(sink, preview::PreviewFeed::canvas(CanvasID::landscape), false);
        hub.setPreviewVisible(subscriber, true);
        auto frame = [&] {
            std::optional<preview::PreviewFrame> latest = sink->latest();
            // The frame is marked as painted once taken, as a view would do. The copy() below
            // gives the picture its own pixels, so `before` stays unchanged while later frames
            // arrive.
            sink->markPainted();
            return latest ? window::imageFromFrame(latest->buffer, QSize(480, 270)).copy() : QImage();
        };
        // A few frames on, so the picture shows the style as stored now.
        auto settled = [&] {
            // Waits until the count has risen by at least four: from 10 accepted frames it goes on
            // at 14. Each poll marks the last frame painted before reading the count.
            std::uint64_t seen = sink->acceptedCount();
            QTRY_VERIFY_WITH_TIMEOUT((sink->markPainted(), sink->acceptedCount() > seen + 3), 10000);
        };
        settled();
        QImage before = frame();
        QVERIFY(!before.isNull());
        auto* family = control<QComboBox>("textFamily");
        int serif = family->findData(QStringLiteral("Liberation Serif"));
        // findData() gives -1 when the family is not installed, so this also fails on a machine
        // without Liberation Serif. The first two entries are not accepted as a match.
        QVERIFY(serif > 1);
        family->setCurrentIndex(serif);
        // Qt sends activated() for a user's choice, not for setCurrentIndex(), so the test sends
        // it itself.
        emit family->activated(serif);
        QCOMPARE(storedStyle().fontName.value_or(""), std::string("LiberationSerif-Bold"));
        QVERIFY(control<QComboBox>("textMember")->isEnabled());
        QCOMPARE(control<QComboBox>("textMember")->currentText(), QStringLiteral("Bold"));
        // More than 40 of the 32400 samples must differ, and the check is repeated because the new
        // font reaches the picture some frames later.
        QTRY_VERIFY_WITH_TIMEOUT(differingPixels(before, frame()) > 40, 10000);
        hub.unsubscribe(subscriber);

        // "Read from file": a cancelled panel leaves it off; a chosen file dims the editor.
        std::filesystem::path file = root_.path() / "now playing.txt";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the panel offers it.
        std::ofstream(file) << "Up next: the news\n";
        panel_->file.reset();
        panel_->asked = 0;
        auto* follow = control<QCheckBox>("textReadFromFile");
        click(follow);
        QCOMPARE(panel_->asked, 1);
        QVERIFY(!follow->isChecked());
        QVERIFY(!storedStyle().file);
        panel_->file = file;
        click(follow);
        QTRY_VERIFY(storedStyle().usesFile());
        QCOMPARE(storedStyle().file->path, file.string());
        QVERIFY(follow->isChecked());
        QVERIFY(!control<QPlainTextEdit>("textEditor")->isEnabled());
        auto* dim =
            qobject_cast<QGraphicsOpacityEffect*>(control<QPlainTextEdit>("textEditor")->graphicsEffect());
        QVERIFY(dim && dim->opacity() == 0.5);
        QVERIFY(control<QLabel>("textFileNote")->isVisible());
        QCOMPARE(control<QLabel>("textFileName")->toolTip(), QString::fromStdString(file.string()));
        // Switching off keeps the file reference and merely stops using it. Switching on again
        // reuses it, which is why `asked` is still 2 further down: one cancelled question and one
        // answered.
        click(follow);
        QVERIFY(!storedStyle().usesFile());
        QVERIFY(storedStyle().file.has_value());
        QVERIFY(control<QPlainTextEdit>("textEditor")->isEnabled());
        QVERIFY(!control<QLabel>("textFileNote")->isVisible());
        click(follow);
        QVERIFY(storedStyle().usesFile());
        QCOMPARE(panel_->asked, 2);

        // Box and ticker: the box comes back in its default colour; the ticker keeps its numbers.
        auto* box = control<QCheckBox>("textBox");
        click(box);
        // An absent background colour is how "no box" is stored; the corner radius is then
        // disabled and the colour well hidden.
        QVERIFY(!storedStyle().backgroundHex);
        QVERIFY(!control<props::PropertyNumberField>("textCornerRadius")->isEnabled());
        QVERIFY(!control<props::HexColorWell>("textBoxColour")->isVisible());
        click(box);
        QCOMPARE(storedStyle().backgroundHex.value_or(""), std::string("#00000099"));
        QVERIFY(!control<props::PropertyNumberField>("textTickerGap")->isVisible());
        click(control<QCheckBox>("textScroll"));
        // The first switch-on fills in default numbers. The last of the four is the gap, 160 here.
        QVERIFY(storedStyle().ticker == (TickerSettings{true, 120, 1600, 160}));
        QVERIFY(control<props::PropertyNumberField>("textTickerGap")->isVisible());
        typeNumber(control<props::PropertyNumberField>("textTickerGap"), QStringLiteral("5000"));
        // The typed 5000 is above the gap's limit and is stored as 4000.
        QCOMPARE(storedStyle().ticker->gap, 4000.0);
        click(control<QCheckBox>("textShadow"));
        QVERIFY(storedStyle().shadow == TextShadow{});
        typeNumber(control<props::PropertyNumberField>("textShadowX"), QStringLiteral("300"));
        // Clamped likewise: 300 typed, 200 stored.
        QCOMPARE(storedStyle().shadow->offsetX, 200.0);
        click(control<QCheckBox>("textWrap"));
        QCOMPARE(storedStyle().wrapWidth.value_or(0), 800.0);
        typeNumber(control<props::PropertyNumberField>("textOutlineWidth"), QStringLiteral("4"));
        QVERIFY(control<props::HexColorWell>("textOutlineColour")->isEnabled());
        control<props::SegmentedPicker>("textAlignment")->segment(1)->click();
        QVERIFY(storedStyle().alignment == TextAlignment::center);

        s = shootBoth(text_.id, QStringLiteral("properties-text"));
        // Grabbing the scroll area's content widget shows all the sections, including those
        // outside the visible part.
        apptest::saveScreenshot(*s->scrollArea()->widget(), QStringLiteral("properties-text-all-sections"));
        dark(true);
        closeSheet();
        s = open(text_.id);
        QTest::qWait(150);
        apptest::saveScreenshot(*s->scrollArea()->widget(),
                                QStringLiteral("properties-text-all-sections-dark"));
        dark(false);
        click(control<QCheckBox>("textScroll"));
        // Only the on flag changes; the clamped gap of 4000 survives, ready for the next
        // switch-on.
        QVERIFY(storedStyle().ticker == (TickerSettings{false, 120, 1600, 4000}));
        QVERIFY(!control<props::PropertyNumberField>("textTickerGap")->isVisible());
    }

    void aColourDragInTheDialogUndoesAsOneStep() {
        SceneCollection before = m().collection();
        open(colour_.id);
        auto* well = control<props::HexColorWell>("colourWell");
        QCOMPARE(well->hexText(), QStringLiteral("#2050A0FF"));
        QTest::mouseClick(well->swatch(), Qt::LeftButton);
        // The dialog is reached through a static function rather than through this well, so it is
        // hidden by hand below and does not stay up into the next test.
        QColorDialog* dialog = props::HexColorWell::dialog();
        QTRY_VERIFY(dialog && dialog->isVisible());
        // Opening shows the stored colour and writes nothing.
        QVERIFY(m().collection() == before);
        for (int green : {40, 90, 140, 200})
            dialog->setCurrentColor(QColor(255, green, 0));
        // Each step of the drag overwrites the last one, so the final green of 200, C8 in hex,
        // gives #FFC800FF. One undo then takes back all four steps.
        QCOMPARE(stored(colour_.id)->colorHex.value_or(""), std::string("#FFC800FF"));
        QCOMPARE(well->hexText(), QStringLiteral("#FFC800FF"));
        m().undo();
        QVERIFY(m().collection() == before);
        QTRY_COMPARE(well->hexText(), QStringLiteral("#2050A0FF"));
        dialog->hide();

        // Sizes: absent shows 1920 × 1080; the preset stores both, and a typed size is clamped.
        QCOMPARE(control<props::PropertyNumberField>("colourWidth")->value(), 1920.0);
        QPushButton* portrait = nullptr;
        for (QPushButton* b : sheet()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("1080 × 1920")) portrait = b;
        QVERIFY(portrait);
        // One click writes both width and height.
        portrait->click();
        QVERIFY(stored(colour_.id)->width == 1080 && stored(colour_.id)->height == 1920);
        typeNumber(control<props::PropertyNumberField>("colourWidth"), QStringLiteral("10000"));
        // The typed 10000 is above the limit and is stored as 7680.
        QVERIFY(stored(colour_.id)->width == 7680);
        m().undo();
        // A single undo returns to the start, so the preset and the typed width were merged into
        // one step. The colour change was already undone above.
        QVERIFY(m().collection() == before);
        shootBoth(colour_.id, QStringLiteral("properties-colour"));
    }

    void slideshowImagesAndFolderComeFromThePanel() {
        std::filesystem::path pictures = root_.path() / "pictures";
        std::filesystem::create_directories(pictures);
        std::vector<std::filesystem::path> images;
        for (auto [name, colour] :
             {std::pair("img10.png", QColor(200, 40, 40)), std::pair("img2.png", QColor(40, 200, 40)),
              std::pair("img1.png", QColor(40, 40, 200))}) {
            images.push_back(pictures / name);
            writePng(images.back(), colour);
        }
        open(slideshow_.id);
        QVERIFY(control<QLabel>("slideshowHint")->isVisible());
        QCOMPARE(control<QLabel>("slideshowCount")->text(), QString());
        panel_->files.clear();
        control<QPushButton>("slideshowAddImages")->click();
        // A cancelled panel must not leave an empty slideshow behind.
        QVERIFY(!stored(slideshow_.id)->slideshow);
        panel_->files = images;
        control<QPushButton>("slideshowAddImages")->click();
        // Valid once a slideshow is stored; before that the optional it reads is empty.
        auto order = [&] {
            std::vector<std::string> names;
            for (const FileRef& f : stored(slideshow_.id)->slideshow->files)
                names.push_back(f.fileName());
            return names;
        };
        // The panel gave img10, img2, img1. The numbers in the names are compared as numbers,
        // since plain text order would put img10 before img2.
        QCOMPARE(order(), (std::vector<std::string>{"img1.png", "img2.png", "img10.png"}));
        QTRY_COMPARE(control<QLabel>("slideshowCount")->text(), QStringLiteral("3 images"));
        QWidget* first = control<QWidget>("slideshowRow0");
        QVERIFY(!first->findChild<QToolButton*>(QStringLiteral("moveUp"))->isEnabled());
        QVERIFY(!control<QWidget>("slideshowRow2")
                     ->findChild<QToolButton*>(QStringLiteral("moveDown"))
                     ->isEnabled());
        // The first row moves below the second, swapping img1 and img2. `first` is not used after
        // this, as the rows may be rebuilt.
        first->findChild<QToolButton*>(QStringLiteral("moveDown"))->click();
        QCOMPARE(order(), (std::vector<std::string>{"img2.png", "img1.png", "img10.png"}));
        control<props::SegmentedPicker>("slideshowTransition")->segment(0)->click();
        QVERIFY(stored(slideshow_.id)->slideshow->transition == SlideTransition::cut);
        QVERIFY(!control<props::PropertyNumberField>("slideshowTransitionSeconds")->isEnabled());
        typeNumber(control<props::PropertyNumberField>("slideshowWidth"), QStringLiteral("1919.6"));
        // Sizes are whole numbers, so 1919.6 is rounded to 1920, not cut to 1919.
        QCOMPARE(stored(slideshow_.id)->slideshow->width, std::int64_t(1920));
        shootBoth(slideshow_.id, QStringLiteral("properties-slideshow-images"));

        panel_->folder = pictures;
        control<QPushButton>("slideshowChooseFolder")->click();
        // Choosing a folder replaces the list of single images; the two are not kept side by side.
        QVERIFY(stored(slideshow_.id)->slideshow->files.empty());
        QCOMPARE(stored(slideshow_.id)->slideshow->folder->path, pictures.string());
        QTRY_COMPARE(control<QLabel>("slideshowCount")->text(), QStringLiteral("Folder"));
        QVERIFY(control<QWidget>("slideshowFolder")->isVisible());
        shootBoth(slideshow_.id, QStringLiteral("properties-slideshow-folder"));
    }

    void pageAudioIsSwitchedInOneEdit() {
        std::filesystem::path page = root_.path() / "page.html";
        std::ofstream(page) << "<html><body style='background: #3060c0'></body></html>";
        SourceDescriptor browser(Uuid::random(), "Overlay", SourceKind::browser);
        browser.browser = BrowserSettings("file://" + page.string(), 320, 180, 30);
        SceneCollection with = m().collection();
        with.sources.push_back(browser);
        m().editCollection(with, {"Add Source", std::nullopt});
        // Taken after the source was added, so the undo at the end must take back the audio switch
        // and nothing more.
        SceneCollection before = m().collection();
        open(browser.id);
        auto* toggle = control<QCheckBox>("browserPageAudio");
        QVERIFY(toggle->isChecked());
        QVERIFY(
            control<QLabel>("browserPageAudioHelp")->text().startsWith(QStringLiteral("The page's sounds")));
        shootBoth(browser.id, QStringLiteral("properties-browser"));
        click(control<QCheckBox>("browserPageAudio"));
        BrowserSettings off = *browser.browser;
        off.pageAudio = false;
        // Comparing the whole settings with a copy that differs in one field shows that address,
        // size and rate were left alone.
        QVERIFY(stored(browser.id)->browser == off);
        QTRY_VERIFY(control<QLabel>("browserPageAudioHelp")->text().startsWith(QStringLiteral("Off:")));
        m().undo();
        QVERIFY(m().collection() == before);
    }

    void theScrollAreaFitsItsContentBetween120And600() {
        QCOMPARE(SourcePropertiesSheet::scrollHeight(40), 120);
        QCOMPARE(SourcePropertiesSheet::scrollHeight(300), 300);
        QCOMPARE(SourcePropertiesSheet::scrollHeight(2000), 600);
        SourcePropertiesSheet* s = open(camera_.id);
        QLayout* body = s->scrollArea()->widget()->layout();
        // The expected height comes from the body's own layout, using the larger of its preferred
        // and minimum heights, so the test does not hang on font sizes.
        int measured = std::max(body->sizeHint().height(), body->minimumSize().height());
        QTRY_COMPARE(s->scrollArea()->height(), SourcePropertiesSheet::scrollHeight(measured));
        // A body taller than 600 scrolls.
        auto* tall = new props::PropertySection(QStringLiteral("Tall"));
        tall->setMinimumHeight(900);
        // The layout hands the new section to the content widget, which then owns and deletes it
        // with the sheet.
        s->scrollArea()->widget()->layout()->addWidget(tall);
        tall->show();
        // Makes the sheet take in the added section. The maximum height is right at once, while
        // the actual height follows when the layout has run, hence the retrying check.
        s->refresh();
        QCOMPARE(s->scrollArea()->maximumHeight(), 600);
        QTRY_COMPARE(s->scrollArea()->height(), 600);
        QVERIFY(s->scrollArea()->verticalScrollBar()->maximum() > 0);
    }
};

DIVEZUZ_APP_SUITE(SourcePropertiesIntegration);
#include "SourcePropertiesIntegration.moc"
