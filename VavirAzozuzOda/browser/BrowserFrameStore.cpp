#include "VavirAzozuzOda/browser/BrowserFrameStore.h"

#include "platform/hostclock/HostClock.h"
#include "platform/image/GPUTextures.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace divezuz {

Size BrowserFrameStore::clampedSize(Size size) {
    auto limit = [](double v) { return std::isnan(v) ? 16.0 : std::clamp(v, 16.0, 4096.0); };
    return {limit(size.width), limit(size.height)};
}

std::shared_ptr<BrowserFrameStore> BrowserFrameStore::make(Size size, Clock clock, Uploads uploads) {
    if (!clock) clock = [] { return HostClock::seconds(HostClock::now()); };
    return std::shared_ptr<BrowserFrameStore>(new BrowserFrameStore(size, std::move(clock), uploads));
}

BrowserFrameStore::BrowserFrameStore(Size size, Clock clock, Uploads uploads)
    : clock_(std::move(clock)), uploads_(uploads), size_(clampedSize(size)) {}

BrowserFrameStore::HeldFrame::HeldFrame(std::shared_ptr<std::atomic<int>> of) : count(std::move(of)) {
    count->fetch_add(1);
}

BrowserFrameStore::HeldFrame::~HeldFrame() {
    count->fetch_sub(1);
}

BrowserFrameStore::~BrowserFrameStore() {
    // Runs what is queued and joins the upload thread while every member is still here.
    queue_.shutdown();
}

void BrowserFrameStore::submit(BitmapRef snapshot, double snapshotSeconds, double mainSeconds) {
    submit([snapshot = std::move(snapshot)] { return snapshot; }, snapshotSeconds, mainSeconds);
}

void BrowserFrameStore::submit(Pixels snapshot, double snapshotSeconds, double mainSeconds) {
    auto held = std::make_shared<const HeldFrame>(held_);
    {
        LockGuard lock(mutex_);
        if (closed_) return;
        window_.shots += 1;
        window_.snap += snapshotSeconds;
        window_.main += mainSeconds;
        // A waiting snapshot is replaced unseen: the compositor only ever wants the newest.
        pending_ = Snapshot{std::move(snapshot), std::move(held)};
        if (uploading_) return;
        uploading_ = true;
    }
    if (uploads_ == Uploads::withinSubmit) {
        drainUploads();
        return;
    }
    // No owning reference: were the upload thread to drop the last one, the store and its queue
    // would end on that very thread, which then could not be joined.
    queue_.async([this] { drainUploads(); });
}

bool BrowserFrameStore::settled(std::function<void()> wake) {
    LockGuard lock(mutex_);
    if (!pending_ && !uploading_) {
        wake_ = nullptr;
        return true;
    }
    wake_ = std::move(wake);
    return false;
}

int BrowserFrameStore::heldFrames() const {
    return held_->load();
}

// Upload queue.
void BrowserFrameStore::drainUploads() {
    UniqueLock lock(mutex_);
    while (pending_) {
        Snapshot snapshot = std::move(*pending_);
        pending_.reset();
        Size size = size_;
        lock.unlock();

        double t0 = clock_();
        BitmapRef made = snapshot.pixels ? snapshot.pixels() : nullptr;
        // What the page handed over goes as soon as its pixels have been read.
        snapshot.pixels = nullptr;
        if (!made) made = std::make_shared<const Bitmap>();
        // The frame counts as held for as long as anything holds its pixels.
        struct Counted {
            BitmapRef bitmap;
            std::shared_ptr<const HeldFrame> held;
        };
        auto counted = std::make_shared<const Counted>(Counted{std::move(made), std::move(snapshot.held)});
        BitmapRef bitmap(counted, counted->bitmap.get());
        counted.reset();
        Image image = GPUTextures::image(bitmap);
        int w = int(size.width), h = int(size.height);
        if ((bitmap->width != w || bitmap->height != h) && bitmap->width >= 1 && bitmap->height >= 1)
            image = image
                        .transformedBy(
                            AffineTransform::scale(double(w) / bitmap->width, double(h) / bitmap->height))
                        .croppedTo(Rect(0, 0, w, h));
        double t1 = clock_();

        std::optional<Image> replaced;
        lock.lock();
        if (!closed_) {
            replaced = std::exchange(latest_, image);
            seq_ += 1;
            stats_.frames += 1;
            stats_.pixelWidth = bitmap->width;
            stats_.pixelHeight = bitmap->height;
            if (window_.start == 0) window_.start = t1;
            window_.frames += 1;
            window_.upload += t1 - t0;
            if (t1 - window_.start >= 1.0) {
                stats_.fps = window_.frames / (t1 - window_.start);
                stats_.uploadMs = window_.upload / std::max(window_.frames, 1) * 1000;
                stats_.snapshotMs = window_.snap / std::max(window_.shots, 1) * 1000;
                stats_.mainMs = window_.main / std::max(window_.shots, 1) * 1000;
                window_ = Window{t1, 0, 0, 0, 0, 0};
            }
        }
        // The frame replaced, and this one when it was not published, are let go of outside the
        // lock, which the compositor's threads take every frame.
        lock.unlock();
        replaced.reset();
        image = Image();
        bitmap.reset();
        lock.lock();
    }
    uploading_ = false;
    std::function<void()> wake = std::move(wake_);
    wake_ = nullptr;
    lock.unlock();
    if (wake) wake();
}

std::optional<Image> BrowserFrameStore::latest() const {
    LockGuard lock(mutex_);
    return latest_;
}

std::uint64_t BrowserFrameStore::seq() const {
    LockGuard lock(mutex_);
    return seq_;
}

Size BrowserFrameStore::size() const {
    LockGuard lock(mutex_);
    return size_;
}

void BrowserFrameStore::setSize(Size size) {
    LockGuard lock(mutex_);
    size_ = clampedSize(size);
}

void BrowserFrameStore::close() {
    LockGuard lock(mutex_);
    latest_.reset();
    pending_.reset();
    closed_ = true;
}

bool BrowserFrameStore::isClosed() const {
    LockGuard lock(mutex_);
    return closed_;
}

void BrowserFrameStore::clear() {
    LockGuard lock(mutex_);
    latest_.reset();
    pending_.reset();
}

BrowserSourceStats BrowserFrameStore::stats() const {
    LockGuard lock(mutex_);
    return stats_;
}

void BrowserFrameStore::updateStats(const std::function<void(BrowserSourceStats&)>& change) {
    LockGuard lock(mutex_);
    change(stats_);
}

void BrowserFrameStore::flush() {
    queue_.sync([] {});
}

} // namespace divezuz
