#pragma once
/// Renders the page of one started browser source in an off-screen page view: sets up the view and
/// the page-audio bridge in it, loads the address (a web page, a local file, or a blank page when
/// the address is unusable), keeps the custom style sheet applied, takes settings changes without a
/// new view, reloads after the page's process ends, and drives the snapshot pump into the frame
/// store. Everything runs on the main thread of its page-view factory.

#include "VavirAzozuzOda/browser/BrowserFrameStore.h"
#include "VavirAzozuzOda/browser/BrowserHostStyle.h"
#include "VavirAzozuzOda/browser/BrowserSnapshotPump.h"
#include "VavirAzozuzOda/model/BrowserSettings.h"
#include "platform/web/PageViewFactory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class BrowserRenderer : public std::enable_shared_from_this<BrowserRenderer> {
public:
    /// Takes what the page posts to the page-audio bridge; no text when it posted something else.
    using MessageSink = std::function<void(std::optional<std::string> text)>;

    static constexpr double kLoadTimeoutSeconds = 60;
    static constexpr double kCrashWindowSeconds = 60;
    /// More ends of the page's process than this within the window stop the reloads.
    static constexpr std::size_t kCrashLimit = 5;
    static constexpr double kReloadDelaySeconds = 1;
    /// Snapshots abandoned in a row before the page's process is ended: a page that spins must not
    /// hold a core for good.
    static constexpr int kStuckAbandonments = 3;

    /// `settings` arrive clamped.
    static std::shared_ptr<BrowserRenderer> make(BrowserSettings settings,
                                                 std::shared_ptr<BrowserFrameStore> store,
                                                 BrowserHostStyle style,
                                                 std::shared_ptr<PageViewFactory> pages, MessageSink sink);
    ~BrowserRenderer();
    BrowserRenderer(const BrowserRenderer&) = delete;
    BrowserRenderer& operator=(const BrowserRenderer&) = delete;

    /// Makes the page view, loads the page and starts the watchdog. Once only.
    void start();
    /// Tears everything down for good.
    void stop();
    /// Applies changed settings (clamped) to the running page; only stores them otherwise.
    void apply(const BrowserSettings& settings);
    /// Snapshots only while a program or preview asks the store for the page's picture.
    void snapshotOnlyWhileShown(bool only) { pump_->setOnlyWhileShown(only); }

    /// The script that puts `css` into the page's own style element.
    static std::string customCSSScript(std::string_view css);
    /// What the source says when its page's process was ended for its memory: "The page example.com
    /// used more than 512 MB and was stopped; reload it from its properties." `page` is the page's
    /// host or file name; without a known limit the sentence names none.
    static std::string memorySentence(const std::string& page, std::optional<std::uint64_t> limitMB);

    const BrowserSettings& settings() const { return settings_; }
    BrowserHostStyle style() const { return style_; }
    bool running() const { return running_; }
    bool committed() const { return committed_; }
    bool hasPage() const { return hasPage_; }
    /// Loads begun so far.
    int loads() const { return loads_; }
    double backingScale() const { return backingScale_; }
    const BrowserSnapshotPump& pump() const { return *pump_; }
    /// The page view while running. For tests.
    PageView* page() const { return page_.get(); }

private:
    BrowserRenderer(BrowserSettings settings, std::shared_ptr<BrowserFrameStore> store,
                    BrowserHostStyle style, std::shared_ptr<PageViewFactory> pages, MessageSink sink);
    double now() const;
    void load();
    void installScripts();
    void armWatchdog();
    void watchdogTick();
    void committedNavigation();
    void finishedNavigation();
    void reportLoadFailure(const std::string& message, std::string_view prefix);
    void recoverFromCrash(PageProcessEnd reason);
    /// The page's host or file name, for sentences.
    std::string pageNameForUser() const;

    BrowserSettings settings_;
    std::shared_ptr<BrowserFrameStore> store_;
    BrowserHostStyle style_;
    std::shared_ptr<PageViewFactory> pages_;
    MessageSink sink_;
    std::shared_ptr<BrowserSnapshotPump> pump_;
    std::shared_ptr<PageView> page_;
    bool running_ = false;
    bool stopped_ = false;
    bool committed_ = false;
    bool hasPage_ = false;
    int loads_ = 0;
    double backingScale_ = 1;
    CancelHandle watchdog_;
    std::vector<double> recentCrashes_;
};

} // namespace divezuz
