/*
 * Couples a web page, which lives on the main thread, with callers on other threads. Pictures go
 * from the renderer into the frame store, where image() picks up the latest, and page text goes
 * into the audio capture, which render() drains. The renderer sits in a shared host that posted
 * work can hold after the source is gone. The lifecycle flags and settings share one mutex, and a
 * stopped source does not start again.
 */
#include "VavirAzozuzOda/sources/BrowserSource.h"

#include "VavirAzozuzOda/browser/BrowserSettingsClamp.h"

namespace divezuz {

// The constructor is private, so std::make_shared cannot reach it. The result must be owned by a
// shared_ptr because start() relies on weak_from_this().
std::shared_ptr<BrowserSource> BrowserSource::make(const Uuid& id, const BrowserSettings& settings,
                                                   BrowserHostStyle style,
                                                   std::shared_ptr<PageViewFactory> pages) {
    return std::shared_ptr<BrowserSource>(new BrowserSource(id, settings, style, std::move(pages)));
}

BrowserSource::BrowserSource(const Uuid& id, const BrowserSettings& settings, BrowserHostStyle style,
                             std::shared_ptr<PageViewFactory> pages)
    : id_(id), style_(style), pages_(std::move(pages)),
      audio_(std::make_shared<BrowserAudioCapture>(kAudioAllowance)), host_(std::make_shared<Host>()) {
    const BrowserSettings clamped = clampedBrowserSettings(settings);
    {
        LockGuard lock(lifeMutex_);
        settings_ = clamped;
    }
    store_ = BrowserFrameStore::make({double(clamped.width), double(clamped.height)});
    audio_->setEnabled(clamped.pageAudio);
}

BrowserSource::~BrowserSource() {
    // Captures the host, not this: the work may run on the main thread after the source has been
    // destroyed.
    runOnMain([host = host_] {
        if (host->renderer) host->renderer->stop();
        host->renderer.reset();
    });
}

// On the main thread the work finishes before this returns; from elsewhere it is only queued.
void BrowserSource::runOnMain(std::move_only_function<void()> work) {
    if (pages_->onMainThread())
        work();
    else
        pages_->mainQueue().post(std::move(work));
}

Size BrowserSource::nativeSize() const {
    return store_->size();
}

std::optional<std::string> BrowserSource::problem() const {
    return store_->stats().lastError;
}

std::optional<Image> BrowserSource::image(const SourceTime&) const {
    store_->noteAsked();
    return store_->latest();
}

BrowserSettings BrowserSource::settings() const {
    LockGuard lock(lifeMutex_);
    return settings_;
}

void BrowserSource::start() {
    BrowserSettings settings;
    {
        LockGuard lock(lifeMutex_);
        // Test and set happen under one lock, so two simultaneous starts still lead to one
        // renderer.
        if (started_ || stopped_) return;
        started_ = true;
        settings = settings_;
    }
    // A queued start neither keeps the source alive nor touches a destroyed one. The lock is
    // released by now, since makeRenderer() takes it again and may run inside this very call.
    std::weak_ptr<BrowserSource> weak = weak_from_this();
    runOnMain([weak, settings] {
        if (auto self = weak.lock()) self->makeRenderer(settings);
    });
}

// Main thread.
void BrowserSource::makeRenderer(BrowserSettings settings) {
    {
        LockGuard lock(lifeMutex_);
        // Stopped before the main thread got here: no page at all.
        if (stopped_) return;
    }
    auto renderer = BrowserRenderer::make(
        std::move(settings), store_, style_, pages_,
        [audio = audio_](std::optional<std::string> text) { audio->receive(std::move(text)); });
    host_->renderer = renderer;
    // The compositor asks this source for its picture only while a program or preview shows it.
    renderer->snapshotOnlyWhileShown(true);
    renderer->start();
}

void BrowserSource::stop() {
    {
        LockGuard lock(lifeMutex_);
        // Set before the work is posted, which covers both orders: a makeRenderer() still queued
        // sees the flag and makes no page, and one that already ran left its renderer for the work
        // below.
        stopped_ = true;
    }
    audio_->setEnabled(false);
    runOnMain([host = host_, store = store_] {
        if (host->renderer) host->renderer->stop();
        host->renderer.reset();
        store->close();
    });
}

void BrowserSource::update(const SourceDescriptor& descriptor) {
    if (!descriptor.browser) return;
    const BrowserSettings settings = clampedBrowserSettings(*descriptor.browser);
    bool stopped = false;
    {
        LockGuard lock(lifeMutex_);
        // Compared after clamping, so a request that clamps to the current values changes nothing.
        if (settings == settings_) return;
        settings_ = settings;
        stopped = stopped_;
    }
    store_->setSize({double(settings.width), double(settings.height)});
    // After stop() the new settings are still recorded, but the sound stays off.
    if (!stopped) audio_->setEnabled(settings.pageAudio);
    // Always posted, also on the main thread: updates reach the page in the order they were made.
    pages_->mainQueue().post([host = host_, settings] {
        if (host->renderer) host->renderer->apply(settings);
    });
}

// Real-time: the capture reads only atomics and its rings.
bool BrowserSource::render(int frames, const MediaTime& at, const MediaTime&, float* into) {
    return audio_->render(frames, at, into);
}

} // namespace divezuz
