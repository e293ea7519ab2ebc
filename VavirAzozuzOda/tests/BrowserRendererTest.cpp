/*
 * These tests drive a BrowserRenderer through a fake page and a virtual clock, so loads, crashes,
 * hangs and snapshots happen at exact times without a real browser. Each fixture test starts a
 * renderer, raises page events such as commit, finish or crash by hand, advances the queue, and
 * reads the outcome from the fake page's records and the frame store's stats. The store is shared
 * by all renderers a test makes, so its counters add up across them. The last two tests need no
 * renderer and check the audio bridge's script, the worklet handler and the style sheet script as
 * plain text.
 */
#include "VavirAzozuzOda/browser/BrowserRenderer.h"
#include "VavirAzozuzOda/browser/BrowserAudioSchemeHandler.h"
#include "VavirAzozuzOda/browser/PageAudioBridge.h"
#include "VavirAzozuzOda/tests/FakePageView.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::FakePageViewFactory;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Renderers are locals of the test bodies, so they are gone before the fixture members they use.
// That matters because the message sink captures the fixture itself.
class BrowserRendererTest : public ::testing::Test {
protected:
    std::shared_ptr<BrowserRenderer> make(BrowserSettings settings) {
        return BrowserRenderer::make(settings, store, BrowserHostStyle::cornerPixel, pages,
                                     [this](std::optional<std::string> text) { messages.push_back(text); });
    }
    // Returns a renderer whose page is loading but not committed; a test has to call
    // view().commit() before it can expect snapshots.
    std::shared_ptr<BrowserRenderer> started(BrowserSettings settings = {"https://example.com/overlay", 640,
                                                                         360, 30}) {
        auto renderer = make(settings);
        renderer->start();
        return renderer;
    }
    // The tests that start several renderers count on this being the page made last, so a
    // reference taken earlier may belong to an older renderer.
    testing::FakePageView& view() { return pages->view(); }

    // Declared first because the page factory below is built with a reference to it, and so that
    // it is destroyed after everything that may still use it.
    VirtualMainQueue queue;
    std::shared_ptr<FakePageViewFactory> pages = std::make_shared<FakePageViewFactory>(queue);
    std::shared_ptr<BrowserFrameStore> store =
        BrowserFrameStore::make({640, 360}, {}, BrowserFrameStore::Uploads::withinSubmit);
    std::vector<std::optional<std::string>> messages;
};

TEST_F(BrowserRendererTest, StartSetsUpThePageAndItsBridge) {
    auto renderer = started();
    const auto& config = view().config;
    EXPECT_EQ(config.width, 640);
    EXPECT_EQ(config.height, 360);
    EXPECT_EQ(config.applicationName, "Divezuz");
    EXPECT_EQ(config.messageHandlers, std::vector<std::string>{"rurezovAudio"});
    ASSERT_EQ(config.schemes.size(), 1u);
    EXPECT_EQ(config.schemes[0].first, "rurezov-audio");

    // The order matters: the bridge comes first, in every frame and before the page's own scripts,
    // and the style sheet second, in the main frame once the document is there.
    // ApplyChangesOnlyWhatChanged also finds the bridge at index 0.
    ASSERT_EQ(view().scripts.size(), 2u);
    const auto& bridge = view().scripts[0];
    EXPECT_TRUE(bridge.allFrames && bridge.atDocumentStart);
    EXPECT_EQ(bridge.source, PageAudioBridge::shared().script(true));
    const auto& css = view().scripts[1];
    EXPECT_FALSE(css.allFrames || css.atDocumentStart);
    EXPECT_EQ(css.source, BrowserRenderer::customCSSScript(BrowserSettings().css));

    EXPECT_EQ(view().loaded, std::vector<std::string>{"https://example.com/overlay"});
    EXPECT_EQ(view().lastTimeout, 60);

    // Page messages reach the sink; other handlers' do not exist.
    view().events.message("rurezovAudio", std::string("S|{}"));
    // A message without text is passed on as an empty optional instead of being dropped, so the
    // sink sees two entries.
    view().events.message("rurezovAudio", std::nullopt);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "S|{}");
    EXPECT_FALSE(messages[1]);
}

TEST_F(BrowserRendererTest, SnapshotsFollowTheCommitAndTheStyleSheetTheFinish) {
    // Planted before the start, so that the empty lastError checked after the commit shows it was
    // really cleared.
    store->updateStats([](BrowserSourceStats& s) { s.lastError = "earlier failure"; });
    auto renderer = started();
    // 200 ms is six frame intervals at 30 fps, enough for a pump that ignored the missing commit
    // to give itself away.
    queue.advance(200ms);
    EXPECT_TRUE(view().issued.empty()) << "no snapshot before the commit";
    view().commit();
    // The clock has not moved since the commit, so this snapshot was taken during the commit
    // itself.
    EXPECT_EQ(view().issued.size(), 1u);
    EXPECT_TRUE(store->stats().loaded);
    EXPECT_FALSE(store->stats().lastError);
    view().finish();
    // The style sheet is run once more on finish, besides being installed as a script. The
    // assertion keeps back() from being called on an empty vector.
    ASSERT_FALSE(view().evaluated.empty());
    EXPECT_EQ(view().evaluated.back(), BrowserRenderer::customCSSScript(BrowserSettings().css));
    queue.advance(1s);
    // One shot at the commit plus about 30 in the following second; 29 leaves room for rounding at
    // the edges.
    EXPECT_GE(view().issued.size(), 29u);

    view().events.failed(true, "Could not connect");
    EXPECT_EQ(store->stats().lastError, "Could not connect");
    EXPECT_EQ(view().loaded.size(), 1u) << "no retry";
}

TEST_F(BrowserRendererTest, UnusableAddressesShowTheBlankPageAndClearThePicture) {
    // In turn: a scheme with no host, the same in upper case, a scheme that is not a web one, and
    // an empty host in front of a path.
    for (std::string address : {"https://", "HTTP://", "gopher://example.com", "http:///x"}) {
        // Puts a picture in the store first; without it the later check that latest() is empty
        // would pass even if nothing were cleared.
        store->submit(std::make_shared<const Bitmap>(640, 360), 0, 0);
        store->flush();
        ASSERT_TRUE(store->latest());
        auto renderer = started({address, 640, 360, 30});
        EXPECT_FALSE(renderer->hasPage()) << address;
        EXPECT_EQ(view().loaded.back(), "html:<html><body></body></html>") << address;
        EXPECT_FALSE(store->latest()) << address;
        // Even a committed blank page gets no snapshot, although 500 ms would hold 15 of them at
        // 30 fps.
        view().commit();
        queue.advance(500ms);
        EXPECT_TRUE(view().issued.empty()) << "the blank page is never shot: " << address;
        renderer->stop();
    }
}

TEST_F(BrowserRendererTest, LocalFilesLoadByPathOrReportWhyNot) {
    BrowserSettings settings;
    settings.localFile = FileRef("/tmp/over lay/page.html");
    auto renderer = started(settings);
    EXPECT_EQ(view().loaded.back(), "file:///tmp/over%20lay/page.html");
    renderer->stop();

    settings.localFile = FileRef("", Bytes{1, 2, 3});
    renderer = started(settings);
    // view() is now the second renderer's page, so the load of the first does not show here. Not
    // even the blank page is loaded in this case.
    EXPECT_TRUE(view().loaded.empty());
    EXPECT_EQ(store->stats().lastError, "Can't open ");
}

TEST_F(BrowserRendererTest, ApplyChangesOnlyWhatChanged) {
    const BrowserSettings base{"https://example.com/a", 640, 360, 30};
    // What one change of settings may do to a running page. The expectations are exact, so an
    // extra reload or script run fails as well; a size of {0, 0} means the page was not resized.
    struct Case {
        std::string name;
        std::function<void(BrowserSettings&)> change;
        int reloads;
        int scriptInstalls;
        std::vector<std::string> evaluated;
        std::pair<int, int> size;
    };
    // Style sheet and page audio each act twice: the installed scripts are replaced once for later
    // documents, and one script is run in the document already showing, which saves a reload. A
    // resize passes both sides, so changing the width alone gives {1920, 360}.
    const std::vector<Case> cases = {
        {"css",
         [](BrowserSettings& s) { s.css = "body{color:red}"; },
         0,
         1,
         {BrowserRenderer::customCSSScript("body{color:red}")},
         {0, 0}},
        {"page audio",
         [](BrowserSettings& s) { s.pageAudio = false; },
         0,
         1,
         {PageAudioBridge::switchScript(false)},
         {0, 0}},
        {"size", [](BrowserSettings& s) { s.width = 1920; }, 0, 0, {}, {1920, 360}},
        {"url", [](BrowserSettings& s) { s.url = "https://example.com/b"; }, 1, 0, {}, {0, 0}},
        {"local file", [](BrowserSettings& s) { s.localFile = FileRef("/tmp/p.html"); }, 1, 0, {}, {0, 0}},
        {"fps", [](BrowserSettings& s) { s.fps = 10; }, 0, 0, {}, {0, 0}},
        {"nothing", [](BrowserSettings&) {}, 0, 0, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        auto renderer = started(base);
        view().commit();
        queue.advance(100ms);
        auto& v = view();
        // Wipes what the start left behind, so that the checks see the effects of apply alone.
        // Loads and installs are compared by difference instead.
        v.size = {0, 0};
        v.evaluated.clear();
        const auto loads = v.loaded.size();
        const auto installs = v.scriptInstalls;
        BrowserSettings changed = base;
        c.change(changed);
        renderer->apply(changed);
        EXPECT_EQ(int(v.loaded.size() - loads), c.reloads) << c.name;
        EXPECT_EQ(v.scriptInstalls - installs, c.scriptInstalls) << c.name;
        EXPECT_EQ(v.evaluated, c.evaluated) << c.name;
        EXPECT_EQ(v.size, c.size) << c.name;
        EXPECT_EQ(renderer->settings(), changed) << c.name;
        // Running the switch script affects the current document alone; the installed bridge must
        // also be rebuilt as disabled, or the next load would turn capture on again.
        if (c.name == "page audio") {
            EXPECT_EQ(v.scripts[0].source, PageAudioBridge::shared().script(false));
        }
        renderer->stop();
    }

    // Not running: only stored.
    auto idle = make(base);
    BrowserSettings changed = base;
    changed.url = "https://example.com/c";
    idle->apply(changed);
    EXPECT_EQ(idle->settings(), changed);
    idle->start();
    // The first load uses the address applied after make, so start must read the stored settings
    // and not those the renderer was made with.
    EXPECT_EQ(view().loaded.back(), "https://example.com/c");
}

// Each round takes 3 s (999 ms, 1 ms and 2 s), so the six crashes fall at 0, 3, 6, 9, 12 and 15 s,
// well within one minute.
TEST_F(BrowserRendererTest, SixCrashesWithinAMinuteStopTheReloads) {
    auto renderer = started();
    view().commit();
    for (int crash = 1; crash <= 6; ++crash) {
        const auto loads = view().loaded.size();
        view().crash();
        EXPECT_FALSE(renderer->committed());
        EXPECT_EQ(store->stats().webProcessCrashes, crash);
        // Stopping 1 ms short and then stepping over the edge pins the reload delay to one second
        // exactly.
        queue.advance(999ms);
        EXPECT_EQ(view().loaded.size(), loads) << "not before a second";
        queue.advance(1ms);
        EXPECT_EQ(view().loaded.size(), loads + (crash <= 5 ? 1 : 0)) << "crash " << crash;
        if (crash <= 5) view().commit();
        queue.advance(2s);
    }
    EXPECT_EQ(store->stats().lastError, "The page keeps crashing");
    // Waits until the crashes are older than the minute, to show that their ageing does not bring
    // back a reload by itself.
    queue.advance(60s);
    // The first load plus the reloads after crashes one to five.
    EXPECT_EQ(view().loaded.size(), 6u) << "no reload comes later either";

    // Spread out over more than a minute each, crashes never stop the reloads.
    auto spread = started();
    // With 61 s between them no minute holds two crashes, so even eight, more than the six that
    // stopped the first renderer, each get their reload.
    for (int crash = 1; crash <= 8; ++crash) {
        const auto loads = view().loaded.size();
        view().crash();
        queue.advance(61s);
        EXPECT_EQ(view().loaded.size(), loads + 1) << "crash " << crash;
    }
}

// A page its engine ended for its memory says so with the limit, naming the page by its host only (a
// widget's key sits in its path or query), reloads as a crash does, and is stopped for good with the
// same sentence once it keeps going past the limit.
TEST_F(BrowserRendererTest, APageEndedForItsMemorySaysSoAndReloadsAsACrashDoes) {
    pages->memoryLimitMB = 512;
    auto renderer = started({"https://chat.example.com/widget?token=s3cret", 640, 360, 30});
    view().commit();
    const std::string sentence =
        "The page chat.example.com used more than 512 MB and was stopped; reload it from its properties.";
    for (int end = 1; end <= 6; ++end) {
        const auto loads = view().loaded.size();
        view().crash(PageProcessEnd::exceededMemoryLimit);
        EXPECT_EQ(store->stats().lastError, sentence) << "end " << end;
        EXPECT_EQ(store->stats().memoryLimitEnds, end);
        // An end for memory counts as a crash too, which is how it comes under the same limit on
        // reloads.
        EXPECT_EQ(store->stats().webProcessCrashes, end);
        queue.advance(1s);
        EXPECT_EQ(view().loaded.size(), loads + (end <= 5 ? 1 : 0)) << "end " << end;
        // Leaves before the commit: nothing was reloaded after the sixth end, and a commit clears
        // lastError, which is checked after the loop.
        if (end > 5) break;
        view().commit();
        EXPECT_FALSE(store->stats().lastError) << "the reloaded page shows again";
        EXPECT_EQ(store->stats().memoryEnd, sentence) << "kept for whoever counts the ends";
        queue.advance(2s);
    }
    EXPECT_EQ(store->stats().lastError, sentence) << "not just that it keeps crashing";
    queue.advance(60s);
    EXPECT_EQ(view().loaded.size(), 6u);

    // A local file is named by its file name; without a known limit the sentence names none.
    pages->memoryLimitMB.reset();
    BrowserSettings local{"", 640, 360, 30};
    local.localFile = FileRef{"/srv/overlays/alerts.html"};
    auto file = started(local);
    view().crash(PageProcessEnd::exceededMemoryLimit);
    EXPECT_EQ(store->stats().lastError,
              "The page alerts.html ran out of memory and was stopped; reload it from its properties.");
    // Other ends of the page's process are no memory end.
    view().crash(PageProcessEnd::crashed);
    // Six ends from the first renderer and one from this one, since both write to the same store;
    // the plain crash adds none.
    EXPECT_EQ(store->stats().memoryLimitEnds, 7);
}

TEST_F(BrowserRendererTest, APageThatStopsAnsweringIsEndedAndReloaded) {
    auto renderer = started();
    view().hang = true;
    view().commit();
    // Each hung snapshot is abandoned 3 to 4 s after it was taken, and retried at once.
    queue.advance(8s);
    // At 3 to 4 s each, two abandonments are certain by 8 s, while a third cannot come before 9 s,
    // so the count is exact.
    EXPECT_EQ(renderer->pump().abandoned(), 2);
    EXPECT_EQ(view().endRequests, 0);
    queue.advance(4s);
    EXPECT_EQ(renderer->pump().abandoned(), 3);
    EXPECT_EQ(view().endRequests, 1) << "the third abandonment in a row ends the page's process";
    EXPECT_EQ(store->stats().webProcessCrashes, 1);
    const auto loads = view().loaded.size();
    // Must be cleared before the reload commits, or the new document's first snapshot would hang
    // as well.
    view().hang = false;
    queue.advance(1s);
    EXPECT_EQ(view().loaded.size(), loads + 1) << "the crash path reloads it";
    view().commit();
    const auto shots = view().issued.size();
    queue.advance(1s);
    EXPECT_GE(view().issued.size(), shots + 29) << "pictures flow again";
    // A snapshot that completes ends the run, so earlier hangs do not count towards ending the
    // page's process again.
    EXPECT_EQ(renderer->pump().abandonedInARow(), 0);
}

TEST_F(BrowserRendererTest, StopClosesThePageAndLateResultsChangeNothing) {
    auto renderer = started();
    // Keeps the snapshot taken at the commit in flight while the renderer is stopped; the 5 s
    // below then let its result arrive late, and seq() staying 0 shows that it was not published.
    view().latency = 100ms;
    view().commit();
    renderer->stop();
    EXPECT_EQ(view().closes, 1);
    EXPECT_FALSE(renderer->running());
    queue.advance(5s);
    store->flush();
    EXPECT_EQ(store->seq(), 0u);
    EXPECT_EQ(view().issued.size(), 1u);
    renderer->start();
    EXPECT_EQ(pages->views.size(), 1u) << "a stopped renderer is not started again";
}

TEST_F(BrowserRendererTest, WithoutADisplayTheErrorSaysSo) {
    pages->refuseWith = "No display to draw web pages on.";
    auto renderer = started();
    EXPECT_EQ(store->stats().lastError, "No display to draw web pages on.");
    EXPECT_FALSE(renderer->page());
    // With no page made, time going by and a stop must still be harmless; the test passes this
    // part by getting through it.
    queue.advance(5s);
    renderer->stop();
}

TEST(PageAudioBridge, PlaceholdersAndTheWorkletScheme) {
    // The second use of the enabled placeholder, at the end of the text, checks that each
    // occurrence is replaced and not just the first.
    PageAudioBridge bridge(
        "h=__VT_HANDLER__;e=__VT_ENABLED__;b=__VT_BATCH__;u=__VT_WORKLET_URL__;w=__VT_WORKLET_SRC__;"
        "again=__VT_ENABLED__",
        "registerProcessor('x', \"q\");\n");
    // The handler name goes in bare, but the worklet source becomes a complete string literal with
    // its own quotes: inner quotes and the line end are escaped, so the source cannot break the
    // script around it.
    EXPECT_EQ(bridge.script(true), "h=rurezovAudio;e=true;b=2048;u=rurezov-audio://capture/worklet.js;"
                                   "w=\"registerProcessor('x', \\\"q\\\");\\n\";again=true");
    EXPECT_TRUE(contains(bridge.script(false), "e=false;"));
    EXPECT_EQ(PageAudioBridge::switchScript(false),
              "window.__rurezovAudio && window.__rurezovAudio.setEnabled(false);");
    // Text that is not UTF-8 gives an empty literal, so the script around it still parses.
    EXPECT_EQ(PageAudioBridge("w=__VT_WORKLET_SRC__", "\xff\xfe").script(true), "w=\"\"") << "not UTF-8";

    // The program's own resources are there and filled in.
    const auto script = PageAudioBridge::shared().script(true);
    EXPECT_FALSE(PageAudioBridge::shared().workletSource().empty());
    // Catches a placeholder present in the program's own script that the bridge does not know how
    // to fill in.
    EXPECT_FALSE(contains(script, "__VT_"));
    EXPECT_TRUE(contains(script, "registerProcessor"));

    BrowserAudioSchemeHandler handler("worklet text");
    auto served = handler("rurezov-audio://capture/worklet.js");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "worklet text");
    // Compared as a list, so the order of the headers counts too. The length 12 is that of
    // "worklet text".
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "text/javascript; charset=utf-8"},
        {"Access-Control-Allow-Origin", "*"},
        {"Content-Length", "12"},
        {"Cache-Control", "no-store"}};
    EXPECT_EQ(served->headers, headers);
    for (std::string other : {"rurezov-audio://capture/other.js", "rurezov-audio://capture/", "not a url"})
        EXPECT_EQ(handler(other), std::unexpected(PageSchemeFailure::fileDoesNotExist)) << other;
}

TEST(BrowserRendererCSS, TheStyleSheetBecomesOneStringLiteral) {
    // The quotes are escaped for the literal, while the closing style tag can stay as it is
    // because textContent is not parsed as HTML. The script looks its element up by id before
    // making one, so running it again replaces the style sheet instead of adding another.
    EXPECT_EQ(BrowserRenderer::customCSSScript("a{content:\"</style>\"}"),
              "(function(){var id='rurezov-custom-css';var s=document.getElementById(id);if(!s){s=document."
              "createElement('style');s.id=id;(document.head||document.documentElement).appendChild(s);}s."
              "textContent=\"a{content:\\\"</style>\\\"}\";})();");
}

} // namespace
} // namespace divezuz
