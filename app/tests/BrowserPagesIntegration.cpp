// The studio shows web pages: its capture factory has page views on, so a browser source in the
// program scene renders through WebKitGTK on the studio's own main thread and reaches the stage.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/TempDir.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::shell;

class BrowserPagesIntegration : public QObject {
    Q_OBJECT

private slots:
    void aPageReachesTheStage() {
        testing::TempDir root;
        testing::writeFile(root / "page.html", R"html(<!doctype html><html><body>
<div style="position: fixed; left: 0; top: 0; right: 0; bottom: 0; background: rgb(230, 40, 140)"></div>
<p style="position: fixed; left: 40%; top: 40%; font: 96px sans-serif; color: white">Divezuz</p>
</body></html>)html");
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        auto studio = std::make_unique<Studio>(std::move(options));
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));

        SceneCollection collection = studio->model().collection();
        SourceDescriptor page(Uuid::random(), "Overlay", SourceKind::browser);
        page.browser = BrowserSettings("file://" + (root / "page.html").string(), 1920, 1080, 30);
        collection.sources.push_back(page);
        const StudioScene* active = collection.activeScene();
        QVERIFY(active);
        for (auto& scene : collection.scenes)
            if (scene.id == active->id)
                scene.items = {SceneItem(Uuid::random(), page.id, ItemLayout::full(), ItemLayout::full())};
        studio->model().setCollection(collection);

        auto source = std::dynamic_pointer_cast<BrowserSource>(studio->model().engine().videoSource(page.id));
        QVERIFY2(source, "the studio's factory makes web pages");
        QTRY_VERIFY_WITH_TIMEOUT(source->image({}).has_value(), 60000);
        QVERIFY(!source->store()->stats().lastError);

        window::PreviewView* stage = studio->mainView().stage();
        const auto painted = stage->paintedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(stage->paintedFrames() > painted + 5, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QColor c = stage->grab().toImage().pixelColor(stage->width() / 8, stage->height() / 8);
                return std::abs(c.red() - 230) < 12 && std::abs(c.green() - 40) < 12 &&
                       std::abs(c.blue() - 140) < 12;
            }(),
            10000);
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("browser-page-on-stage"));
    }
};

DIVEZUZ_APP_SUITE(BrowserPagesIntegration);
#include "BrowserPagesIntegration.moc"
