// The previews against the program with a web page in the collection, on the GPU path (llvmpipe
// here): the filters sheet's own preview and the studio-mode Preview pane both show a source's filter
// as the program does, and no rendering thread went without its graphics context.
#include "AppTestSupport.h"

#include "app/filters/FiltersSheet.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/Studio.h"
#include "app/studio/StudioPane.h"
#include "app/window/MainView.h"
#include "app/window/PreviewView.h"
#include "app/window/StageView.h"
#include "platform/image/GpuDevice.h"
#include "tests/support/TempDir.h"

#include <QTest>

using namespace divezuz;
using divezuz::testing::boxAt;

namespace {

/// A grey the saturation filter makes of the red: its channels within a few steps of each other.
bool grey(const QColor& c) {
    return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 && c.red() > 40;
}

QColor middle(QWidget* view) {
    const QImage shot = view->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

} // namespace

class FilteredPreviewIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<shell::Studio> studio_;
    AppModel& m() { return studio_->model(); }

private slots:
    void previewsShowTheFilterAsTheProgramDoes() {
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        options.renderer = ImageContext::Renderer::automatic;
        studio_ = std::make_unique<shell::Studio>(std::move(options));
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        studio_->mainWindow().resize(1400, 900);
        window::PreviewView::setRenderPathOverride(window::PreviewRenderPath::cpu);

        const std::filesystem::path page = root_ / "page.html";
        testing::writeFile(page, "<html><body style='background:#2050a0'>page</body></html>");
        SourceDescriptor red(Uuid::random(), "Red", SourceKind::color, std::string("#D02020FF"));
        FilterSpec greyed(FilterKind::colorCorrection);
        greyed.params["saturation"] = -1;
        red.filters = std::vector<FilterSpec>{greyed};
        SourceDescriptor web(Uuid::random(), "Page", SourceKind::browser);
        web.browser = BrowserSettings("file://" + page.string(), 320, 180, 30);
        StudioScene scene{Uuid::random(), "Main", {}, false, {}};
        scene.items = {
            SceneItem(Uuid::random(), red.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1)),
            SceneItem(Uuid::random(), web.id, boxAt(0.9, 0.9, 0.1, 0.1), boxAt(0.9, 0.9, 0.1, 0.1))};
        SceneCollection collection;
        collection.sources = {red, web};
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        m().setCollectionUnrecorded(collection);

        // The program's own picture first: grey.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                auto shot = m().engine().compositor().snapshot(CanvasID::landscape);
                if (!shot) return false;
                const std::uint8_t* p = shot->pixel(shot->width / 2, shot->height / 2);
                return grey(QColor(p[0], p[1], p[2]));
            }(),
            60000);

        m().setFiltersSourceID(red.id);
        filters::FiltersSheet* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (sheet = qobject_cast<filters::FiltersSheet*>(studio_->mainView().sheet("videoFilters"))) &&
                sheet->isVisible(),
            20000);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->preview()->paintedFrames() > 2, 60000);
        QColor seen;
        QTRY_VERIFY2_WITH_TIMEOUT(grey(seen = middle(sheet->previewArea())), qPrintable(seen.name()), 20000);
        QTest::qWait(150);
        apptest::saveScreenshot(*sheet, QStringLiteral("filtered-preview-sheet"));
        sheet->reject();
        QTRY_VERIFY(!m().filtersSourceID());

        m().setStudioMode(true);
        auto* pane = qobject_cast<studio::StudioPane*>(
            studio_->mainView().stageView()->studioPane(window::StudioRole::preview));
        QVERIFY(pane);
        QTRY_VERIFY_WITH_TIMEOUT(pane->preview()->paintedFrames() > 2, 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(grey(seen = middle(pane->preview())), qPrintable(seen.name()), 20000);
        QTest::qWait(300);
        apptest::saveScreenshot(studio_->mainWindow(), QStringLiteral("filtered-preview-studio-mode"));
        QCOMPARE(QString::fromStdString(gpuContextProblem()), QString());

        window::PreviewView::setRenderPathOverride(std::nullopt);
        studio_.reset();
    }
};

DIVEZUZ_APP_SUITE(FilteredPreviewIntegration);
#include "FilteredPreviewIntegration.moc"
