// Both filter sheets in the real main window over the real engine (CPU renderer) in a fresh folder,
// with tone and test-pattern sources: a compressor on a loud tone reads negative gain reduction, a
// slider drag is one undo step, the sidechain picker offers only other sources with sound, names are
// numbered per kind; the chroma key lets the checkerboard through the pattern's green bar, sliders
// snap while typed values do not, a damaged LUT warns with no further input; saturation −1 turns the
// sheet's own preview grey as it does the program, from the first frame of a reopened sheet.
// Screenshots light and dark.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/model/ToneSettings.h"
#include "app/editor/qt/CanvasEditorWidget.h"
#include "app/filters/AudioFiltersSheet.h"
#include "app/filters/AudioParamRow.h"
#include "app/filters/FilterListPane.h"
#include "app/filters/FilterReductionMeter.h"
#include "app/filters/FiltersSheet.h"
#include "app/filters/VideoFilterEditor.h"
#include "app/kit/Appearance.h"
#include "app/kit/EmptyStateView.h"
#include "app/kit/FilePanel.h"
#include "app/kit/NumberField.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/props/HexColorWell.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include <fstream>

using namespace divezuz;
using namespace divezuz::filters;
using divezuz::testing::boxAt;

namespace {

// Answers the file choosers at once, so that no modal dialog stops a test. A test sets the file to
// be "chosen"; an empty path stands for a cancelled dialog. The folder and save choosers answer as
// cancelled.
struct FixedPanel final : kit::FilePanel {
    std::filesystem::path file;
    int asked = 0;
    std::optional<std::filesystem::path> chooseFolder(QWidget*, const QString&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseFile(QWidget*, const QString&, const QString&) override {
        // Counted before the answer is decided, so a cancelled request counts as well.
        ++asked;
        if (file.empty()) return std::nullopt;
        return file;
    }
    std::optional<std::filesystem::path> chooseSaveFile(QWidget*, const QString&, const QString&,
                                                        const QString&) override {
        return std::nullopt;
    }
};

/// Where the slider's handle is, so that a press grabs it.
QPoint handleCenter(QSlider* slider) {
    // QSlider's own initStyleOption is protected, so the option is filled by hand. The style works
    // out the handle's rectangle from the range and position given here, and any left at their
    // defaults would put the press beside the handle.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_SliderHandle;
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

// Finds an entry by its exact text. A menu without it gives null, and the tests trigger the result
// directly, so the text must match letter for letter.
QAction* menuItem(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

} // namespace

// One studio serves all the tests, as starting the window and engine is costly. The slot init puts
// a known collection in place before each test and cleanup closes the sheets after it, so the
// tests do not depend on their order.
class FilterSheetsIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    // Declared after the temporary folder, so it is destroyed before the folder it keeps its data
    // in.
    std::unique_ptr<shell::Studio> studio_;
    // The same object is installed as the application's file panel and kept here, so a test can
    // set its answer and read its count.
    std::shared_ptr<FixedPanel> panel_ = std::make_shared<FixedPanel>();
    // The ids are drawn once per run and kept for all tests, so the collection that init rebuilds
    // still answers to them.
    SourceDescriptor voice_{Uuid::random(), "Voice", SourceKind::tone};
    SourceDescriptor music_{Uuid::random(), "Music", SourceKind::tone};
    SourceDescriptor bars_{Uuid::random(), "Bars", SourceKind::testPattern};
    SourceDescriptor logo_{Uuid::random(), "Logo", SourceKind::color, std::string("#2050A0FF")};

    // Usable between initTestCase and cleanupTestCase, while the studio exists.
    AppModel& m() { return studio_->model(); }
    // Gives null both when no sheet of that name is open and when it is of another type, so
    // callers can poll it.
    template <class Sheet> Sheet* sheet(const char* name) {
        return qobject_cast<Sheet*>(studio_->mainView().sheet(name));
    }
    // Opens the sheet the way the application does, by setting the id in the model, and waits
    // until the main window shows it.
    AudioFiltersSheet* openAudio(const Uuid& id) {
        m().setAudioFiltersSourceID(id);
        AudioFiltersSheet* s = nullptr;
        // QTRY_VERIFY leaves its function with a bare return when it fails, which does not compile
        // in a function that returns a pointer. The lambda gives it a void function to leave. The
        // sheet is looked up anew on each try, as it may not exist on the first.
        [&] { QTRY_VERIFY((s = sheet<AudioFiltersSheet>("audioFilters")) && s->isVisible()); }();
        return s;
    }
    FiltersSheet* openVideo(const Uuid& id) {
        m().setFiltersSourceID(id);
        FiltersSheet* s = nullptr;
        [&] { QTRY_VERIFY((s = sheet<FiltersSheet>("videoFilters")) && s->isVisible()); }();
        return s;
    }
    // Goes through the application's appearance object when there is one and sets the theme
    // directly otherwise.
    static void dark(bool on) {
        if (kit::Appearance* appearance = kit::Appearance::instance())
            appearance->apply(on ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
        else
            kit::Theme::setDark(on);
    }
    /// The colour the sheet's preview shows at a point of the 1920 × 1080 canvas picture fitted into it.
    static QColor previewPixel(FiltersSheet* s, QPointF canvasPoint) {
        window::PreviewView* preview = s->preview();
        const QImage image = s->previewArea()->grab().toImage();
        // The preview's geometry is relative to its parent, so the parent's position is added to
        // reach the coordinates of the grabbed area.
        const QRect area = preview->geometry().translated(preview->parentWidget()->pos());
        // The smaller ratio makes the whole picture fit, and the space left over is split evenly.
        // In an area of 640 × 400 the scale is 1/3, the picture is 640 × 360 and starts 20 down,
        // so canvas point (960, 300) lands at (320, 120).
        const double scale = std::min(area.width() / 1920.0, area.height() / 1080.0);
        const QPointF origin(area.x() + (area.width() - 1920 * scale) / 2,
                             area.y() + (area.height() - 1080 * scale) / 2);
        // The grabbed image is measured in device pixels, so on a scaled display the widget
        // position has to be multiplied up.
        return image.pixelColor((origin + canvasPoint * scale).toPoint() * image.devicePixelRatio());
    }
    static void shoot(QWidget& w, const QString& name) {
        // Runs the event loop for a moment, so that pending layouts and repaints are in the
        // picture.
        QTest::qWait(150);
        apptest::saveScreenshot(w, name);
    }

private slots:
    void initTestCase() {
        shell::Studio::Options options;
        // Starts with nothing stored and keeps all files under the temporary folder, so a user's
        // own settings neither change nor affect the result.
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        // The GPU path (llvmpipe here): the keying kernels run only there.
        options.renderer = ImageContext::Renderer::automatic;
        studio_ = std::make_unique<shell::Studio>(std::move(options));
        studio_->show();
        // Widgets paint only once their window is exposed, and the tests count painted frames.
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        kit::FilePanel::install(panel_);
        // This concerns how the preview widgets draw. The engine's renderer stays as chosen in the
        // options above.
        window::PreviewView::setRenderPathOverride(window::PreviewRenderPath::cpu);
    }

    void init() {
        // The levels must be set before the collection is built below, because its source list
        // takes copies of these descriptors. Voice is at full level to drive the compressor, and
        // Music is 12 dB lower.
        voice_.tone = ToneSettings{440, 0};
        music_.tone = ToneSettings{220, -12};
        StudioScene scene{Uuid::random(), "Main", {}, false, {}};
        // The order matters: the pattern is item 0 and fills the canvas, the logo is item 1 on top
        // of it. The logo's box covers x 1536 to 1728 and y 864 to 972 of the 1920 × 1080 canvas,
        // and later tests aim at points inside it.
        scene.items = {
            SceneItem(Uuid::random(), bars_.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1)),
            SceneItem(Uuid::random(), logo_.id, boxAt(0.8, 0.8, 0.1, 0.1), boxAt(0.8, 0.8, 0.1, 0.1))};
        SceneCollection collection;
        collection.sources = {voice_, music_, bars_, logo_};
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        // Puts the collection in place without an undo step.
        m().setCollectionUnrecorded(collection);
        // Drops the steps of the test before, so an undo label read later comes from the current
        // test.
        m().clearHistory();
        panel_->file.clear();
        panel_->asked = 0;
    }

    void cleanup() {
        // QTest calls this after a failed test too, when a sheet may still be open. The wait lets
        // the model clear its ids, without which the next test could pick up the old sheet.
        for (const char* name : {"audioFilters", "videoFilters"})
            if (QDialog* d = studio_->mainView().sheet(name)) d->reject();
        QTRY_VERIFY(!m().audioFiltersSourceID() && !m().filtersSourceID());
    }

    void cleanupTestCase() {
        kit::FilePanel::install(nullptr);
        window::PreviewView::setRenderPathOverride(std::nullopt);
        // The windows are destroyed here, while the QApplication is still there. The test object
        // itself may outlive it.
        studio_.reset();
    }

    void aCompressorOnALoudToneReducesAndADragIsOneStep() {
        AudioFiltersSheet* s = openAudio(voice_.id);
        QCOMPARE(s->titleLabel()->toolTip(), QStringLiteral("Audio Filters — Voice"));
        QVERIFY(s->showsPlaceholder());
        QVERIFY(!s->listPane()->removeButton()->isEnabled());
        QVERIFY(s->listPane()->emptyState()->isVisible());
        shoot(*s, QStringLiteral("audio-filters-empty"));

        // Adding is one undo step and selects the new filter, which brings up its editor and the
        // meter used below.
        menuItem(s->addMenu(), QStringLiteral("Compressor"))->trigger();
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Add Compressor"));
        const auto added = s->filters();
        QCOMPARE(apptest::names(added), (std::vector<std::string>{"Compressor"}));
        QCOMPARE(s->listPane()->selected(), std::optional(added[0].id));
        QVERIFY(s->reductionMeter());
        // The mixer runs the tone at 0 dBFS through the default threshold: the readout shows it working.
        QTRY_VERIFY_WITH_TIMEOUT(s->reductionMeter()->shown() < -1.0f, 10000);
        // The meter writes the plain hyphen, unlike the value fields, which write U+2212.
        QVERIFY(s->reductionMeter()->text().startsWith(QLatin1Char('-')));
        shoot(*s, QStringLiteral("audio-filters-compressor"));
        dark(true);
        // The sheet is closed and opened again so that the screenshot shows one built in the dark
        // theme. The id must be cleared first, because setting the same id again would change
        // nothing.
        s->reject();
        QTRY_VERIFY(!m().audioFiltersSourceID());
        s = openAudio(voice_.id);
        shoot(*s, QStringLiteral("audio-filters-compressor-dark"));
        dark(false);
        s->reject();
        QTRY_VERIFY(!m().audioFiltersSourceID());
        // The earlier pointer belongs to a sheet that has been closed, so it is replaced before
        // the drag.
        s = openAudio(voice_.id);

        // One drag across the threshold slider: many reports, one undo step under the parameter's name.
        AudioParamRow* threshold = s->parameterRow("threshold");
        QVERIFY(threshold && threshold->slider());
        QSlider* slider = threshold->slider();
        // Taken before the press, since the handle moves along with the drag.
        const QPoint start = handleCenter(slider);
        QTest::mousePress(slider, Qt::LeftButton, {}, start);
        // Ten moves of 4 pixels to the left, each giving the slider a chance to report a lower
        // threshold. The release is at the place of the last move and so adds no change.
        for (int dx = 4; dx <= 40; dx += 4)
            QTest::mouseMove(slider, start - QPoint(dx, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, start - QPoint(40, 0));
        // The added filter has no threshold stored, and reading its value gives the default. That
        // is the figure the drag must get below.
        const double dragged = s->filters()[0].value("threshold");
        QVERIFY(dragged < added[0].value("threshold"));
        QCOMPARE(m().undoLabel(),
                 std::optional<std::string>("Change " + std::string(threshold->spec().name)));
        m().undo();
        // Undo takes the stored entry out again rather than writing the default into it. One undo
        // has to bring back the add step's label, which shows that the drag left a single step.
        QCOMPARE(s->filters()[0].params.count("threshold"), std::size_t(0));
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Add Compressor"));

        // A typed value, with the sign the field itself writes.
        threshold->field()->setText(QStringLiteral("\u221212.5 dB"));
        // Setting the text from code does not count as finishing an edit, so the commit is called
        // by hand. The field then rewrites its text without the unit.
        threshold->commitText();
        QCOMPARE(s->filters()[0].value("threshold"), -12.5);
        QCOMPARE(threshold->field()->text(), QStringLiteral("\u221212.5"));
    }

    void theSidechainPickerOffersOtherSourcesWithSound() {
        AudioFiltersSheet* s = openAudio(voice_.id);
        menuItem(s->addMenu(), QStringLiteral("Compressor"))->trigger();
        QComboBox* picker = s->sidechainPicker();
        QVERIFY(picker);
        QStringList offered;
        for (int i = 0; i < picker->count(); ++i)
            offered << picker->itemText(i);
        // Voice is missing because it is the source being filtered, and Logo because a colour has
        // no sound. The test pattern is offered. The candidates follow "None" from index 1 on.
        QCOMPARE(offered, (QStringList{QStringLiteral("None (this source)"), QStringLiteral("Music"),
                                       QStringLiteral("Bars")}));
        // Changing the index from code does not emit activated, which QComboBox keeps for choices
        // by the user, so the signal is sent by hand.
        picker->setCurrentIndex(1);
        emit picker->activated(1);
        QCOMPARE(s->filters()[0].sidechainSourceID, std::optional(music_.id));
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Change Sidechain"));
        // The combo box is not moved first, so this also shows that the sheet goes by the index in
        // the signal.
        emit picker->activated(0);
        QVERIFY(!s->filters()[0].sidechainSourceID);
    }

    void namesAreNumberedPerKindAndTheListEditsAreSteps() {
        AudioFiltersSheet* s = openAudio(music_.id);
        for (int i = 0; i < 3; ++i)
            menuItem(s->addMenu(), QStringLiteral("Compressor"))->trigger();
        // Two compressors are left after this, so the next one is numbered 3 and shares its name
        // with the one already there.
        s->remove(s->filters()[1].id);
        menuItem(s->addMenu(), QStringLiteral("Compressor"))->trigger();
        QCOMPARE(apptest::names(s->filters()),
                 (std::vector<std::string>{"Compressor", "Compressor 3", "Compressor 3"}));

        // The edits below shift the rows, so the filter is followed by its id and not by its
        // position.
        const Uuid first = s->filters()[0].id;
        s->duplicate(first);
        s->duplicate(first);
        QCOMPARE(apptest::names(s->filters())[1], std::string("Compressor copy"));
        QCOMPARE(apptest::names(s->filters())[2], std::string("Compressor copy"));
        // The newer copy sits directly below the original, at index 1, and takes the selection.
        QCOMPARE(s->listPane()->selected(), std::optional(s->filters()[1].id));

        // Moves the older copy from index 2 to the top, which puts the original at index 1.
        s->moveFilters({2}, 0);
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Reorder Audio Filters"));
        s->setEnabled(first, false);
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Disable Filter"));
        // A blank rename closes the field and changes nothing; a padded one is trimmed.
        s->listPane()->beginRename(first);
        // The editing field exists as a child of the row while a rename is under way, and it is
        // found by its object name.
        auto* field = s->listPane()->rowWidget(first)->findChild<QLineEdit*>(QStringLiteral("renameField"));
        QVERIFY(field);
        // The typed text has to replace the old name. Were it added to it, the name checked below
        // would still contain "Compressor".
        QTest::keyClicks(field, QStringLiteral("  Bus squeeze "));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(m().undoLabel(), std::optional<std::string>("Rename Filter"));
        QVERIFY(s->isVisible()); // Return in a text field does not close the sheet
        // Kept in a local, because searching a temporary list would give an iterator with nothing
        // to point into.
        const auto list = s->filters();
        QCOMPARE(std::ranges::find(list, first, &AudioFilterSpec::id)->name, std::string("Bus squeeze"));
        QVERIFY(!s->listPane()->renaming());

        // The whole chain goes: the source keeps no list and the pane shows "Select a filter".
        for (const auto& f : s->filters())
            s->remove(f.id);
        QVERIFY(!m().collection().source(music_.id)->audioFilters);
        QVERIFY(s->showsPlaceholder());
        QVERIFY(s->listPane()->emptyState()->isVisible());
    }

    void theChromaKeyShowsTheCheckerboardThroughTheGreenBar() {
        FiltersSheet* s = openVideo(bars_.id);
        QCOMPARE(s->titleLabel()->toolTip(), QStringLiteral("Filters — Bars"));
        QVERIFY(s->showsPlaceholder());
        // An empty chain has no count text at all.
        QVERIFY(s->countText().isEmpty());
        window::PreviewView* preview = s->preview();
        QTRY_VERIFY_WITH_TIMEOUT(preview->paintedFrames() > 2, 60000);
        // Where the green bar is drawn, inside the picture fitted into the preview.
        auto greenBarPixel = [&] {
            // Grabs afresh on each call, so the lambda can be polled. The position is found as in
            // previewPixel, for canvas point (960, 300).
            const QImage image = s->previewArea()->grab().toImage();
            const QRect area = preview->geometry().translated(preview->parentWidget()->pos());
            const double scale = std::min(area.width() / 1920.0, area.height() / 1080.0);
            const QPointF origin(area.x() + (area.width() - 1920 * scale) / 2,
                                 area.y() + (area.height() - 1080 * scale) / 2);
            const QPoint at =
                (origin + QPointF(960 * scale, 300 * scale)).toPoint() * image.devicePixelRatio();
            return image.pixelColor(at);
        };
        const QColor before = greenBarPixel();
        // Shows that the point really lies on the green bar. Otherwise a grey found there later
        // would prove nothing about the key.
        QVERIFY2(before.green() > 150 && before.red() < 60, qPrintable(before.name()));
        shoot(*s, QStringLiteral("video-filters-empty"));

        menuItem(s->addMenu(), QStringLiteral("Chroma Key"))->trigger();
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Add Chroma Key"));
        // A chroma key needs no file, so adding it must not open the chooser.
        QCOMPARE(panel_->asked, 0);
        VideoFilterEditor* editor = s->editor();
        QVERIFY(editor);
        QCOMPARE(editor->findChild<QComboBox*>(QStringLiteral("keyPreset"))->currentText(),
                 QStringLiteral("Green"));
        QCOMPARE(s->countText(), QStringLiteral("1 of 1 enabled"));
        QVERIFY(s->filters()[0].params.empty()); // defaults are shown, not stored
        // The bar keyed out: the dark checkerboard greys show through.
        // The bar's own green, picked in the key colour's well: the preset turns custom in that step.
        auto* well = editor->findChild<props::HexColorWell*>(QStringLiteral("key"));
        QVERIFY(well);
        // 191 is BF in hexadecimal, hence the stored colour. The well writes the alpha as well,
        // giving eight digits where a preset's colour has six.
        well->pick(RGBAColor{0, 191 / 255.0, 0, 1});
        QCOMPARE(s->filters()[0].color("key"), std::string("#00BF00FF"));
        QCOMPARE(s->filters()[0].option("keyPreset"), std::string("custom"));
        QColor keyed;
        // The preview takes up the new key some frames later, so the pixel is polled. The colour
        // is declared outside the lambda so that the failure message can name the last one seen.
        // Red and green within 12 of each other and green below 70 mean a dark grey.
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                keyed = greenBarPixel();
                return std::abs(keyed.red() - keyed.green()) < 12 && keyed.green() < 70;
            }(),
            qPrintable(keyed.name()), 10000);
        shoot(*s, QStringLiteral("video-filters-chroma-key"));
        dark(true);
        s->reject();
        QTRY_VERIFY(!m().filtersSourceID());
        s = openVideo(bars_.id);
        QTRY_VERIFY_WITH_TIMEOUT(s->preview()->paintedFrames() > 1, 60000);
        shoot(*s, QStringLiteral("video-filters-chroma-key-dark"));
        dark(false);
        s->reject();
        QTRY_VERIFY(!m().filtersSourceID());
        s = openVideo(bars_.id);
        // The editor belongs to the sheet, so it is fetched again after the sheet was reopened.
        editor = s->editor();

        // Magenta sets the key colour in the same step; a picked colour turns the preset custom.
        auto* preset = editor->findChild<QComboBox*>(QStringLiteral("keyPreset"));
        // Index 2 is the magenta preset. The signal is sent by hand, as for the sidechain picker.
        emit preset->activated(2);
        QCOMPARE(s->filters()[0].color("key"), std::string("#FF00FF"));
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Change Chroma Key"));
        // One undo brings back the colour and the preset together, so the two must have been
        // stored in the same step.
        m().undo();
        QCOMPARE(s->filters()[0].color("key"), std::string("#00BF00FF"));
        QCOMPARE(s->filters()[0].option("keyPreset"), std::string("custom"));
    }

    void slidersSnapTypedValuesDoNotAndResetKeepsTheFile() {
        FiltersSheet* s = openVideo(logo_.id);
        menuItem(s->addMenu(), QStringLiteral("Blur"))->trigger();
        VideoFilterEditor* editor = s->editor();
        // The position is a fraction of the slider: 0.073 of a radius range of 0 to 100 is 7.3,
        // which snaps by steps of 0.5 to 7.5.
        editor->slide("radius", 0.073);
        QCOMPARE(s->filters()[0].value("radius"), 7.5);
        // The row is found by the parameter's key and the number field inside it by type, since an
        // editor may have several rows.
        auto* field = editor->findChild<QWidget*>(QStringLiteral("radius"))->findChild<kit::NumberField*>();
        QVERIFY(field);
        // The typed 7.3 is stored as it is, where the slider gave 7.5. A typed 150 is still held
        // to the range and becomes 100.
        for (auto [typed, stored] : {std::pair{"7.3", 7.3}, std::pair{"150", 100.0}}) {
            field->lineEdit()->setText(QString::fromLatin1(typed));
            field->commitText();
            QCOMPARE(s->filters()[0].value("radius"), stored);
        }
        m().undo();
        QVERIFY(s->filters()[0].params.empty()); // slider and field share one step while it lasts

        // The undo above took back the radius but not the filter, so these two make three blurs.
        menuItem(s->addMenu(), QStringLiteral("Blur"))->trigger();
        menuItem(s->addMenu(), QStringLiteral("Blur"))->trigger();
        QCOMPARE(apptest::names(s->filters()), (std::vector<std::string>{"Blur", "Blur 2", "Blur 3"}));
        // The newest filter is selected now, so the editor is fetched again.
        editor = s->editor();
        QVERIFY(editor->findChild<QLabel*>(QStringLiteral("editorKind"))->isVisible());
        s->setEnabled(s->filters()[1].id, false);
        QCOMPARE(s->countText(), QStringLiteral("2 of 3 enabled"));
    }

    void aChosenLutGradesTheSourceAsFfmpegDoes() {
        // A non-linear grade of the kind colourists export, and a picture of four flat blocks.
        const std::filesystem::path cube = root_.path() / "grade.cube";
        {
            // The inner block closes the stream, so the table is completely on disk before the
            // engine or ffmpeg opens it.
            std::ofstream out(cube);
            // The stream's default of six digits would round the table more coarsely.
            out.precision(9);
            out << "TITLE \"grade\"\nLUT_3D_SIZE 9\n";
            // In a .cube file red changes fastest and blue slowest, so blue is the outer loop.
            // Another order would swap the axes of the grade.
            for (int b = 0; b < 9; ++b)
                for (int g = 0; g < 9; ++g)
                    for (int r = 0; r < 9; ++r) {
                        const double R = r / 8.0, G = g / 8.0, B = b / 8.0;
                        // Each output channel depends on more than one input, so mixed-up axes
                        // would show. The results stay within 0 to 1: red reaches at most 0.95,
                        // green (1 + 0.1) / 1.1 = 1 and blue 0.7 + 0.3 = 1.
                        out << std::pow(R, 0.8) * 0.9 + 0.05 * B << ' ' << (G * G + R * 0.1) / 1.1 << ' '
                            << std::sqrt(B) * 0.7 + 0.3 * G * R << '\n';
                    }
        }
        const std::filesystem::path png = root_.path() / "blocks.png";
        const QColor blocks[] = {QColor(200, 40, 60), QColor(30, 180, 90), QColor(70, 90, 220),
                                 QColor(128, 128, 128)};
        QImage picture(128, 128, QImage::Format_RGB32);
        // The blocks fill a grid of two by two, each 64 pixels wide: i % 2 is the column and i / 2
        // the row. Flat blocks keep the sampled middles free of any smoothing at the edges.
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    picture.setPixelColor((i % 2) * 64 + x, (i / 2) * 64 + y, blocks[i]);
        QVERIFY(picture.save(QString::fromStdString(png.string())));
        SourceDescriptor still(Uuid::random(), "Blocks", SourceKind::image, std::nullopt, png.string());
        // A copy is changed and handed back whole, so the model sees a single new collection and
        // the sources from init stay in it.
        auto c = m().collection();
        c.sources.push_back(still);
        c.scenes[0].items.push_back(
            SceneItem(Uuid::random(), still.id, boxAt(0, 0, 0.2, 0.2), boxAt(0, 0, 0.2, 0.2)));
        m().setCollectionUnrecorded(c);

        // Set before the menu entry is triggered, because adding a LUT asks for its file at once.
        panel_->file = cube;
        FiltersSheet* s = openVideo(still.id);
        menuItem(s->addMenu(), QStringLiteral("Apply LUT"))->trigger();
        QCOMPARE(s->filters()[0].file->path, cube.string());

        QProcess ffmpeg;
        const QString graded = QString::fromStdString((root_.path() / "graded.png").string());
        // The picture is turned into RGB before the LUT is applied. Trilinear is named because the
        // filter's default is tetrahedral interpolation, which gives other values between the grid
        // points.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-i"), QString::fromStdString(png.string()), QStringLiteral("-vf"),
                      QStringLiteral("format=rgb24,lut3d=file=%1:interp=trilinear")
                          .arg(QString::fromStdString(cube.string())),
                      graded});
        // If ffmpeg cannot be started, waitForFinished returns false and the test fails here, so
        // the program must be installed.
        QVERIFY(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
        const QImage expected(graded);
        QVERIFY(!expected.isNull());

        // The engine's own picture of the source after its filters, once the LUT is loaded.
        auto worst = [&]() -> int {
            // Takes the source alone, not the program, at the picture's own width of 128, so the
            // same coordinates can be used in both images.
            auto shot = m().engine().compositor().viewSnapshot(
                RenderTarget::source(still.id, CanvasID::landscape), 128);
            // With no picture yet, or one of another size, the largest possible error is returned,
            // which keeps the polling going.
            if (!shot || shot->width != 128) return 255;
            int error = 0;
            for (int i = 0; i < 4; ++i) {
                // The middles of the blocks: 32 or 96 in each direction, 32 pixels from the
                // nearest edge.
                const int x = (i % 2) * 64 + 32, y = (i / 2) * 64 + 32;
                const std::uint8_t* ours = shot->pixel(x, y);
                const QColor theirs = expected.pixelColor(x, y);
                error = std::max({error, std::abs(ours[0] - theirs.red()), std::abs(ours[1] - theirs.green()),
                                  std::abs(ours[2] - theirs.blue())});
            }
            return error;
        };
        // The LUT may load after the first picture, so the error is polled until it falls. The
        // grey block of 128 should become about 139, 70 and 146, so an ungraded picture is well
        // outside the limit. Two levels per channel leave room for rounding.
        QTRY_VERIFY_WITH_TIMEOUT(worst() <= 2, 15000);
    }

    void aDamagedLutWarnsWithoutFurtherInput() {
        const std::filesystem::path cube = root_.path() / "damaged.cube";
        // A size of 2 calls for 2 × 2 × 2 = 8 rows and the file has two. The stream is a
        // temporary, so the file is closed at the end of this statement.
        std::ofstream(cube) << "TITLE \"broken\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n";
        panel_->file = cube;
        FiltersSheet* s = openVideo(bars_.id);
        menuItem(s->addMenu(), QStringLiteral("Apply LUT"))->trigger();
        QCOMPARE(panel_->asked, 1);
        QCOMPARE(s->filters()[0].file->path, cube.string());
        // The choice of file comes on top of the undo history after the filter was added.
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Choose File"));
        VideoFilterEditor* editor = s->editor();
        QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("fileName"))->text(),
                 QStringLiteral("damaged.cube"));
        // Nothing is clicked or typed while waiting, so the warning has to appear through the
        // sheet's own updating.
        QTRY_VERIFY_WITH_TIMEOUT(editor->warning()->isVisible(), 10000);
        QVERIFY(!editor->warning()->text().isEmpty());
        shoot(*s, QStringLiteral("video-filters-lut-warning"));

        // Reset keeps the file; a cancelled chooser leaves a new LUT without one.
        s->resetToDefaults(s->filters()[0].id);
        QVERIFY(s->filters()[0].file);
        // An empty path makes the panel answer as if the chooser had been cancelled.
        panel_->file.clear();
        menuItem(s->addMenu(), QStringLiteral("Apply LUT"))->trigger();
        QVERIFY(!s->filters()[1].file);
        QCOMPARE(s->editor()->findChild<QLabel*>(QStringLiteral("fileName"))->text(), QStringLiteral("None"));
        // A LUT without a file is not a damaged one, so it shows "None" and no warning.
        QVERIFY(!s->editor()->warning()->isVisible());
    }

    void theSheetPreviewShowsTheFilteredSourceFromItsFirstFrame_data() {
        QTest::addColumn<int>("which");
        // A position in the sheet's preview, which shows the source alone and filling the picture.
        // It is scaled to the widget, hence the fractional type.
        QTest::addColumn<QPointF>("inSource");
        // The matching pixel in the full-size program picture, read by index and so a whole
        // number.
        QTest::addColumn<QPoint>("inProgram");
        // The pattern's green bar; the colour layer's middle, bottom right in the program.
        QTest::newRow("moving pattern") << 0 << QPointF(960, 300) << QPoint(960, 300);
        // The logo spans 0.8 to 0.9 of the canvas both ways, so its middle is 0.85 × 1920 = 1632
        // and 0.85 × 1080 = 918. A still source is tried besides the moving one because it has no
        // new picture of its own to bring the preview up to date.
        QTest::newRow("still colour") << 1 << QPointF(960, 540) << QPoint(1632, 918);
    }

    void theSheetPreviewShowsTheFilteredSourceFromItsFirstFrame() {
        QFETCH(int, which);
        QFETCH(QPointF, inSource);
        QFETCH(QPoint, inProgram);
        const Uuid id = which == 0 ? bars_.id : logo_.id;
        // Without its colour the source is a middle grey; black or white is a preview with nothing drawn yet.
        auto grey = [](const QColor& c) {
            return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 &&
                   c.green() > 40 && c.green() < 215;
        };
        FiltersSheet* s = openVideo(id);
        QTRY_VERIFY_WITH_TIMEOUT(s->preview()->paintedFrames() > 0, 60000);
        const QColor before = previewPixel(s, inSource);
        // The source must start out coloured, or the grey found later would not come from the
        // filter.
        QVERIFY2(!grey(before), qPrintable(before.name()));
        menuItem(s->addMenu(), QStringLiteral("Colour Correction"))->trigger();
        VideoFilterEditor* editor = s->editor();
        QVERIFY(editor);
        // Position 0 is the left end of the slider, which for saturation is -1, no colour at all.
        editor->slide("saturation", 0);
        QCOMPARE(s->filters()[0].value("saturation"), -1.0);
        // The program goes grey, and so does the sheet's own preview.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // There may be no program picture yet, and a missing one counts as not grey, so
                // the polling goes on.
                auto frame = m().engine().compositor().snapshot(CanvasID::landscape);
                if (!frame) return false;
                const std::uint8_t* px = frame->pixel(inProgram.x(), inProgram.y());
                return grey(QColor(px[0], px[1], px[2]));
            }(),
            10000);
        QColor shown;
        // The colour is assigned inside the condition, so each try reads a new one and the message
        // names the last.
        QTRY_VERIFY2_WITH_TIMEOUT(grey(shown = previewPixel(s, inSource)), qPrintable(shown.name()), 10000);
        shoot(*s, QStringLiteral("video-filters-saturation-%1").arg(which));
        s->reject();
        QTRY_VERIFY(!m().filtersSourceID());

        // Open again: the very first frame it paints is the filtered one.
        s = openVideo(id);
        window::PreviewView* preview = s->preview();
        // Waits for the first frame and no longer. The colour is then read once without polling,
        // because a retry would let a later, correct frame hide an unfiltered first one.
        QVERIFY(QTest::qWaitFor([&] { return preview->paintedFrames() > 0; }, 60000));
        shown = previewPixel(s, inSource);
        QVERIFY2(grey(shown), qPrintable(QStringLiteral("first frame %1").arg(shown.name())));
    }

    void theLayerMenuOpensItAndReturnClosesIt() {
        // The canvas editor's menu over the logo layer: "Filters…" is on and asks for the sheet.
        auto* editorWidget = studio_->mainView().findChild<editor::CanvasEditorWidget*>();
        QVERIFY(editorWidget);
        // The conversion from canvas to widget coordinates below depends on the widget's size, so
        // the layout has to be done first.
        QTRY_VERIFY(editorWidget->width() > 100);
        m().setSelectedItemID(m().collection().scenes[0].items[1].id);
        // Canvas point (1640, 920) lies inside the logo's box, near its middle at (1632, 918).
        Point at = editorWidget->controller().viewPoint({1640, 920});
        auto menu = editorWidget->controller().contextMenu(at);
        // Searches the entries by title. The ellipsis is the single character, not three points,
        // and has to match.
        auto entry = std::ranges::find(menu, std::string("Filters…"), &editor::CanvasMenuEntry::title);
        QVERIFY(entry != menu.end() && entry->enabled);
        entry->run();
        // The entry only sets the id in the model. The sheet follows from that, and the next line
        // waits for it.
        QCOMPARE(m().filtersSourceID(), std::optional(logo_.id));
        FiltersSheet* s = openVideo(logo_.id);
        QCOMPARE(s->titleLabel()->toolTip(), QStringLiteral("Filters — Logo"));
        // Sent to the sheet itself and not to a text field, where Return would finish the edit and
        // leave the sheet open.
        QTest::keyClick(s, Qt::Key_Return);
        QTRY_VERIFY(!m().filtersSourceID());
    }
};

DIVEZUZ_APP_SUITE(FilterSheetsIntegration);
#include "FilterSheetsIntegration.moc"
