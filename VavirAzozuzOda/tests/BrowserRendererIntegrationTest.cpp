// Real pages in WebKitGTK under a private Xvfb: what the renderer publishes and how many page frames
// a source holds meanwhile, its style sheet, and how it comes back from a page that spins and from a
// web process that dies.

#include "VavirAzozuzOda/browser/BrowserRenderer.h"
#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "VavirAzozuzOda/tests/WebPageEnvironment.h"
#include "platform/image/GpuDevice.h"
#include "platform/image/ImageContext.h"
#include "platform/log/LogSink.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::WebPageEnvironment;

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
};

/// The renderer's log lines while it lives, in place of the journal.
class RendererLog {
public:
    RendererLog() {
        setLogCaptureForTesting([this](const LogRecord& r) {
            if (r.category != "BrowserSource") return;
            std::lock_guard lock(mutex_);
            lines_.emplace_back(r.message);
        });
    }
    ~RendererLog() { setLogCaptureForTesting({}); }
    bool has(std::string_view line) {
        std::lock_guard lock(mutex_);
        return std::ranges::find(lines_, line) != lines_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class BrowserRendererIntegration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.ok()) << env.error(); }
    void TearDown() override {
        if (renderer) renderer->stop();
        renderer.reset();
        // Let the closed page's last callbacks run while everything they touch still exists.
        env.runUntil([] { return false; }, 200ms);
    }

    void start(BrowserSettings settings) {
        store = BrowserFrameStore::make({double(settings.width), double(settings.height)});
        renderer = BrowserRenderer::make(settings, store, BrowserHostStyle::cornerPixel, env.pages(), {});
        renderer->start();
    }

    /// Waits until the store has published `more` pictures beyond what it had.
    bool waitForPictures(std::uint64_t more, std::chrono::milliseconds timeout = 60s) {
        const auto target = store->seq() + more;
        return env.runUntil([&] { return store->seq() >= target; }, timeout);
    }

    /// Waits until a picture published from now on shows what `shows` looks for: a still page makes
    /// pictures only as it draws.
    bool waitForNewPicture(const std::function<bool()>& shows, std::chrono::milliseconds timeout = 60s) {
        const auto from = store->seq();
        return env.runUntil([&] { return store->seq() > from && shows(); }, timeout);
    }

    Pixel pixel(int x, int y) {
        auto image = store->latest();
        if (!image) return {};
        auto size = store->size();
        auto bitmap = ImageContext("browser test", ImageContext::Renderer::cpu)
                          .createBitmap(*image, Rect(0, 0, size.width, size.height));
        if (!bitmap) return {};
        const auto* p = bitmap->pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    std::string evaluate(const std::string& script) {
        std::optional<std::string> answer;
        renderer->page()->evaluateScript(script, [&](std::expected<std::string, std::string> r) {
            answer = r ? *r : "error: " + r.error();
        });
        env.runUntil([&] { return answer.has_value(); }, 30s);
        return answer.value_or("no answer");
    }

    WebPageEnvironment& env = WebPageEnvironment::shared();
    std::shared_ptr<BrowserFrameStore> store;
    std::shared_ptr<BrowserRenderer> renderer;
};

const char* kBoxPage = R"(<!doctype html><html><head><style>
#box { position: absolute; left: 100px; top: 50px; width: 200px; height: 100px; background: rgb(32, 128, 255); }
</style></head><body><div id="box"></div><script>
window.rafCount = 0;
(function tick() { window.rafCount++; requestAnimationFrame(tick); })();
</script></body></html>)";

TEST_F(BrowserRendererIntegration, PublishesThePageAtItsSizeTransparentWhereClear) {
    env.write("box.html", kBoxPage);
    for (const std::string& url : {env.fileURL("box.html"), env.origin(0) + "/box.html"}) {
        start({url, 640, 360, 30});
        ASSERT_TRUE(waitForNewPicture([&] { return pixel(200, 100).a == 255; }))
            << url << ": " << store->stats().lastError.value_or("");
        const auto stats = store->stats();
        EXPECT_EQ(stats.pixelWidth, 640) << url;
        EXPECT_EQ(stats.pixelHeight, 360) << url;
        EXPECT_TRUE(stats.loaded);
        const Pixel box = pixel(200, 100), clear = pixel(500, 300);
        EXPECT_EQ(box.a, 255) << url;
        EXPECT_NEAR(box.r, 32, 2) << url;
        EXPECT_NEAR(box.g, 128, 2) << url;
        EXPECT_NEAR(box.b, 255, 2) << url;
        EXPECT_EQ(clear.a, 0) << url;

        const int before = std::stoi(evaluate("window.rafCount"));
        bool advancing = false;
        for (auto until = std::chrono::steady_clock::now() + 60s;
             !advancing && std::chrono::steady_clock::now() < until;) {
            env.runUntil([] { return false; }, 100ms);
            advancing = std::stoi(evaluate("window.rafCount")) > before + 5;
        }
        EXPECT_TRUE(advancing) << "animation frames run: " << url;
        renderer->stop();
    }
}

TEST_F(BrowserRendererIntegration, APageMakesANewPictureOnlyWhenItPaints) {
    // Still, though its animation frames run; then a line added twice a second, as a chat page's.
    env.write("chat.html", R"(<!doctype html><html><body style="color:white;font:20px sans-serif">
<div id="lines"></div><script>
(function tick() { requestAnimationFrame(tick); })();
window.addLines = function() { var n = 0; setInterval(function() {
  var d = document.createElement('div'); d.textContent = 'line ' + (++n); lines.appendChild(d); }, 500); };
</script></body></html>)");
    start({env.fileURL("chat.html"), 640, 360, 30});
    ASSERT_TRUE(waitForPictures(1)) << store->stats().lastError.value_or("");
    // What the load itself drew may take a few pictures; then nothing for two seconds makes none.
    std::uint64_t settled = store->seq();
    for (int quiet = 0, looks = 0; quiet < 4 && looks < 120; ++looks) {
        env.runUntil([] { return false; }, 250ms);
        quiet = store->seq() == settled ? quiet + 1 : 0;
        settled = store->seq();
    }
    env.runUntil([] { return false; }, 2s);
    EXPECT_EQ(store->seq(), settled) << "a still page at 30 fps";

    evaluate("addLines()");
    ASSERT_TRUE(waitForPictures(1));
    const std::uint64_t first = store->seq();
    env.runUntil([] { return false; }, 3s);
    const std::uint64_t lines = store->seq() - first;
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, 18u) << "about one picture for each of the six lines, not ninety";
}

TEST_F(BrowserRendererIntegration, ABrowserSourceHoldsTheFrameShownAndTheOneBeingMade) {
    env.write("animated.html", R"(<!doctype html><html><head><style>
@keyframes slide { from { left: 0; } to { left: 540px; } }
#box { position: absolute; top: 130px; width: 100px; height: 100px; background: rgb(255, 96, 0);
       animation: slide 0.5s linear infinite alternate; }
</style></head><body><div id="box"></div></body></html>)");
    // Shown, as a program asks for the picture; the pictures it is handed are let go at once.
    auto source = BrowserSource::make(Uuid::random(), {env.fileURL("animated.html"), 640, 360, 60},
                                      BrowserHostStyle::cornerPixel, env.pages());
    source->start();
    const auto& frames = *source->store();
    ASSERT_TRUE(env.runUntil([&] { return frames.seq() >= 1; }, 60s))
        << frames.stats().lastError.value_or("");
    const auto target = frames.seq() + 300;
    int most = 0;
    const bool fed = env.runUntil(
        [&] {
            (void)source->image({});
            most = std::max(most, frames.heldFrames());
            return frames.seq() >= target;
        },
        300s);
    source->stop();
    ASSERT_TRUE(fed);
    EXPECT_LE(most, 2) << "page frames held at once";
}

TEST_F(BrowserRendererIntegration, TheStyleSheetAppliesChangesLiveAndSurvivesAReload) {
    env.write("plain.html", "<!doctype html><html><body><p>plain</p></body></html>");
    BrowserSettings settings{env.origin(0) + "/plain.html", 320, 240, 30};
    settings.css = "body { background: rgb(0, 255, 0); margin: 0; }";
    start(settings);
    ASSERT_TRUE(env.runUntil([&] { return pixel(300, 200).g > 250; }, 60s)) << "green from the style sheet";

    settings.css = "body { background: rgb(0, 0, 255); margin: 0; }";
    renderer->apply(settings);
    ASSERT_TRUE(env.runUntil([&] { return pixel(300, 200).b > 250 && pixel(300, 200).g < 5; }, 60s));
    EXPECT_EQ(renderer->loads(), 1) << "changed without a reload";

    settings.url = env.origin(0) + "/plain.html?again";
    renderer->apply(settings);
    EXPECT_EQ(renderer->loads(), 2);
    ASSERT_TRUE(env.runUntil([&] { return renderer->committed(); }, 60s));
    EXPECT_TRUE(waitForNewPicture([&] { return pixel(300, 200).b > 250 && pixel(300, 200).g < 5; }))
        << "kept after the reload";
}

TEST_F(BrowserRendererIntegration, ASpinningPageIsAbandonedThenReloaded) {
    RendererLog log;
    // Spins once it has shown itself; the reload finds a calm page in its place.
    env.write("spin.html", R"(<!doctype html><html><body style="background: red">
<script>setTimeout(function () { for (;;) {} }, 300);</script></body></html>)");
    start({env.fileURL("spin.html"), 320, 240, 30});
    ASSERT_TRUE(waitForPictures(1));
    ASSERT_TRUE(env.runUntil([&] { return renderer->pump().abandoned() >= 1; }, 60s));
    env.write("spin.html", R"(<!doctype html><html><body style="background: blue"></body></html>)");
    ASSERT_TRUE(env.runUntil([&] { return store->stats().webProcessCrashes == 1; }, 60s))
        << "three abandonments in a row end the page's process";
    EXPECT_TRUE(log.has("web content process terminated: ended on request (1 in the last minute)"));
    EXPECT_GE(renderer->pump().abandoned(), 3);
    ASSERT_TRUE(env.runUntil([&] { return renderer->loads() == 2 && renderer->committed(); }, 60s));
    EXPECT_TRUE(waitForNewPicture([&] { return pixel(160, 120).b > 250; })) << "pictures flow again";
}

TEST_F(BrowserRendererIntegration, ADeadWebProcessIsReloaded) {
    RendererLog log;
    env.write("alive.html", kBoxPage);
    start({env.origin(0) + "/alive.html", 640, 360, 30});
    ASSERT_TRUE(waitForPictures(1));
    ASSERT_GE(env.killWebProcesses(), 1);
    ASSERT_TRUE(env.runUntil([&] { return store->stats().webProcessCrashes == 1; }, 60s));
    EXPECT_TRUE(log.has("web content process terminated: crashed (1 in the last minute)"));
    EXPECT_FALSE(renderer->committed());
    ASSERT_TRUE(env.runUntil([&] { return renderer->loads() == 2 && renderer->committed(); }, 60s));
    EXPECT_TRUE(waitForNewPicture([&] { return pixel(200, 100).a == 255; }));
    EXPECT_EQ(store->stats().webProcessCrashes, 1);
}

// A page that keeps what it allocates, as a leaking widget does: its engine ends its process at the
// limit the studio set, the source says so with the limit, and the page is reloaded as after a crash.
// The arrays come every 20 ms, so between two of the engine's looks (1 s) the page grows by at most
// 400 MB beyond the limit.
TEST_F(BrowserRendererIntegration, APageThatAllocatesWithoutEndIsEndedByItsEngine) {
    RendererLog log;
    env.write("hog.html", R"(<!doctype html><html><body style="background: green"><script>
var keep = [], n = 0;
function step() { keep.push(new Array(1000000).fill(n++)); setTimeout(step, 20); }
setTimeout(step, 200);
</script></body></html>)");
    start({env.origin(0) + "/hog.html?token=s3cret", 320, 240, 30});
    ASSERT_TRUE(waitForPictures(1));
    EXPECT_EQ(env.pages()->pageMemoryLimitMB(), std::uint64_t(WebPageEnvironment::kPageMemoryMB));
    ASSERT_TRUE(env.runUntil([&] { return store->stats().memoryLimitEnds >= 1; }, 120s))
        << "ended by its engine, not left to grow";
    const std::string sentence =
        fmt::format("The page 127.0.0.1 used more than {} MB and was stopped; reload it from its properties.",
                    WebPageEnvironment::kPageMemoryMB);
    EXPECT_EQ(store->stats().memoryEnd, sentence);
    EXPECT_TRUE(log.has(sentence));
    EXPECT_TRUE(log.has("web content process terminated: exceeded its memory limit (1 in the last minute)"));
    ASSERT_TRUE(env.runUntil([&] { return renderer->loads() >= 2; }, 60s)) << "reloaded as after a crash";
}

TEST_F(BrowserRendererIntegration, ALoadThatNeverAnswersTimesOut) {
    // Accepted by the kernel, never answered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    auto page = env.pages()->makePageView({});
    ASSERT_TRUE(page) << page.error();
    std::optional<std::pair<bool, std::string>> failed;
    PageEvents events;
    events.failed = [&](bool provisional, const std::string& message) {
        failed.emplace(provisional, message);
    };
    (*page)->setEvents(events);
    (*page)->loadURL(fmt::format("http://127.0.0.1:{}/never", ntohs(address.sin_port)), 1.0);
    EXPECT_TRUE(env.runUntil([&] { return failed.has_value(); }, 60s));
    ::close(listener);
    (*page)->close();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->first);
    EXPECT_EQ(failed->second, "The request timed out.");
}

// The canvas threads' graphics contexts and the page engine in the order that broke them: contexts
// made first, then a page starts (the engine sets up and tears down EGL displays as it starts), then
// another canvas thread asks for its context.
TEST(GpuPageEngineIntegration, CanvasThreadsGetTheirContextsAfterAPageStarts) {
    if (!gpuAvailable()) GTEST_SKIP() << "no EGL device here";
    auto contextOnANewThread = [] {
        bool got = false;
        std::thread([&] { got = GpuThread::current() != nullptr; }).join();
        return got;
    };
    ASSERT_TRUE(contextOnANewThread());
    WebPageEnvironment& env = WebPageEnvironment::shared();
    ASSERT_TRUE(env.ok()) << env.error();
    env.write("box.html", kBoxPage);
    auto store = BrowserFrameStore::make({640, 360});
    auto renderer = BrowserRenderer::make({env.fileURL("box.html"), 640, 360, 30}, store,
                                          BrowserHostStyle::cornerPixel, env.pages(), {});
    renderer->start();
    ASSERT_TRUE(env.runUntil([&] { return store->seq() >= 3; }, 60s))
        << store->stats().lastError.value_or("");
    EXPECT_TRUE(contextOnANewThread());
    EXPECT_TRUE(contextOnANewThread());
    EXPECT_EQ(gpuContextProblem(), "");
    renderer->stop();
    renderer.reset();
    env.runUntil([] { return false; }, 200ms);
}

} // namespace
} // namespace divezuz
