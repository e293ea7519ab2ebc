#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/browser/PageAudioBridge.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "VavirAzozuzOda/tests/CompositionFixture.h"
#include "VavirAzozuzOda/tests/FakePageView.h"
#include "platform/foundation/Bytes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

SourceDescriptor describing(const BrowserSettings& settings) {
    SourceDescriptor d;
    d.id = Uuid::random();
    d.kind = SourceKind::browser;
    d.browser = settings;
    return d;
}

class BrowserSourceTest : public ::testing::Test {
protected:
    std::shared_ptr<BrowserSource> make(BrowserSettings settings = {"https://example.com/o", 640, 360, 30}) {
        return BrowserSource::make(Uuid::random(), settings, BrowserHostStyle::cornerPixel, pages);
    }
    VirtualMainQueue queue;
    std::shared_ptr<testing::FakePageViewFactory> pages =
        std::make_shared<testing::FakePageViewFactory>(queue);
};

TEST_F(BrowserSourceTest, SettingsAreClamped) {
    struct Case {
        std::int64_t width, height, fps;
        std::int64_t wantWidth, wantHeight, wantFPS;
    };
    for (const auto& c : std::vector<Case>{{8, 10000, 0, 16, 4096, 1},
                                           {1920, 1080, 120, 1920, 1080, 60},
                                           {4097, 15, -5, 4096, 16, 1},
                                           {1280, 720, 30, 1280, 720, 30}}) {
        auto source = make({"https://example.com/o", c.width, c.height, c.fps});
        const auto s = source->settings();
        EXPECT_EQ(std::tuple(s.width, s.height, s.fps), std::tuple(c.wantWidth, c.wantHeight, c.wantFPS))
            << c.width << "×" << c.height << "@" << c.fps;
        EXPECT_EQ(source->nativeSize(), (Size{double(c.wantWidth), double(c.wantHeight)}));
    }
}

TEST_F(BrowserSourceTest, StartsOnceAndTheRendererTakesTheNewestSettings) {
    auto source = make();
    BrowserSettings changed{"https://example.com/other", 800, 600, 30};
    changed.pageAudio = false;
    source->update(describing(changed));
    EXPECT_EQ(source->nativeSize(), (Size{800, 600})) << "at once, before the page is resized";
    EXPECT_FALSE(source->audio()->enabled());
    source->start();
    source->start();
    queue.runUntilIdle();
    ASSERT_EQ(pages->views.size(), 1u) << "started once through both interfaces";
    EXPECT_EQ(pages->view().loaded, std::vector<std::string>{"https://example.com/other"});
    EXPECT_EQ(pages->view().config.width, 800);
    EXPECT_EQ(pages->view().scripts[0].source, PageAudioBridge::shared().script(false));

    source->stop();
    EXPECT_EQ(pages->view().closes, 1);
    EXPECT_TRUE(source->store()->isClosed());
    EXPECT_FALSE(source->renderer());
    source->start();
    queue.runUntilIdle();
    EXPECT_EQ(pages->views.size(), 1u) << "a stopped source never renders again";
}

TEST_F(BrowserSourceTest, AnEqualUpdateDoesNothing) {
    auto source = make();
    source->start();
    queue.runUntilIdle();
    const auto before = pages->view().loaded;
    const auto idle = queue.pendingCount(); // the renderer's watchdog
    // Equal after clamping.
    source->update(describing({"https://example.com/o", 640, 360, 30}));
    source->update(describing({"https://example.com/o", 640, 360, 30}));
    BrowserSettings over{"https://example.com/o", 640, 360, 999};
    source->update(describing({"https://example.com/o", 640, 360, 30}));
    EXPECT_EQ(queue.pendingCount(), idle) << "no main-thread work";
    SourceDescriptor none = describing({});
    none.browser.reset();
    source->update(none);
    EXPECT_EQ(queue.pendingCount(), idle) << "a descriptor without settings is ignored";

    source->update(describing(over));
    EXPECT_EQ(source->settings().fps, 60);
    EXPECT_EQ(queue.pendingCount(), idle + 1);
    queue.runUntilIdle();
    EXPECT_EQ(pages->view().loaded, before) << "a new rate needs no reload";
    source->update(describing({"https://example.com/o", 640, 360, 60}));
    EXPECT_EQ(queue.pendingCount(), idle) << "60 is what 999 became";
    source->stop();
}

TEST_F(BrowserSourceTest, StopBeforeTheMainThreadStartMakesNoPage) {
    pages->onMain = false;
    auto source = make();
    source->start();
    source->stop();
    queue.runUntilIdle();
    EXPECT_TRUE(pages->views.empty());
    EXPECT_FALSE(source->image({}));
}

TEST_F(BrowserSourceTest, APageNothingDrawsTakesNoSnapshots) {
    auto source = make();
    source->start();
    queue.runUntilIdle();
    testing::FakePageView& view = pages->view();
    view.commit();
    // Snapshots issued over `span`, with a program drawing the source every frame or nothing drawing it.
    auto issuedWhile = [&](bool drawn, std::chrono::milliseconds span) {
        const std::size_t before = view.issued.size();
        for (auto spent = 0ms; spent < span; spent += 33ms) {
            if (drawn) (void)source->image({});
            source->store()->flush();
            queue.advance(33ms);
        }
        return view.issued.size() - before;
    };
    EXPECT_GT(issuedWhile(true, 1s), 5u);
    issuedWhile(false, 3s);
    EXPECT_EQ(issuedWhile(false, 10s), 0u);
    EXPECT_GT(issuedWhile(true, 1s), 5u) << "shown again";
    source->stop();
    queue.runUntilIdle();
}

TEST_F(BrowserSourceTest, PageAudioReachesTheMixerThroughTheSource) {
    auto source = make();
    source->start();
    queue.runUntilIdle();
    std::vector<float> out(2 * 1024, 7.0f);
    EXPECT_FALSE(source->render(1024, AudioClock::time(0), AudioClock::time(0), out.data()));
    EXPECT_EQ(out[0], 7.0f) << "nothing yet: untouched";

    Bytes payload(2048 * 4);
    for (std::size_t i = 0; i < payload.size(); i += 2)
        payload[i + 1] = 0x10; // 4096
    // The page posts over the bridge; the capture takes it with the arrival time of now.
    pages->view().events.message("rurezovAudio", fmt::format("p.1|48000|0|2048|{}", base64Encode(payload)));
    source->audio()->flush();
    const auto start = source->audio()->slot(0).pcm->ring().range().first;
    ASSERT_TRUE(source->render(1024, AudioClock::time(start), AudioClock::time(0), out.data()));
    EXPECT_NEAR(out[0], 4096.0f / 32767, 1e-6);

    BrowserSettings off = source->settings();
    off.pageAudio = false;
    source->update(describing(off));
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_FALSE(source->render(1024, AudioClock::time(start), AudioClock::time(0), out.data()));
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_FALSE(source->audio()->stats().enabled);
    queue.runUntilIdle();
    EXPECT_EQ(pages->view().evaluated.back(), PageAudioBridge::switchScript(false));

    source->stop();
    EXPECT_FALSE(source->audio()->enabled());
}

// Through the compositor's frames: a page that nothing on the canvas shows (its layer hidden, the scene
// holding it hidden inside the program scene, or another scene on program) is not asked for its
// picture, so it takes no snapshots and the canvas shows nothing of it; shown again, it draws again.
TEST_F(BrowserSourceTest, APageTheCanvasDoesNotShowCostsNoSnapshotsAndComesBackWhenShown) {
    enum class Hidden { layer, nestedScene, otherScene };
    for (const Hidden hidden : {Hidden::layer, Hidden::nestedScene, Hidden::otherScene}) {
        SCOPED_TRACE(int(hidden));
        testing::Document doc;
        auto source = BrowserSource::make(Uuid::random(), {"https://example.com/o", 64, 32, 30},
                                          BrowserHostStyle::cornerPixel, pages);
        doc.collection.sources.push_back(describing(source->settings()));
        doc.collection.sources.back().id = source->id();
        doc.live[source->id()] = source;
        const Uuid program = doc.scene("Program");
        const Uuid holder = hidden == Hidden::layer ? program : doc.scene("Overlay");
        doc.add(holder, source->id(), testing::box(0, 0, 1, 1));
        if (hidden == Hidden::nestedScene) doc.add(program, doc.nested(holder), testing::box(0, 0, 1, 1));
        doc.collection.activeSceneID = program;
        // Scenes change by a cut: a fade would still draw the scene it leaves, on the host's clock.
        doc.collection.transitions.current = TransitionSpec::cut();
        // The layer that hides the page: its own, or the nested scene's.
        SceneItem& layer = doc.find(hidden == Hidden::nestedScene ? program : holder).items.back();
        // What makes the page shown or not on the program canvas.
        auto show = [&](bool shown) {
            if (hidden == Hidden::otherScene)
                doc.collection.activeSceneID = shown ? holder : program;
            else
                layer.layouts[CanvasID::landscape].visible = shown;
        };

        Compositor compositor(RenderClock::host(), ImageContext::Renderer::cpu);
        compositor.setCanvas(CanvasID::landscape, CanvasConfig{64, 32, 30});
        compositor.setSources(doc.live);
        int luma = -1;
        compositor.addHandler("canvas", [&](CanvasID, const PixelBufferRef& frame, MediaTime, std::int64_t) {
            luma = frame->baseAddress(0)[16 * frame->bytesPerRow(0) + 32];
        });
        source->start();
        queue.runUntilIdle();
        testing::FakePageView& view = pages->view();
        view.paint = std::array<std::uint8_t, 4>{0, 255, 0, 255};
        view.commit();
        std::int64_t frame = 0;
        // Snapshots the page took while the program canvas drew frames at 30 fps for `span`.
        auto issuedWhile = [&](std::chrono::milliseconds span) {
            const std::size_t before = view.issued.size();
            for (auto spent = 0ms; spent < span; spent += 33ms) {
                EXPECT_TRUE(compositor.renderCanvasFrame(CanvasID::landscape, 64, 32, 30, 30, true, frame++));
                source->store()->flush();
                queue.advance(33ms);
            }
            return view.issued.size() - before;
        };
        constexpr int kGreenLuma = 173, kBlackLuma = 16; // BT.709 video range

        show(true);
        compositor.setCollection(doc.collection);
        EXPECT_GT(issuedWhile(1s), 20u);
        EXPECT_NEAR(luma, kGreenLuma, 3) << "the page on the canvas";

        show(false);
        compositor.setCollection(doc.collection);
        issuedWhile(3s);
        const std::uint64_t asks = source->store()->asks();
        EXPECT_EQ(issuedWhile(10s), 0u) << "a page nothing shows draws nothing";
        EXPECT_EQ(source->store()->asks(), asks) << "the canvas never asked for it";
        EXPECT_NEAR(luma, kBlackLuma, 3) << "and shows nothing of it";

        show(true);
        compositor.setCollection(doc.collection);
        EXPECT_GT(issuedWhile(1s), 20u) << "shown again, it draws at its rate";
        EXPECT_NEAR(luma, kGreenLuma, 3);
        source->stop();
        queue.runUntilIdle();
    }
}

TEST(CaptureSourceFactory, BrowserRow) {
    VirtualMainQueue queue;
    auto pages = std::make_shared<testing::FakePageViewFactory>(queue);
    SourceDescriptor d;
    d.id = Uuid::random();
    d.kind = SourceKind::browser;
    EXPECT_FALSE(CaptureSourceFactory().makeVideoSource(d)) << "no page views, no web pages";

    CaptureSourceFactory factory({}, {}, {}, pages);
    auto made = std::dynamic_pointer_cast<BrowserSource>(factory.makeVideoSource(d));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id(), d.id);
    EXPECT_EQ(made->settings(), BrowserSettings("https://", 1280, 720, 30));
    EXPECT_EQ(made->style(), BrowserHostStyle::cornerPixel);
    EXPECT_EQ(made->nativeSize(), (Size{1280, 720}));
    EXPECT_FALSE(factory.makeAudioSource(d)) << "its sound comes with the video source";
    made->start();
    queue.runUntilIdle();
    EXPECT_EQ(pages->view().loaded.back(), "html:<html><body></body></html>") << "the blank page";
    made->stop();

    d.browser = BrowserSettings("https://example.com", 10, 10, 100);
    made = std::dynamic_pointer_cast<BrowserSource>(factory.makeVideoSource(d));
    EXPECT_EQ(made->settings(), BrowserSettings("https://example.com", 16, 16, 60));
}

} // namespace
} // namespace divezuz
