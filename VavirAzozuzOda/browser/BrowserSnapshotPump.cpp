#include "VavirAzozuzOda/browser/BrowserSnapshotPump.h"

#include "VavirAzozuzOda/log/VTLog.h"

#include <algorithm>
#include <chrono>

namespace divezuz {

std::shared_ptr<BrowserSnapshotPump> BrowserSnapshotPump::make(MainQueue& queue,
                                                               std::shared_ptr<BrowserFrameStore> store) {
    return std::shared_ptr<BrowserSnapshotPump>(new BrowserSnapshotPump(queue, std::move(store)));
}

double BrowserSnapshotPump::now() const {
    return std::chrono::duration<double>(queue_.now().time_since_epoch()).count();
}

void BrowserSnapshotPump::setView(std::shared_ptr<PageView> view) {
    view_ = std::move(view);
    pump();
}

void BrowserSnapshotPump::setRunning(bool running) {
    running_ = running;
    pump();
}

void BrowserSnapshotPump::setCommitted(bool committed) {
    committed_ = committed;
    // A new document draws its first picture whether or not it was seen drawing.
    if (committed) painted_ = true;
    pump();
}

void BrowserSnapshotPump::setHasPage(bool hasPage) {
    hasPage_ = hasPage;
    pump();
}

void BrowserSnapshotPump::setWidth(double width, double backingScale) {
    if (width != width_) painted_ = true;
    width_ = width;
    backingScale_ = backingScale > 0 ? backingScale : 1;
}

void BrowserSnapshotPump::setFPS(double fps) {
    if (fps == fps_) return;
    fps_ = fps;
    nextDue_ = 0;
    pump();
}

void BrowserSnapshotPump::invalidate() {
    inFlight_ = false;
    generation_ += 1;
}

void BrowserSnapshotPump::pagePainted() {
    painted_ = true;
    pump();
}

void BrowserSnapshotPump::setOnlyWhileShown(bool only) {
    onlyWhileShown_ = only;
    askedAt_ = -1;
    pump();
}

bool BrowserSnapshotPump::shown(double t) {
    if (!onlyWhileShown_) return true;
    const std::uint64_t asks = store_->asks();
    // The first look counts as an ask: a page just made gets its first picture before it is shown.
    if (asks != asksSeen_ || askedAt_ < 0) {
        asksSeen_ = asks;
        askedAt_ = t;
    }
    return t - askedAt_ < kHiddenAfter;
}

void BrowserSnapshotPump::pump() {
    if (!running_ || !committed_ || !hasPage_ || inFlight_ || timerArmed_ || !view_) return;
    // Nothing new drawn: the picture in the store is the page's, and the next paint pumps again.
    if (!painted_ && !checkUp_ && view_->tellsPaints()) return;
    double t = now();
    double wakeAt = nextDue_;
    if (!shown(t)) {
        // Hidden: look again shortly, so that a page shown again catches up within a few frames.
        wakeAt = t + kHiddenPoll;
    } else if (t >= nextDue_ - 1e-9) {
        // Within a nanosecond counts as due: the clock and the wake-up's delay are whole nanoseconds.
        // The page holds the picture shown and the one being made, no more: a snapshot finished
        // while the last is still being uploaded would be a third. The store wakes the pump once it
        // has published that one.
        if (!store_->settled(storeWake())) return;
        double fps = std::clamp(fps_, 1.0, 60.0);
        // Behind schedule, the cadence restarts from now: no catch-up bursts.
        nextDue_ = std::max(t, nextDue_ + 1 / fps);
        takeSnapshot(t);
        return;
    }
    timerArmed_ = true;
    std::weak_ptr<BrowserSnapshotPump> weak = weak_from_this();
    // Rounded up to a whole nanosecond, so the wake-up never runs before it is due and spins.
    auto delay =
        std::max(std::chrono::ceil<std::chrono::nanoseconds>(std::chrono::duration<double>(wakeAt - t)),
                 std::chrono::nanoseconds(1));
    queue_.postAfter(delay, [weak] {
        if (auto self = weak.lock()) {
            self->timerArmed_ = false;
            self->pump();
        }
    });
}

std::function<void()> BrowserSnapshotPump::storeWake() {
    // Runs on the upload queue: the pump is reached weakly, and only on the main queue, so that it
    // never ends on the store's own thread.
    return [&queue = queue_, weak = weak_from_this()] {
        queue.post([weak] {
            if (auto self = weak.lock()) self->pump();
        });
    };
}

void BrowserSnapshotPump::takeSnapshot(double at) {
    inFlight_ = true;
    // A check-up's picture is the one the store holds already.
    const bool publish = painted_ || !view_->tellsPaints();
    // A paint from now on may not be in this snapshot.
    painted_ = false;
    checkUp_ = false;
    inFlightSince_ = at;
    lastIssued_ = at;
    std::uint64_t generation = generation_;
    std::weak_ptr<BrowserSnapshotPump> weak = weak_from_this();
    view_->takeSnapshot(
        width_ / backingScale_, [weak, generation, at, publish](std::optional<PageSnapshot> picture,
                                                                std::optional<std::string> error) {
            if (auto self = weak.lock())
                self->finishSnapshot(generation, at, publish, std::move(picture), std::move(error));
        });
    issueCost_ = now() - at;
}

void BrowserSnapshotPump::finishSnapshot(std::uint64_t generation, double issued, bool publish,
                                         std::optional<PageSnapshot> picture,
                                         std::optional<std::string> error) {
    double t = now();
    // A reload, crash, stop or abandonment happened since: the late result changes nothing.
    if (generation != generation_) return;
    inFlight_ = false;
    abandonedInARow_ = 0;
    if (picture && picture->pixels && !publish) {
        // The page answered; what it shows is published already.
    } else if (picture && picture->pixels) {
        // The pixels are read on the upload queue, off this thread.
        BrowserFrameStore::Pixels pixels = [make = std::move(picture->pixels)] {
            return std::make_shared<const Bitmap>(make());
        };
        store_->submit(std::move(pixels), t - issued, issueCost_ + (now() - t));
    } else {
        // The page's newest drawing never arrived: the next due time tries again.
        painted_ = true;
        if (error) store_->updateStats([&](BrowserSourceStats& stats) { stats.lastError = *error; });
    }
    pump();
}

void BrowserSnapshotPump::watchdogTick() {
    if (!running_) return;
    if (inFlight_ && now() - inFlightSince_ > kSnapshotTimeout) {
        static const VTLog log("BrowserSource");
        log.error("snapshot timed out; retrying");
        generation_ += 1;
        inFlight_ = false;
        painted_ = true;
        abandoned_ += 1;
        abandonedInARow_ += 1;
    }
    if (!inFlight_ && !painted_ && now() - lastIssued_ >= kCheckUpAfter) checkUp_ = true;
    pump();
}

} // namespace divezuz
