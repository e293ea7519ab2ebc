#pragma once
// A page view on virtual time: records what the renderer asks of it, finishes snapshots after a
// set latency (or fails or hangs them), and lets the test play the page's events.

#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/web/PageViewFactory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::testing {

inline double seconds(MainQueue::TimePoint t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

class FakePageView final : public PageView {
public:
    explicit FakePageView(VirtualMainQueue& queue, PageViewConfig config = {})
        : config(std::move(config)), queue_(queue) {}

    void setEvents(PageEvents e) override { events = std::move(e); }
    void setUserScripts(const std::vector<PageUserScript>& s) override {
        scripts = s;
        ++scriptInstalls;
    }
    void loadURL(const std::string& url, double timeoutSeconds) override {
        loaded.push_back(url);
        lastTimeout = timeoutSeconds;
    }
    void loadHTML(const std::string& html) override { loaded.push_back("html:" + html); }
    void evaluateScript(const std::string& script, ScriptDone done) override {
        evaluated.push_back(script);
        if (done) done(std::string("undefined"));
    }
    void setSize(int w, int h) override { size = {w, h}; }
    void takeSnapshot(double widthPoints, SnapshotDone done) override {
        issued.push_back(seconds(queue_.now()));
        lastWidth = widthPoints;
        if (hang) {
            pending = std::move(done);
            return;
        }
        auto error = failWith;
        queue_.postAfter(latency, [done = std::move(done), error, read = onRead, colour = paint] {
            if (error) {
                done(std::nullopt, error);
                return;
            }
            PageSnapshot shot;
            shot.width = 4;
            shot.height = 4;
            shot.pixels = [read, colour] {
                if (read) read();
                Bitmap picture(4, 4);
                if (colour)
                    for (std::size_t at = 0; at < picture.pixels.size(); at += 4)
                        std::copy(colour->begin(), colour->end(), picture.pixels.begin() + long(at));
                return picture;
            };
            done(std::move(shot), std::nullopt);
        });
    }
    void endWebProcess() override {
        ++endRequests;
        if (events.processEnded)
            queue_.post(
                [processEnded = events.processEnded] { processEnded(PageProcessEnd::endedOnRequest); });
    }
    double backingScale() const override { return 1; }
    bool tellsPaints() const override { return tellsOfPaints; }
    void close() override {
        ++closes;
        events = {};
    }

    // The page's side.
    void commit() {
        if (events.committed) events.committed();
    }
    void finish() {
        if (events.finished) events.finished();
    }
    void crash(PageProcessEnd reason = PageProcessEnd::crashed) {
        if (events.processEnded) events.processEnded(reason);
    }

    PageViewConfig config;
    PageEvents events;
    std::vector<PageUserScript> scripts;
    int scriptInstalls = 0;
    std::vector<std::string> loaded;
    double lastTimeout = 0;
    std::vector<std::string> evaluated;
    std::pair<int, int> size{0, 0};
    std::vector<double> issued;
    double lastWidth = 0;
    std::chrono::nanoseconds latency = std::chrono::milliseconds(10);
    bool hang = false;
    /// Whether the page says when it draws, as WebKit's does.
    bool tellsOfPaints = false;
    std::optional<std::string> failWith;
    SnapshotDone pending;
    /// What every pixel of a snapshot holds (RGBA); clear when none.
    std::optional<std::array<std::uint8_t, 4>> paint;
    /// Runs where a snapshot's pixels are read (the frame store's upload).
    std::function<void()> onRead;
    int endRequests = 0;
    int closes = 0;

private:
    VirtualMainQueue& queue_;
};

/// Hands out fake views (or refuses, like a machine without a display) on a virtual main queue.
class FakePageViewFactory final : public PageViewFactory {
public:
    explicit FakePageViewFactory(VirtualMainQueue& queue) : queue_(queue) {}

    std::expected<std::shared_ptr<PageView>, std::string>
    makePageView(const PageViewConfig& config) override {
        if (refuseWith) return std::unexpected(*refuseWith);
        views.push_back(std::make_shared<FakePageView>(queue_, config));
        return views.back();
    }
    MainQueue& mainQueue() override { return queue_; }
    bool onMainThread() const override { return onMain; }
    std::optional<std::uint64_t> pageMemoryLimitMB() const override { return memoryLimitMB; }

    FakePageView& view() { return *views.back(); }

    std::vector<std::shared_ptr<FakePageView>> views;
    std::optional<std::string> refuseWith;
    bool onMain = true;
    std::optional<std::uint64_t> memoryLimitMB;

private:
    VirtualMainQueue& queue_;
};

} // namespace divezuz::testing
