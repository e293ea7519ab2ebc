// Both filter sheets under the direction this process started with, in both appearances, each with a
// few filters so that rows, editor and preview all show. FilterDirectionsIntegration runs it once per
// direction in a child.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/model/ToneSettings.h"
#include "app/filters/AudioFiltersSheet.h"
#include "app/filters/FiltersSheet.h"
#include "app/kit/Appearance.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/TempDir.h"

#include <QImage>
#include <QTest>

using namespace divezuz;
using divezuz::testing::boxAt;

class FilterGallery : public QObject {
    Q_OBJECT
private slots:
    void bothAppearances() {
        testing::TempDir root;
        // The sheets are what is shown; the canvases behind them only have to be cheap, from the
        // first frame on.
        Settings small;
        apptest::makeCanvasesSmall(small);
        std::filesystem::create_directories(root / "data");
        testing::writeFile(root / "data" / "settings.json", *encodeSettingsFile(small));
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.dataFolder = root / "data";
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        window::PreviewView::setRenderPathOverride(window::PreviewRenderPath::cpu);

        SourceDescriptor voice(Uuid::random(), "Voice", SourceKind::tone);
        voice.tone = ToneSettings{440, 0};
        voice.audioFilters =
            std::vector<AudioFilterSpec>{AudioFilterSpec(Uuid::random(), AudioFilterKind::noiseGate),
                                         AudioFilterSpec(Uuid::random(), AudioFilterKind::compressor),
                                         AudioFilterSpec(Uuid::random(), AudioFilterKind::eq3)};
        voice.audioFilters->at(2).enabled = false;
        // Bars of canvas size rather than the test pattern's 1920×1080: the CPU renderer keys every
        // pixel of the source, so the pattern cost seconds before the preview's first frame.
        const std::filesystem::path picture = root / "bars.png";
        QImage barsImage(320, 180, QImage::Format_RGB32);
        const QColor colours[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
        for (int x = 0; x < barsImage.width(); ++x)
            for (int y = 0; y < barsImage.height(); ++y)
                barsImage.setPixelColor(x, y, colours[x * 7 / barsImage.width()]);
        QVERIFY(barsImage.save(QString::fromStdString(picture.string())));
        SourceDescriptor bars(Uuid::random(), "Bars", SourceKind::image, std::nullopt, picture.string());
        bars.filters =
            std::vector<FilterSpec>{FilterSpec(FilterKind::chromaKey), FilterSpec(FilterKind::blur)};
        bars.filters->at(1).enabled = false;
        StudioScene scene{Uuid::random(), "Main", {}, false, {}};
        scene.items = {SceneItem(Uuid::random(), bars.id, boxAt(0, 0, 1, 1), boxAt(0, 0, 1, 1))};
        SceneCollection collection;
        collection.sources = {voice, bars};
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        studio.model().setCollectionUnrecorded(collection);

        const QString direction = QString::fromLatin1(toString(kit::Theme::direction().id).data());
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            const QString prefix = QStringLiteral("gallery-%1-%2-").arg(direction, dark ? "dark" : "light");

            studio.model().setAudioFiltersSourceID(voice.id);
            QDialog* audio = nullptr;
            QTRY_VERIFY((audio = studio.mainView().sheet("audioFilters")) && audio->isVisible());
            QTest::qWait(600);
            apptest::saveScreenshot(*audio, prefix + QStringLiteral("audio-filters"));
            audio->reject();
            QTRY_VERIFY(!studio.model().audioFiltersSourceID());

            studio.model().setFiltersSourceID(bars.id);
            QDialog* video = nullptr;
            QTRY_VERIFY((video = studio.mainView().sheet("videoFilters")) && video->isVisible());
            auto* sheet = qobject_cast<filters::FiltersSheet*>(video);
            // The first frames wait for the filter kernels to compile, which takes long on two cores.
            QTRY_VERIFY_WITH_TIMEOUT(sheet->preview()->paintedFrames() > 1, 60000);
            QTest::qWait(300);
            apptest::saveScreenshot(*video, prefix + QStringLiteral("video-filters"));
            video->reject();
            QTRY_VERIFY(!studio.model().filtersSourceID());
        }
        window::PreviewView::setRenderPathOverride(std::nullopt);
    }
};

DIVEZUZ_APP_SUITE(FilterGallery);
#include "FilterGallery.moc"
