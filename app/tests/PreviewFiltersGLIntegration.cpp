// The previews the views thread draws, on the OpenGL ES renderer (llvmpipe, asked for by name) with a
// web page in the program scene, whose engine starts EGL on the main thread beside the render threads:
// the video filters sheet shows the filtered source from its first frame, and the studio-mode preview
// pane draws the scene as the program pane does.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "app/filters/FiltersSheet.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/Studio.h"
#include "app/studio/StudioPane.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StageView.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/RendererChoice.h"
#include "tests/support/TempDir.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;
using divezuz::testing::boxAt;

namespace {

// The red source without its colour is a middle grey: black or white is a pane with nothing drawn yet.
bool grey(QColor c) {
    // Equal channels alone would also accept black and white, so green has to lie between 41 and
    // 214 as well. (120, 118, 121) passes, while (0, 0, 0) and (255, 255, 255) fail.
    return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 && c.green() > 40 &&
           c.green() < 215;
}
// The source's own colour, #D04040, is (208, 64, 64) and passes. A colour that passes grey() can't
// pass here, because its red and green are less than 12 apart.
bool reddish(QColor c) {
    return c.red() > 150 && c.green() < 110;
}
// Halves the size of the image and not of the widget, so it hits the middle at any pixel ratio.
// The scene keeps its web page in a corner, away from this point.
QColor middle(QWidget* view) {
    QImage shot = view->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

} // namespace

// All tests share one Studio, built in initTestCase, so each sets the filters it needs and closes
// its sheet or leaves studio mode at the end. `root_` is declared before `studio_` and therefore
// outlives it, along with the page the browser source loads.
class PreviewFiltersGLIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<Studio> studio_;
    SourceDescriptor red_{Uuid::random(), "Red", SourceKind::color, std::string("#D04040FF")};
    SourceDescriptor page_{Uuid::random(), "Overlay", SourceKind::browser};
    StudioScene main_{Uuid::random(), "Main", {}, false, {}};

    AppModel& m() { return studio_->model(); }
    // In these tests -1 takes the colour out completely and 0 leaves it as it is.
    FilterSpec saturation(double value) {
        FilterSpec f(FilterKind::colorCorrection);
        f.params["saturation"] = value;
        return f;
    }
    filters::FiltersSheet* openSheet() {
        m().setFiltersSourceID(red_.id);
        filters::FiltersSheet* s = nullptr;
        // QTRY_VERIFY leaves the enclosing function with a plain return when it fails, which does
        // not compile in a function that returns a pointer. The lambda returning void gives it a
        // place to return from.
        [&] {
            QTRY_VERIFY(
                (s = qobject_cast<filters::FiltersSheet*>(studio_->mainView().sheet("videoFilters"))) &&
                s->isVisible());
        }();
        return s;
    }

private slots:
    void initTestCase() {
        testing::writeFile(root_ / "page.html",
                           R"html(<!doctype html><html><body style="background: transparent">
<p style="position: fixed; left: 2%; top: 2%; font: 48px sans-serif; color: white">Divezuz</p>
</body></html>)html");
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        // OpenGL ES even on a software rasteriser: the path a graphics card takes.
        options.launch.renderer = RendererPreference::gpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        studio_->previewHub().setAppActive(true);
        studio_->mainWindow().resize(1400, 900);
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        // Asked only after the Studio has started, since the choice of renderer is made by then. A
        // skip in initTestCase skips every test of the class.
        if (!rendererChoice().gpu) QSKIP("no OpenGL ES device here");

        page_.browser = BrowserSettings("file://" + (root_ / "page.html").string(), 1280, 720, 30);
        // The red source fills the whole scene, and the page covers only a corner on top of it, so
        // the page is drawn in each frame without changing the middle.
        main_.items = {SceneItem(Uuid::random(), red_.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1)),
                       SceneItem(Uuid::random(), page_.id, boxAt(0, 0, 0.3, 0.3), boxAt(0, 0, 0.3, 0.3))};
        SceneCollection c;
        c.sources = {red_, page_};
        c.scenes = {main_};
        c.activeSceneID = main_.id;
        m().setCollectionUnrecorded(c);
        auto page = std::dynamic_pointer_cast<BrowserSource>(m().engine().videoSource(page_.id));
        QVERIFY2(page, "the studio's factory makes web pages");
        // The first picture of the page proves that the browser engine is running beside the
        // renderer before a test looks at a preview. Starting the engine can be slow, hence the
        // full minute.
        QTRY_VERIFY_WITH_TIMEOUT(page->image({}).has_value(), 60000);
    }

    void cleanupTestCase() { studio_.reset(); }

    void theSheetShowsTheFilteredSourceFromItsFirstFrame() {
        filters::FiltersSheet* s = openSheet();
        QTRY_VERIFY_WITH_TIMEOUT(s->preview()->paintedFrames() > 0, 60000);
        // The unfiltered red has to be seen first; only then does grey after the update show that
        // the filter reached a preview that was already open.
        QTRY_VERIFY_WITH_TIMEOUT(reddish(middle(s->preview())), 10000);
        m().updateSourceFilters(red_.id, {saturation(-1)}, "Add Colour Correction");
        QColor shown;
        // The colour is assigned inside the condition, so a failure reports the last one that was
        // looked at.
        QTRY_VERIFY2_WITH_TIMEOUT(grey(shown = middle(s->preview())), qPrintable(shown.name()), 10000);
        apptest::saveScreenshot(*s, QStringLiteral("video-filters-saturation-gl"));
        s->reject();
        QTRY_VERIFY(!m().filtersSourceID());

        s = openSheet();
        window::PreviewView* preview = s->preview();
        QVERIFY(QTest::qWaitFor([&] { return preview->paintedFrames() > 0; }, 60000));
        // A single look without retries, unlike the checks above: a retry would forgive a first
        // frame that was still unfiltered and turned grey a moment later.
        QVERIFY2(grey(shown = middle(preview)), qPrintable(QStringLiteral("first frame ") + shown.name()));
        s->reject();
        QTRY_VERIFY(!m().filtersSourceID());
        QVERIFY2(gpuContextProblem().empty(), gpuContextProblem().c_str());
    }

    void thePreviewPaneDrawsTheSceneAsProgramDoes() {
        // Sets the filter itself, so this test does not rely on what the one before it left on the
        // source.
        m().updateSourceFilters(red_.id, {saturation(-1)}, "Add Colour Correction");
        m().setStudioMode(true);
        m().selectScene(main_.id);
        window::StageView* stage = studio_->mainView().stageView();
        auto pane = [&](window::StudioRole role) {
            return qobject_cast<studio::StudioPane*>(stage->studioPane(role))->preview();
        };
        window::PreviewView* preview = pane(window::StudioRole::preview);
        window::PreviewView* program = pane(window::StudioRole::program);
        QTRY_VERIFY_WITH_TIMEOUT(grey(middle(program)), 10000);
        QColor left;
        QTRY_VERIFY2_WITH_TIMEOUT(grey(left = middle(preview)), qPrintable(left.name()), 10000);
        const QColor right = middle(program);
        // The panes are drawn separately, so each channel may differ by up to 4 steps: 120 beside
        // 124 passes and 120 beside 125 does not.
        QVERIFY2(std::abs(left.red() - right.red()) <= 4 && std::abs(left.green() - right.green()) <= 4 &&
                     std::abs(left.blue() - right.blue()) <= 4,
                 qPrintable(left.name() + QStringLiteral(" beside ") + right.name()));
        QTest::qWait(200);
        apptest::saveScreenshot(studio_->mainWindow(), QStringLiteral("studio-mode-filtered-gl"));

        // The colour back: once the program shows it, the preview's next frames do too.
        m().updateSourceFilters(red_.id, {saturation(0)}, "Change Colour Correction");
        QTRY_VERIFY_WITH_TIMEOUT(reddish(middle(program)), 10000);
        // A preview frame begun before the change may still be on its way. Waiting for two more,
        // for example until 42 when the count stands at 40, leaves that one behind, so the colour
        // can then be checked without retries.
        const std::uint64_t painted = preview->paintedFrames();
        QVERIFY(QTest::qWaitFor([&] { return preview->paintedFrames() >= painted + 2; }, 10000));
        QVERIFY2(reddish(middle(preview)), qPrintable(middle(preview).name()));
        m().setStudioMode(false);
        QVERIFY2(gpuContextProblem().empty(), gpuContextProblem().c_str());
    }
};

DIVEZUZ_APP_SUITE(PreviewFiltersGLIntegration);
#include "PreviewFiltersGLIntegration.moc"
