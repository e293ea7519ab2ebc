// The preview hub against a recording compositor: demand from visibility, activity, cap and size;
// long-side rounding; and how many frames reach a view per second.
#include "AppTestSupport.h"

#include "app/preview/PreviewHub.h"

#include <QTest>

#include <algorithm>
#include <future>
#include <limits>
#include <vector>

using namespace divezuz;
using namespace divezuz::preview;

namespace {

// Keeps the latest value the hub sent for each canvas and target, so a test reads the state the
// compositor is left in and not the sequence of calls that led there.
class RecordingHubCompositor final : public PreviewCompositor {
public:
    // Tests change this before they build the hub. A canvas whose entry is erased reports no rate
    // at all, which is different from a rate of 0.
    std::map<CanvasID, int> rates{{CanvasID::landscape, 60}, {CanvasID::vertical, 60}};
    std::map<CanvasID, int> demand;
    std::map<RenderTarget, TargetDemand> targets;
    // Counts demand calls only; setTargets leaves it alone. Tests compare two readings of it to
    // tell whether the hub recomputed.
    int calls = 0;

    std::optional<int> canvasRate(CanvasID canvas) const override {
        auto it = rates.find(canvas);
        return it == rates.end() ? std::nullopt : std::optional<int>(it->second);
    }
    void setPreviewDemand(CanvasID canvas, int fps) override {
        demand[canvas] = fps;
        ++calls;
    }
    // The map is replaced and not merged, so a target the hub no longer asks for disappears here
    // too.
    void setTargets(const std::map<RenderTarget, TargetDemand>& t) override { targets = t; }
};

// The pixels are never filled in: these tests look at counts, times and lifetimes, not at the
// picture.
PixelBufferRef frameBuffer() {
    return std::make_shared<PixelBuffer>(16, 16, PixelFormat::bgra);
}

/// Feeds one second of canvas frames at `renderFPS` and counts what reaches an always-ready sink.
int deliveredPerSecond(preview::PreviewHub& hub, PreviewSink& sink, CanvasID canvas, int renderFPS) {
    // The sink's counter runs over its whole life, so the result is the difference from this
    // reading.
    std::uint64_t before = sink.acceptedCount();
    // Frame times are i / renderFPS. At 24 fps they run from 0 to 23/24 s, so the frame at exactly
    // one second belongs to the next round.
    for (int i = 0; i < renderFPS; ++i) {
        hub.deliverCanvasFrame(canvas, frameBuffer(), MediaTime::make(i, renderFPS), i);
        // The drain must come before markPainted: the frame travels through the hub's queue, and
        // marking the sink painted before the frame arrives would leave it busy and make it refuse
        // the next one.
        hub.drain();
        sink.markPainted();
    }
    return static_cast<int>(sink.acceptedCount() - before);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test that needs a hub builds its own, with the compositor declared first so
// that it outlives the hub.
class PreviewHubTest : public QObject {
    Q_OBJECT
private slots:
    void nothingShownNothingDemanded() {
        RecordingHubCompositor compositor;
        preview::PreviewHub hub(compositor, 6);
        hub.recomputePreviewDemand();
        QCOMPARE(compositor.demand[CanvasID::landscape], 0);
        QCOMPARE(compositor.demand[CanvasID::vertical], 0);
        QVERIFY(compositor.targets.empty());

        // Invisible, or whose view is gone: nothing either.
        auto sink = std::make_shared<PreviewSink>();
        // Subscribing alone demands nothing; the view counts once it is reported visible. Here the
        // last argument is false and the demand becomes 24; views subscribed with true get 30.
        auto id = hub.subscribe(sink, PreviewFeed::canvas(CanvasID::landscape), false);
        QCOMPARE(compositor.demand[CanvasID::landscape], 0);
        QVERIFY(!hub.anyPreviewVisible());
        hub.setPreviewVisible(id, true);
        QCOMPARE(compositor.demand[CanvasID::landscape], 24);
        QVERIFY(hub.anyPreviewVisible());
        // This was the test's only strong reference, so demand can fall to 0 only if the hub does
        // not keep the sink alive. Nothing tells the hub that the pointer is gone, hence the
        // explicit recompute after it.
        sink.reset();
        hub.recomputePreviewDemand();
        QCOMPARE(compositor.demand[CanvasID::landscape], 0);
        QVERIFY(!hub.anyPreviewVisible());
    }

    // The two maxima come from different views: the first brings 30 fps and 640, the second 24 fps
    // and 1280, and the shared target must get 30 and 1280. Both sides are already multiples of
    // 160, so rounding plays no part.
    void targetsTakeTheLargestRateAndSide() {
        RecordingHubCompositor compositor;
        preview::PreviewHub hub(compositor, 6);
        auto a = std::make_shared<PreviewSink>();
        auto b = std::make_shared<PreviewSink>();
        RenderTarget target = RenderTarget::preview(CanvasID::landscape);
        auto ida = hub.subscribe(a, PreviewFeed::target(target), true);
        auto idb = hub.subscribe(b, PreviewFeed::target(target), false);
        hub.setPreviewLongSide(ida, 640);
        hub.setPreviewLongSide(idb, 1280);
        hub.setPreviewVisible(ida, true);
        hub.setPreviewVisible(idb, true);
        QCOMPARE(compositor.targets.size(), std::size_t(1));
        QCOMPARE(compositor.targets[target].fps, 30);
        QCOMPARE(compositor.targets[target].longSide, 1280);
    }

    // With no stored setting the background rate is 6, so demand goes from 24 to 6 when the app
    // becomes inactive.
    void activityAndCap() {
        RecordingHubCompositor compositor;
        preview::PreviewHub hub(compositor, backgroundPreviewFPS(std::nullopt));
        auto sink = std::make_shared<PreviewSink>();
        auto id = hub.subscribe(sink, PreviewFeed::canvas(CanvasID::vertical), false);
        hub.setPreviewVisible(id, true);
        QCOMPARE(compositor.demand[CanvasID::vertical], 24);
        hub.setAppActive(false);
        QCOMPARE(compositor.demand[CanvasID::vertical], 6);
        // Activity is restored before the cap is set, so that the 15 read next comes from the cap
        // and not from the background rate.
        hub.setAppActive(true);
        hub.setPreviewFPS(15);
        QCOMPARE(compositor.demand[CanvasID::vertical], 15);
        // A cap of 0 is raised to 1, so the stored cap cannot switch previews off.
        hub.setPreviewFPS(0);
        QCOMPARE(hub.previewFPS(), 1);
    }

    // The "present" column separates a missing setting from a stored 0, though both end at the
    // default of 6. Values below 1 fall back to 6, 12 passes unchanged and 100 is limited to 60.
    void backgroundRate_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("fps");
        QTest::newRow("absent") << qint64(0) << false << 6;
        QTest::newRow("-1") << qint64(-1) << true << 6;
        QTest::newRow("0") << qint64(0) << true << 6;
        QTest::newRow("12") << qint64(12) << true << 12;
        QTest::newRow("100") << qint64(100) << true << 60;
    }

    void backgroundRate() {
        QFETCH(qint64, stored);
        QFETCH(bool, present);
        QFETCH(int, fps);
        QCOMPARE(backgroundPreviewFPS(present ? std::optional<std::int64_t>(stored) : std::nullopt), fps);
    }

    // Sides go up to the next multiple of 160, within 160 to 1920: 161 becomes 320 and 959 becomes
    // 960, while 0 and -40 take the minimum and 5000 the maximum.
    void longSides_data() {
        QTest::addColumn<qint64>("pixels");
        QTest::addColumn<int>("rounded");
        QTest::newRow("0") << qint64(0) << 160;
        QTest::newRow("1") << qint64(1) << 160;
        QTest::newRow("160") << qint64(160) << 160;
        QTest::newRow("161") << qint64(161) << 320;
        QTest::newRow("959") << qint64(959) << 960;
        QTest::newRow("1900") << qint64(1900) << 1920;
        QTest::newRow("5000") << qint64(5000) << 1920;
        QTest::newRow("negative") << qint64(-40) << 160;
        QTest::newRow("INT_MAX") << qint64(std::numeric_limits<int>::max()) << 1920;
        // Rounding up by adding 159 before limiting the value would overflow here, so the limit
        // has to be applied first.
        QTest::newRow("INT64_MAX") << std::numeric_limits<qint64>::max() << 1920;
    }

    void longSides() {
        QFETCH(qint64, pixels);
        QFETCH(int, rounded);
        QCOMPARE(roundedLongSide(pixels), rounded);
    }

    void sameRoundedSideRecomputesNothing() {
        RecordingHubCompositor compositor;
        preview::PreviewHub hub(compositor, 6);
        auto sink = std::make_shared<PreviewSink>();
        auto id = hub.subscribe(sink, PreviewFeed::canvas(CanvasID::landscape), false);
        hub.setPreviewLongSide(id, 1000);
        // Read after the first size was set, so the calls made by subscribing and by that change
        // are not counted.
        int calls = compositor.calls;
        hub.setPreviewLongSide(id, 1100); // still 1120
        QCOMPARE(compositor.calls, calls);
        hub.setPreviewVisible(id, false); // visibility always recomputes
        QVERIFY(compositor.calls > calls);
    }

    // The expected count is the lowest of the rendered rate, the cap and the view's own 24.
    void deliveredRates_data() {
        QTest::addColumn<int>("canvasFPS");
        QTest::addColumn<int>("renderFPS");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("delivered");
        // Encoding: the canvas renders at its configured rate, the view gets its demand.
        QTest::newRow("encoding at 60, demand 24") << 60 << 60 << 60 << 24;
        QTest::newRow("encoding at 60, cap 15") << 60 << 60 << 15 << 15;
        // Going from 30 to 24 means passing four frames of five. Thinning by whole steps could
        // only give 30 or 15, so this row needs the hub to work from frame times or an equivalent
        // running count.
        QTest::newRow("encoding at 30, demand 24") << 30 << 30 << 60 << 24;
        // Preview only: the compositor already renders at the demanded rate; nothing is thinned twice.
        QTest::newRow("preview only, 24 rendered") << 60 << 24 << 30 << 24;
        QTest::newRow("canvas at 24") << 24 << 24 << 60 << 24;
    }

    void deliveredRates() {
        QFETCH(int, canvasFPS);
        QFETCH(int, renderFPS);
        QFETCH(int, cap);
        QFETCH(int, delivered);
        RecordingHubCompositor compositor;
        // Set before the hub is built, so that no demand is computed from the default of 60.
        compositor.rates[CanvasID::landscape] = canvasFPS;
        preview::PreviewHub hub(compositor, 6);
        hub.setPreviewFPS(cap);
        auto sink = std::make_shared<PreviewSink>();
        auto id = hub.subscribe(sink, PreviewFeed::canvas(CanvasID::landscape), false);
        hub.setPreviewVisible(id, true);
        QCOMPARE(deliveredPerSecond(hub, *sink, CanvasID::landscape, renderFPS), delivered);
    }

    // With no configured rate, 60 frames come in and the view subscribed with true still gets its
    // 30, as it would on a canvas at 60.
    void unconfiguredCanvasCountsAsSixty() {
        RecordingHubCompositor compositor;
        compositor.rates.clear();
        preview::PreviewHub hub(compositor, 6);
        auto sink = std::make_shared<PreviewSink>();
        auto id = hub.subscribe(sink, PreviewFeed::canvas(CanvasID::landscape), true);
        hub.setPreviewVisible(id, true);
        QCOMPARE(deliveredPerSecond(hub, *sink, CanvasID::landscape, 60), 30);
    }

    void aBusyViewDropsFrames() {
        RecordingHubCompositor compositor;
        preview::PreviewHub hub(compositor, 6);
        auto sink = std::make_shared<PreviewSink>();
        auto other = std::make_shared<PreviewSink>();
        RenderTarget target = RenderTarget::multiview(CanvasID::landscape);
        // Both feeds belong to the landscape canvas but name different targets, so a frame for the
        // multiview must not leak into the preview target.
        hub.setPreviewVisible(hub.subscribe(sink, PreviewFeed::target(target), false), true);
        hub.setPreviewVisible(
            hub.subscribe(other, PreviewFeed::target(RenderTarget::preview(CanvasID::landscape)), false),
            true);
        for (int i = 0; i < 5; ++i) {
            hub.deliverTargetFrame(target, frameBuffer(), MediaTime::make(i, 30));
        }
        hub.drain();
        // Never painted: the first frame stays, the rest are lost, and the other feed got nothing.
        QCOMPARE(sink->acceptedCount(), std::uint64_t(1));
        QCOMPARE(other->acceptedCount(), std::uint64_t(0));
        // Flushing drops the held frame and makes the sink ready again without a paint.
        sink->flush();
        QVERIFY(sink->isReadyForMoreData());
        QVERIFY(!sink->latest());
    }

    void aViewThatFallsBehindIsHandedTheNewestFrame() {
        RecordingHubCompositor compositor;
        preview::PreviewHub hub(compositor, 6);
        // The view's first frame takes as long as the test wants; it paints each frame at once.
        std::promise<void> release;
        // The callback waits on this for each frame it is given. Once the promise is fulfilled,
        // later waits return at once.
        std::shared_future<void> released = release.get_future().share();
        std::vector<double> shown;
        // The callback needs the sink, which does not exist until the callback has been passed to
        // its constructor. The pointer is set before the sink is subscribed, so no frame can meet
        // it null.
        PreviewSink* self = nullptr;
        auto sink = std::make_shared<PreviewSink>([&](const PreviewFrame& frame) {
            released.wait();
            // Written by the callback while the test thread goes on delivering, so the test reads
            // it only after the drain.
            shown.push_back(frame.time.seconds());
            self->markPainted();
        });
        self = sink.get();
        RenderTarget target = RenderTarget::multiview(CanvasID::landscape);
        hub.setPreviewVisible(hub.subscribe(sink, PreviewFeed::target(target), false), true);

        // Weak pointers count the buffers that are still alive without keeping them alive. The
        // loop's own reference ends with each pass, so what remains is held by the hub or the
        // sink.
        std::vector<std::weak_ptr<PixelBuffer>> frames;
        for (int i = 0; i < 300; ++i) {
            PixelBufferRef buffer = frameBuffer();
            frames.push_back(buffer);
            hub.deliverTargetFrame(target, buffer, MediaTime::make(i, 30));
        }
        auto held = [&frames] {
            return std::count_if(frames.begin(), frames.end(), [](const auto& f) { return !f.expired(); });
        };
        // The one the view is busy with and the newest.
        QVERIFY2(held() <= 2, qPrintable(QStringLiteral("%1 frames held").arg(held())));
        // The release must come before the drain, which would otherwise wait for a callback that
        // is itself waiting for the release.
        release.set_value();
        hub.drain();
        // However late the queue started: what the view showed after its slow frame is the newest.
        QVERIFY2(shown.size() <= 2, qPrintable(QStringLiteral("%1 frames shown").arg(shown.size())));
        // The last frame is number 299 of 300, at 299 / 30, about 9.97 s.
        QCOMPARE(shown.back(), MediaTime::make(299, 30).seconds());
        QVERIFY(held() <= 1);
    }
};

DIVEZUZ_APP_SUITE(PreviewHubTest);
#include "PreviewHubTest.moc"
