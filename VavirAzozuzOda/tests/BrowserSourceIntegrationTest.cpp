// A browser source in a real engine: pages in WebKitGTK under Xvfb play through a private PipeWire,
// their sound comes back over the bridge and is read from track 1 of the real mixer. Named for the
// sound server, so that it runs alone: it judges real-time sound.

#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "VavirAzozuzOda/tests/ToneAnalysis.h"
#include "VavirAzozuzOda/tests/WebPageEnvironment.h"
#include "platform/hostclock/HostClock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::WebPageEnvironment;

constexpr double kPageLevelDb = -6.0206; // the pages play at half scale

class PipeWireBrowserSourceIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok()) << env.error();
        auto factory =
            std::make_shared<CompositeSourceFactory>(std::vector<std::shared_ptr<const SourceFactory>>{
                std::make_shared<SyntheticSourceFactory>(),
                std::make_shared<CaptureSourceFactory>(nullptr, nullptr, nullptr, env.pages())});
        engine = MediaEngine::make(factory);
        engine->configureCanvas(CanvasID::landscape, CanvasConfig{320, 180, 30});
        engine->configureCanvas(CanvasID::vertical, CanvasConfig{180, 320, 30});
        engine->compositor().setProgram(CanvasID::landscape, true);
    }
    void TearDown() override {
        if (engine) {
            engine->stop();
            engine->apply(SceneCollection{});
        }
        engine.reset();
        env.runUntil([] { return false; }, 200ms);
    }

    /// A collection whose one scene shows one browser source.
    SceneCollection showing(const BrowserSettings& settings) {
        if (!page) {
            page = SourceDescriptor(Uuid::random(), "Page", SourceKind::browser);
            scene = StudioScene{Uuid::random(),
                                "Page",
                                {SceneItem(Uuid::random(), page->id, ItemLayout::full(), ItemLayout::full())},
                                false,
                                {}};
        }
        page->browser = settings;
        SceneCollection collection;
        collection.sources = {*page};
        collection.scenes = {*scene};
        collection.activeSceneID = scene->id;
        return collection;
    }

    /// Track 1 for `span`, while the main loop runs.
    std::vector<float> listen(AudioTrackReader& reader, std::chrono::milliseconds span) {
        std::vector<float> heard;
        std::vector<float> scratch(2 * 1024);
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            env.runUntil([] { return false; }, 20ms);
            reader.drain(1024, scratch.data(), [&](const float* samples, std::int64_t) {
                heard.insert(heard.end(), samples, samples + 2 * 1024);
            });
        }
        return testing::channel(heard, 0);
    }

    WebPageEnvironment& env = WebPageEnvironment::shared();
    std::shared_ptr<MediaEngine> engine;
    std::optional<SourceDescriptor> page;
    std::optional<StudioScene> scene;
};

TEST_F(PipeWireBrowserSourceIntegration, PageAudioPlaysOnTrackOneAtTheProgramRate) {
    env.write("tone48-440.html", WebPageEnvironment::tonePage(0, 440));
    env.write("tone44-1000.html", WebPageEnvironment::tonePage(44100, 1000));
    engine->start();
    ASSERT_TRUE(env.runUntil([&] { return engine->mixer().blocksRendered() > 0; }, 60s));

    struct Row {
        std::string page;
        double frequency;
        int rate;
    };
    for (const auto& row : {Row{"tone48-440.html", 440, 48000}, Row{"tone44-1000.html", 1000, 44100}}) {
        SCOPED_TRACE(row.page);
        engine->apply(showing({env.origin(0) + "/" + row.page, 320, 180, 10}));
        auto source = std::dynamic_pointer_cast<BrowserSource>(engine->videoSource(page->id));
        ASSERT_TRUE(source);
        EXPECT_EQ(engine->audioSource(page->id).get(), static_cast<AudioSource*>(source.get()));
        ASSERT_TRUE(env.runUntil([&] { return source->audio()->stats().batches > 0; }, 60s))
            << "modes: " << ::testing::PrintToString(source->audio()->stats().modes);
        AudioTrackReader reader(engine->mixer().trackRing(1));
        listen(reader, 1s); // the first second may still settle
        // Batches later than the allowance and the mixer's latency together (0.16 s) are heard late
        // by design. When the loaded machine starves the page that much (late batches or a re-anchor
        // while listening), the window is judged again, up to three times.
        std::vector<float> heard;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto before = source->audio()->stats();
            heard = listen(reader, 2500ms);
            const auto after = source->audio()->stats();
            if (after.lateBatches == before.lateBatches && after.reanchors == before.reanchors) break;
        }
        ASSERT_GE(heard.size(), 2u * 48000);
        // While the stream's anchor slews towards its earliest arrivals (at most 1 ms a second), the
        // pitch wanders by up to 0.1 %: the level is the tone's power (the track holds nothing else),
        // not one frequency's.
        const double heardFrequency = testing::zeroCrossingFrequency(heard);
        EXPECT_NEAR(heardFrequency, row.frequency, 1);
        EXPECT_NEAR(testing::rmsDb(heard) + 3.0103, kPageLevelDb, 0.5);
        const auto windows = testing::windowedTone(heard, heardFrequency);
        EXPECT_EQ(windows.broken, 0) << "no gap after the first second; " << [&] {
            const auto st = source->audio()->stats();
            return fmt::format("segments {} reanchors {} resyncs {} late {} gap fills {} lead {:.1f} ms max "
                               "jitter {:.1f} ms",
                               st.segments, st.reanchors, st.resyncs, st.lateBatches, st.gapFills, st.leadMs,
                               st.maxJitterMs);
        }();
        EXPECT_EQ(reader.gaps(), 0);
        const auto stats = source->audio()->stats();
        EXPECT_EQ(stats.rates, std::vector<int>{row.rate});
        EXPECT_EQ(stats.malformed, 0);
    }

    // Page audio off: the page goes on, the mix hears nothing of it.
    auto off = page->browser.value();
    off.pageAudio = false;
    engine->apply(showing(off));
    AudioTrackReader reader(engine->mixer().trackRing(1));
    listen(reader, 300ms);
    EXPECT_LT(testing::rmsDb(listen(reader, 1s)), -120);
}

TEST_F(PipeWireBrowserSourceIntegration, MediaOfAnotherOriginIsNotHeard) {
    ASSERT_TRUE(testing::makeToneFile(env.root() / "tone1000.wav",
                                      "0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t)", 10, 48000, "pcm_s16le"));
    env.write("foreign-media.html", fmt::format(R"(<!doctype html><html><body>
<audio src="{}/tone1000.wav" autoplay loop></audio></body></html>)",
                                                env.origin(1)));
    engine->start();
    ASSERT_TRUE(env.runUntil([&] { return engine->mixer().blocksRendered() > 0; }, 60s));
    AudioTrackReader reader(engine->mixer().trackRing(1));
    engine->apply(showing({env.origin(0) + "/foreign-media.html", 320, 180, 10}));
    auto source = std::dynamic_pointer_cast<BrowserSource>(engine->videoSource(page->id));
    ASSERT_TRUE(source);
    ASSERT_TRUE(env.runUntil([&] { return source->audio()->stats().crossOriginMedia > 0; }, 60s));
    const auto heard = listen(reader, 3s);
    EXPECT_LT(testing::toneLevelDb(heard, 1000), kPageLevelDb - 60);
    EXPECT_EQ(source->audio()->stats().batches, 0);
}

TEST_F(PipeWireBrowserSourceIntegration, AStoppedSourceRendersNothingAgain) {
    env.write("tone48-440.html", WebPageEnvironment::tonePage(0, 440));
    engine->start();
    engine->apply(showing({env.origin(0) + "/tone48-440.html", 320, 180, 10}));
    auto source = std::dynamic_pointer_cast<BrowserSource>(engine->videoSource(page->id));
    ASSERT_TRUE(source);
    ASSERT_TRUE(env.runUntil([&] { return source->audio()->stats().batches > 5 && source->image({}); }, 60s));
    engine->apply(SceneCollection{});
    EXPECT_FALSE(engine->videoSource(page->id));
    // The page is closed on the main thread, last of all that stopping does.
    EXPECT_TRUE(env.runUntil([&] { return !source->image({}); }, 30s));
    std::vector<float> out(2 * 1024, 7.0f);
    const auto now = AudioClock::time(AudioClock::position(HostClock::seconds(HostClock::now())) - 4800);
    EXPECT_FALSE(source->render(1024, now, now, out.data()));
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_FALSE(source->image({}));
    source->start();
    env.runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(source->renderer());
}

} // namespace
} // namespace divezuz
