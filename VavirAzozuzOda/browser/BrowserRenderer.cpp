/*
 * Hosts one web page for a browser source: sets up the page view, routes its events to the
 * snapshot pump and the frame store, applies changed settings and reloads after the web process
 * ends. A renderer runs once, since start() does nothing after stop(). Page events and delayed
 * tasks hold weak references, so they never keep it alive. committed_ and hasPage_ are passed on
 * to the pump wherever they change. A page that stops answering has its process ended by the
 * watchdog and then takes the same path as a crash.
 */
#include "VavirAzozuzOda/browser/BrowserRenderer.h"

#include "VavirAzozuzOda/browser/BrowserAudioSchemeHandler.h"
#include "VavirAzozuzOda/browser/PageAudioBridge.h"
#include "VavirAzozuzOda/browser/PageURL.h"
#include "VavirAzozuzOda/log/VTLog.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace divezuz {

namespace {

const VTLog& browserRendererLog() {
    static const VTLog instance("BrowserSource");
    return instance;
}

} // namespace

// The callbacks rely on weak_from_this(), which gives a usable reference only once a shared_ptr
// owns the object, so renderers are created here.
std::shared_ptr<BrowserRenderer>
BrowserRenderer::make(BrowserSettings settings, std::shared_ptr<BrowserFrameStore> store,
                      BrowserHostStyle style, std::shared_ptr<PageViewFactory> pages, MessageSink sink) {
    return std::shared_ptr<BrowserRenderer>(
        new BrowserRenderer(std::move(settings), std::move(store), style, std::move(pages), std::move(sink)));
}

// The pump is built from the members pages_ and store_, because the parameters have been moved
// from by then. Both members must therefore be declared before pump_.
BrowserRenderer::BrowserRenderer(BrowserSettings settings, std::shared_ptr<BrowserFrameStore> store,
                                 BrowserHostStyle style, std::shared_ptr<PageViewFactory> pages,
                                 MessageSink sink)
    : settings_(std::move(settings)), store_(std::move(store)), style_(style), pages_(std::move(pages)),
      sink_(std::move(sink)), pump_(BrowserSnapshotPump::make(pages_->mainQueue(), store_)) {}

BrowserRenderer::~BrowserRenderer() {
    stop();
}

// Read from the main queue's clock, so the crash window follows whatever time that queue runs on.
double BrowserRenderer::now() const {
    return std::chrono::duration<double>(pages_->mainQueue().now().time_since_epoch()).count();
}

// The JSON dump doubles as a quoted script literal: quotes, backslashes and line breaks in the CSS
// come out escaped and cannot end the string early. The script looks its style element up by id,
// so running it again replaces the text instead of adding a second sheet.
std::string BrowserRenderer::customCSSScript(std::string_view css) {
    std::string literal = "\"\"";
    try {
        literal = nlohmann::json(std::string(css)).dump();
    } catch (const nlohmann::json::exception&) {
        // Not UTF-8: the page gets an empty style sheet.
    }
    return "(function(){var id='rurezov-custom-css';var s=document.getElementById(id);if(!s){s=document."
           "createElement('style');s.id=id;(document.head||document.documentElement).appendChild(s);}s."
           "textContent=" +
           literal + ";})();";
}

// With "example.org" and 512 it begins "The page example.org used more than 512 MB"; with an empty
// name and no limit, "The page ran out of memory".
std::string BrowserRenderer::memorySentence(const std::string& page, std::optional<std::uint64_t> limitMB) {
    const std::string named = page.empty() ? std::string("The page") : fmt::format("The page {}", page);
    if (!limitMB) return named + " ran out of memory and was stopped; reload it from its properties.";
    return fmt::format("{} used more than {} MB and was stopped; reload it from its properties.", named,
                       *limitMB);
}

// A local file wins over the address, as in load(). An unusable address gives an empty name, which
// memorySentence() words as "The page".
std::string BrowserRenderer::pageNameForUser() const {
    if (settings_.localFile) return settings_.localFile->fileName();
    auto url = pageURL(settings_.url);
    return url ? pageName(*url) : std::string();
}

void BrowserRenderer::start() {
    if (running_ || stopped_) return;
    running_ = true;

    PageViewConfig config;
    config.width = int(settings_.width);
    config.height = int(settings_.height);
    config.applicationName = "Divezuz";
    config.messageHandlers = {std::string(PageAudioBridge::handlerName)};
    config.schemes = {{std::string(PageAudioBridge::scheme),
                       BrowserAudioSchemeHandler(PageAudioBridge::shared().workletSource())}};
    auto made = pages_->makePageView(config);
    if (!made) {
        browserRendererLog().error(fmt::format("no page view: {}", made.error()));
        store_->updateStats([&](BrowserSourceStats& stats) { stats.lastError = made.error(); });
        return;
    }
    page_ = std::move(*made);

    // The renderer owns the page and the page holds these callbacks; a strong reference in them
    // would be a cycle that keeps both alive.
    std::weak_ptr<BrowserRenderer> weak = weak_from_this();
    PageEvents events;
    events.committed = [weak] {
        if (auto self = weak.lock()) self->committedNavigation();
    };
    events.finished = [weak] {
        if (auto self = weak.lock()) self->finishedNavigation();
    };
    events.failed = [weak](bool provisional, const std::string& message) {
        if (auto self = weak.lock())
            self->reportLoadFailure(message, provisional ? "provisional load failed: " : "load failed: ");
    };
    events.processEnded = [weak](PageProcessEnd reason) {
        if (auto self = weak.lock()) self->recoverFromCrash(reason);
    };
    events.message = [weak](const std::string& handler, std::optional<std::string> text) {
        auto self = weak.lock();
        if (self && handler == PageAudioBridge::handlerName && self->sink_) self->sink_(std::move(text));
    };
    events.painted = [weak] {
        if (auto self = weak.lock()) self->pump_->pagePainted();
    };
    page_->setEvents(std::move(events));

    // Installed ahead of load(), so that the first document already gets both scripts.
    installScripts();
    backingScale_ = std::max(page_->backingScale(), 1.0);
    pump_->setWidth(double(settings_.width), backingScale_);
    pump_->setFPS(double(settings_.fps));
    pump_->setView(page_);
    pump_->setRunning(true);
    load();
    armWatchdog();
}

void BrowserRenderer::stop() {
    if (!running_) {
        // Stopping before any start still counts: a later start() then returns at once.
        stopped_ = true;
        return;
    }
    running_ = false;
    stopped_ = true;
    pump_->invalidate();
    pump_->setRunning(false);
    // The pump lets go of the view before the page is closed below.
    pump_->setView(nullptr);
    watchdog_.cancel();
    if (page_) {
        page_->close();
        page_.reset();
    }
}

void BrowserRenderer::installScripts() {
    if (!page_) return;
    page_->setUserScripts({
        {PageAudioBridge::shared().script(settings_.pageAudio), true, true},
        {customCSSScript(settings_.css), false, false},
    });
}

// Clears the committed state before asking for the new page; committedNavigation() sets it again.
// The settings are read at this moment, so a delayed reload uses the latest ones.
void BrowserRenderer::load() {
    if (!page_) return;
    pump_->invalidate();
    committed_ = false;
    pump_->setCommitted(false);
    hasPage_ = true;
    pump_->setHasPage(true);
    // Counts attempts, including those that end below with an empty path or an unusable address.
    loads_ += 1;

    if (settings_.localFile) {
        // Bookmarks never resolve here: the stored path is the file.
        const FileRef& file = *settings_.localFile;
        if (file.path.empty()) {
            store_->updateStats(
                [&](BrowserSourceStats& stats) { stats.lastError = "Can't open " + file.fileName(); });
            return;
        }
        // A relative path is resolved against the process's current directory, since a file URL
        // needs a full path.
        page_->loadURL(fileURL(std::filesystem::absolute(file.path)), kLoadTimeoutSeconds);
        return;
    }
    auto url = pageURL(settings_.url);
    if (!url) {
        hasPage_ = false;
        pump_->setHasPage(false);
        // A blank page would publish nothing but transparency: the old picture goes instead.
        store_->clear();
        page_->loadHTML("<html><body></body></html>");
        return;
    }
    page_->loadURL(*url, kLoadTimeoutSeconds);
}

void BrowserRenderer::apply(const BrowserSettings& settings) {
    // Without a running page the settings are only stored; start() reads them when it sets up the
    // view.
    if (!running_ || !page_) {
        settings_ = settings;
        return;
    }
    const BrowserSettings old = settings_;
    settings_ = settings;
    // The installed scripts serve documents loaded later; the evaluations below bring the same
    // change to the page already showing.
    if (old.css != settings.css || old.pageAudio != settings.pageAudio) installScripts();
    if (old.css != settings.css) page_->evaluateScript(customCSSScript(settings.css));
    if (old.pageAudio != settings.pageAudio)
        page_->evaluateScript(PageAudioBridge::switchScript(settings.pageAudio));
    if (old.width != settings.width || old.height != settings.height) {
        page_->setSize(int(settings.width), int(settings.height));
        pump_->setWidth(double(settings.width), backingScale_);
    }
    // Comes after the scripts and the size, so that the new page loads with both already in place.
    if (old.url != settings.url || old.localFile != settings.localFile) load();
    if (old.fps != settings.fps) pump_->setFPS(double(settings.fps));
}

void BrowserRenderer::committedNavigation() {
    committed_ = true;
    // An earlier load error or memory sentence stays in lastError until a page commits.
    store_->updateStats([](BrowserSourceStats& stats) {
        stats.loaded = true;
        stats.lastError.reset();
    });
    pump_->setCommitted(true);
}

void BrowserRenderer::finishedNavigation() {
    if (page_) page_->evaluateScript(customCSSScript(settings_.css));
    pump_->pump();
}

// The prefix goes to the log only; the statistics keep the bare message.
void BrowserRenderer::reportLoadFailure(const std::string& message, std::string_view prefix) {
    store_->updateStats([&](BrowserSourceStats& stats) { stats.lastError = message; });
    browserRendererLog().error(std::string(prefix) + message);
}

void BrowserRenderer::recoverFromCrash(PageProcessEnd reason) {
    // The engine ended a page that went past its memory: said in the source's row, Stats and a scripted
    // run's log until a reload shows the page again.
    const bool overMemory = reason == PageProcessEnd::exceededMemoryLimit;
    const std::string memory =
        overMemory ? memorySentence(pageNameForUser(), pages_->pageMemoryLimitMB()) : "";
    store_->updateStats([&](BrowserSourceStats& stats) {
        stats.webProcessCrashes += 1;
        if (!overMemory) return;
        stats.memoryLimitEnds += 1;
        stats.lastError = memory;
        stats.memoryEnd = memory;
    });
    if (overMemory) browserRendererLog().error(memory);
    const double t = now();
    // Forgets crashes that have left the window before adding this one, so the size below includes
    // the present crash.
    std::erase_if(recentCrashes_, [&](double at) { return t - at >= kCrashWindowSeconds; });
    recentCrashes_.push_back(t);
    browserRendererLog().error(fmt::format("web content process terminated: {} ({} in the last minute)",
                                           describe(reason), recentCrashes_.size()));
    committed_ = false;
    pump_->setCommitted(false);
    pump_->invalidate();
    // The comparison is strict: kCrashLimit crashes within the window are each followed by a
    // reload, and the next one is not. After that, a new address or file given to apply() still
    // loads.
    if (recentCrashes_.size() > kCrashLimit) {
        // The memory sentence says more than that the page keeps ending, and what to do.
        if (!overMemory)
            store_->updateStats(
                [](BrowserSourceStats& stats) { stats.lastError = "The page keeps crashing"; });
        return;
    }
    std::weak_ptr<BrowserRenderer> weak = weak_from_this();
    pages_->mainQueue().postAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::duration<double>(kReloadDelaySeconds)),
                                  [weak] {
                                      // The renderer may have been stopped or destroyed during the
                                      // delay, and stop() does not cancel this task, so both are
                                      // checked here.
                                      auto self = weak.lock();
                                      if (self && self->running_) self->load();
                                  });
}

// Each timer fires once and watchdogTick() arms the next. Keeping the handle lets stop() cancel
// the one that is waiting.
void BrowserRenderer::armWatchdog() {
    std::weak_ptr<BrowserRenderer> weak = weak_from_this();
    watchdog_ = pages_->mainQueue().postAfter(std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->watchdogTick();
    });
}

void BrowserRenderer::watchdogTick() {
    if (!running_) return;
    pump_->watchdogTick();
    if (pump_->abandonedInARow() >= kStuckAbandonments && page_) {
        browserRendererLog().error("page stopped answering; ending its web process");
        // Reset before the process is ended, so that the next tick does not count the same
        // abandonments and end it a second time.
        pump_->forgetAbandonments();
        // The process's end comes back as a crash, which reloads the page.
        page_->endWebProcess();
    }
    // Armed again even after ending the process, so the reloaded page is watched too; the chain
    // stops once running_ is false.
    armWatchdog();
}

} // namespace divezuz
