#pragma once
/// Turns the page an off-screen renderer shows into page pictures at the source's frame rate: one
/// snapshot at a time and none while the store is still uploading the last, paced on the main
/// queue's clock, each finished one handed to the frame store, and snapshots that never finish
/// abandoned by the watchdog. A page that drew nothing new, or that nothing shows, costs no snapshot.
/// Everything runs on the main queue.

#include "VavirAzozuzOda/browser/BrowserFrameStore.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/web/PageView.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace divezuz {

class BrowserSnapshotPump : public std::enable_shared_from_this<BrowserSnapshotPump> {
public:
    /// Snapshots older than this are abandoned at the next watchdog tick.
    static constexpr double kSnapshotTimeout = 3.0;
    /// A page whose picture nobody asked for in this long is hidden: shown at one frame a second (the
    /// slowest preview), it is asked for every second.
    static constexpr double kHiddenAfter = 2.5;
    /// How often a hidden page looks whether it is asked for again.
    static constexpr double kHiddenPoll = 0.1;
    /// A shown page that drew nothing for this long is still asked for a snapshot, one that is not
    /// published, so that the watchdog finds a page that stopped answering.
    static constexpr double kCheckUpAfter = 5.0;

    static std::shared_ptr<BrowserSnapshotPump> make(MainQueue& queue,
                                                     std::shared_ptr<BrowserFrameStore> store);

    // What the renderer tells the pump; each may start a snapshot at once.
    void setView(std::shared_ptr<PageView> view);
    void setRunning(bool running);
    /// A navigation committed (true) or a new load began (false).
    void setCommitted(bool committed);
    /// A real page is shown, not the blank one.
    void setHasPage(bool hasPage);
    /// Width in pixels and the backing scale of the view; the snapshot is width ÷ scale points wide.
    void setWidth(double width, double backingScale = 1);
    /// A new rate takes effect with a snapshot at once.
    void setFPS(double fps);
    /// A load, a crash or a stop: a snapshot in flight is forgotten and its completion ignored.
    void invalidate();
    /// The page drew something new since the last snapshot was taken. A view that does not tell is
    /// taken to draw all the time.
    void pagePainted();
    /// Whether snapshots wait for the compositor to ask for the page's picture (the store counts
    /// asks): a page no program or preview shows makes none. Off, it is always taken as shown.
    void setOnlyWhileShown(bool only);

    void pump();
    /// Every second, from the renderer's watchdog timer.
    void watchdogTick();

    bool inFlight() const { return inFlight_; }
    bool timerArmed() const { return timerArmed_; }
    std::uint64_t generation() const { return generation_; }
    /// How many snapshots were abandoned by the watchdog.
    int abandoned() const { return abandoned_; }
    /// Abandonments since the last snapshot that completed; the renderer ends a page that keeps
    /// not answering.
    int abandonedInARow() const { return abandonedInARow_; }
    void forgetAbandonments() { abandonedInARow_ = 0; }

private:
    BrowserSnapshotPump(MainQueue& queue, std::shared_ptr<BrowserFrameStore> store)
        : queue_(queue), store_(std::move(store)) {}
    double now() const;
    /// What the store runs once it has published the last snapshot, when the pump waits for that.
    std::function<void()> storeWake();
    /// Whether the compositor asked for the page's picture within kHiddenAfter of `t`.
    bool shown(double t);
    void takeSnapshot(double at);
    void finishSnapshot(std::uint64_t generation, double issued, bool publish,
                        std::optional<PageSnapshot> picture, std::optional<std::string> error);

    MainQueue& queue_;
    std::shared_ptr<BrowserFrameStore> store_;
    std::shared_ptr<PageView> view_;
    bool running_ = false;
    bool committed_ = false;
    bool hasPage_ = false;
    double width_ = 1280;
    double backingScale_ = 1;
    double fps_ = 30;
    bool inFlight_ = false;
    double inFlightSince_ = 0;
    /// The page drew since the last snapshot was issued (or its picture never arrived).
    bool painted_ = true;
    /// A snapshot is due only to see that the page still answers.
    bool checkUp_ = false;
    double lastIssued_ = 0;
    bool onlyWhileShown_ = false;
    std::uint64_t asksSeen_ = 0;
    /// When `asksSeen_` last changed, or when showing was first looked at.
    double askedAt_ = -1;
    bool timerArmed_ = false;
    double nextDue_ = 0;
    double issueCost_ = 0;
    std::uint64_t generation_ = 0;
    int abandoned_ = 0;
    int abandonedInARow_ = 0;
};

} // namespace divezuz
