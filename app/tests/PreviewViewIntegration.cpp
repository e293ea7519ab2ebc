// Preview views on Xvfb against the real hub and a recording compositor: what they tell the hub about
// visibility and size, and what they paint of BGRA and NV12 frames on both paths (the OpenGL one is
// forced here; on this machine's software renderer the program itself would take the CPU path).
#include "AppTestSupport.h"

#include "app/preview/PreviewHub.h"
#include "app/window/PreviewView.h"
#include "platform/image/ImageRenderer.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <vector>

using namespace divezuz;
using namespace divezuz::preview;
using namespace divezuz::window;

namespace {

class RecordingCompositor final : public PreviewCompositor {
public:
    std::map<CanvasID, int> demand;
    std::map<RenderTarget, TargetDemand> targets;

    std::optional<int> canvasRate(CanvasID) const override { return 24; }
    void setPreviewDemand(CanvasID canvas, int fps) override { demand[canvas] = fps; }
    void setTargets(const std::map<RenderTarget, TargetDemand>& t) override { targets = t; }
};

/// Four vertical bars: red, green, blue, white.
const std::vector<QColor> bars{QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 50, 210),
                               QColor(235, 235, 235)};

std::vector<std::uint8_t> barsRGBA(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor& c = bars[static_cast<std::size_t>(x * 4 / width)];
            std::uint8_t* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(c.red());
            p[1] = static_cast<std::uint8_t>(c.green());
            p[2] = static_cast<std::uint8_t>(c.blue());
            p[3] = 255;
        }
    }
    return rgba;
}

PixelBufferRef barsFrame(PixelFormat format, int width, int height) {
    auto buffer = std::make_shared<PixelBuffer>(width, height, format);
    std::vector<std::uint8_t> rgba = barsRGBA(width, height);
    if (format == PixelFormat::nv12VideoRange) {
        image_detail::packNV12(rgba.data(), static_cast<std::size_t>(width * 4), *buffer);
        return buffer;
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress(0) + static_cast<std::size_t>(y) * buffer->bytesPerRow(0);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            row[x * 4 + 0] = p[2];
            row[x * 4 + 1] = p[1];
            row[x * 4 + 2] = p[0];
            row[x * 4 + 3] = p[3];
        }
    }
    return buffer;
}

/// The bar colours across the middle of a grab of the view's window region.
std::vector<QColor> sampledBars(PreviewView& view) {
    QImage shot = view.window()->grab(QRect(view.mapTo(view.window(), QPoint(0, 0)), view.size())).toImage();
    std::vector<QColor> out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(shot.pixelColor(shot.width() * (2 * i + 1) / 8, shot.height() / 2));
    }
    return out;
}

struct Window {
    QWidget top;
    QVBoxLayout* column = new QVBoxLayout(&top);
    QWidget* holder = new QWidget(&top);

    Window() {
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(holder);
        new QVBoxLayout(holder);
        holder->layout()->setContentsMargins(0, 0, 0, 0);
        top.resize(400, 300);
    }
    void add(QWidget* view) { holder->layout()->addWidget(view); }
};

} // namespace

class PreviewViewIntegration : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { PreviewView::setRenderPathOverride(std::nullopt); }

    void visibilityAndSize() {
        RecordingCompositor compositor;
        auto hub = std::make_shared<preview::PreviewHub>(compositor, 6);
        RenderTarget target = RenderTarget::preview(CanvasID::landscape);
        Window window;
        auto* view = new PreviewView(hub, PreviewFeed::target(target));
        // Outside a window nothing is visible, so nothing is demanded.
        QVERIFY(compositor.targets.empty());
        window.add(view);
        window.top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        QTRY_COMPARE(compositor.targets.size(), std::size_t(1));
        QCOMPARE(compositor.targets[target].fps, 24);
        // 400 × 300 points at scale 1: 400 pixels, snapped up to 480.
        QCOMPARE(compositor.targets[target].longSide, 480);

        // A hidden ancestor hides the preview; showing it again brings it back.
        window.holder->hide();
        QTRY_VERIFY(compositor.targets.empty());
        window.holder->show();
        QTRY_COMPARE(compositor.targets.size(), std::size_t(1));

        // The same feed again keeps the picture; another one drops it at once.
        hub->deliverTargetFrame(target, barsFrame(PixelFormat::bgra, 64, 36), MediaTime::make(1, 30));
        QTRY_VERIFY(view->paintedFrames() > 0);
        view->setFeed(PreviewFeed::target(target));
        // A grab paints at once; checked again after the hub's queue and the posted events have run.
        QVERIFY(apptest::near(sampledBars(*view)[0], bars[0], 8));
        hub->drain();
        QCoreApplication::processEvents();
        QVERIFY(apptest::near(sampledBars(*view)[0], bars[0], 8));
        view->setFeed(PreviewFeed::canvas(CanvasID::landscape));
        QTRY_VERIFY(apptest::near(sampledBars(*view)[0], Qt::black, 0));
        QTRY_COMPARE(compositor.demand[CanvasID::landscape], 24);
        QVERIFY(compositor.targets.empty());
        // A canvas feed never reports a size: the canvas renders at its own.
        view->resize(900, 600);
        QCOMPARE(hub->lastDemand().canvas[0], 24);

        // Going away removes the subscription, so the compositor stops rendering for it.
        delete view;
        QCOMPARE(compositor.demand[CanvasID::landscape], 0);
    }

    void paintsFramesOnBothPaths_data() {
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<int>("format");
        QTest::newRow("cpu, bgra") << false << int(PixelFormat::bgra);
        QTest::newRow("cpu, nv12") << false << int(PixelFormat::nv12VideoRange);
        QTest::newRow("gpu, bgra") << true << int(PixelFormat::bgra);
        QTest::newRow("gpu, nv12") << true << int(PixelFormat::nv12VideoRange);
    }

    void paintsFramesOnBothPaths() {
        QFETCH(bool, gpu);
        QFETCH(int, format);
        PreviewView::setRenderPathOverride(gpu ? PreviewRenderPath::gpu : PreviewRenderPath::cpu);
        RecordingCompositor compositor;
        auto hub = std::make_shared<preview::PreviewHub>(compositor, 6);
        Window window;
        // 16:9 in a 400 × 300 window: bars 400 × 225 between black bands.
        auto* view = new PreviewView(hub, PreviewFeed::canvas(CanvasID::landscape));
        window.add(view);
        window.top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window.top));
        QTRY_VERIFY(view->reportedVisible());
        for (int i = 0; i < 3; ++i) {
            hub->deliverCanvasFrame(CanvasID::landscape, barsFrame(PixelFormat(format), 640, 360),
                                    MediaTime::make(i, 24), i);
            QTRY_VERIFY_WITH_TIMEOUT(view->paintedFrames() > std::uint64_t(i), 5000);
        }
        if (gpu && view->renderPath() != PreviewRenderPath::gpu) {
            QSKIP("no OpenGL 3 context on this display: the view fell back to the CPU path");
        }
        std::vector<QColor> seen = sampledBars(*view);
        // NV12 halves the colour resolution and rounds through video range: a few steps off.
        int tolerance = PixelFormat(format) == PixelFormat::bgra ? 3 : 10;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            QVERIFY2(apptest::near(seen[i], bars[i], tolerance),
                     qPrintable(
                         QStringLiteral("bar %1 is %2, not %3").arg(i).arg(seen[i].name(), bars[i].name())));
        }
        QImage shot = window.top.grab().toImage();
        QVERIFY(apptest::near(shot.pixelColor(200, 10), Qt::black, 0));
        apptest::saveScreenshot(window.top,
                                QStringLiteral("preview-%1-%2")
                                    .arg(gpu ? "gpu" : "cpu")
                                    .arg(PixelFormat(format) == PixelFormat::bgra ? "bgra" : "nv12"));
    }
};

DIVEZUZ_APP_SUITE(PreviewViewIntegration);
#include "PreviewViewIntegration.moc"
