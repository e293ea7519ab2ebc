#pragma once
/// The hand-off between a web page's snapshots (taken on the main thread) and the compositor's
/// render threads: keeps only the newest page picture, at exactly the configured size, turned into a
/// GPU picture on its own upload queue; at most one snapshot waits and at most one upload runs, and
/// the page's snapshot pump takes no new snapshot until the last one has been published.

#include "VavirAzozuzOda/browser/BrowserSourceStats.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace divezuz {

class BrowserFrameStore {
public:
    /// Seconds on a monotonic clock; the host clock unless a test passes its own.
    using Clock = std::function<double()>;

    /// Where snapshots are uploaded: on the store's own queue, or within `submit` on the caller's
    /// thread (for tests on virtual time, which cannot wait for another thread).
    enum class Uploads { queued, withinSubmit };

    static std::shared_ptr<BrowserFrameStore> make(Size size, Clock clock = {},
                                                   Uploads uploads = Uploads::queued);
    ~BrowserFrameStore();

    /// A snapshot whose pixels are made on the upload queue, and only if it is still the newest.
    using Pixels = std::function<BitmapRef()>;

    /// Main thread: hands over a snapshot with its latency and main-thread cost in seconds.
    void submit(Pixels snapshot, double snapshotSeconds, double mainSeconds);
    void submit(BitmapRef snapshot, double snapshotSeconds, double mainSeconds);

    /// Main thread: whether every snapshot handed over has been published or dropped. When not,
    /// `wake` runs on the upload queue as soon as that is so; a later call's `wake` replaces it.
    bool settled(std::function<void()> wake);
    /// Page frames handed to this store that are still alive anywhere: waiting, being uploaded,
    /// published, or held by a picture made from one.
    int heldFrames() const;

    /// The newest published picture; none before the first one and after closing.
    std::optional<Image> latest() const;
    /// Render threads: a program or preview is about to draw the page's picture. Lock-free.
    void noteAsked() { asks_.fetch_add(1, std::memory_order_relaxed); }
    /// How many times the picture was asked for, for the pump to tell a hidden page.
    std::uint64_t asks() const { return asks_.load(std::memory_order_relaxed); }
    std::uint64_t seq() const;
    Size size() const;
    /// Width and height each limited to 16…4096.
    void setSize(Size size);
    /// Ends publishing for good and forgets the pictures.
    void close();
    bool isClosed() const;
    /// Drops the published and waiting pictures (an unusable page address).
    void clear();

    BrowserSourceStats stats() const;
    /// For the renderer: changes the load-state statistics under the store's lock.
    void updateStats(const std::function<void(BrowserSourceStats&)>& change);

    /// Waits until the upload queue has run everything posted so far. For tests.
    void flush();

    static Size clampedSize(Size size);

private:
    BrowserFrameStore(Size size, Clock clock, Uploads uploads);
    void drainUploads();

    /// One page frame's share of `held_`, from its submission until its last picture is released.
    struct HeldFrame {
        explicit HeldFrame(std::shared_ptr<std::atomic<int>> of);
        ~HeldFrame();
        HeldFrame(const HeldFrame&) = delete;
        HeldFrame& operator=(const HeldFrame&) = delete;
        std::shared_ptr<std::atomic<int>> count;
    };
    struct Snapshot {
        Pixels pixels;
        std::shared_ptr<const HeldFrame> held;
    };

    struct Window {
        double start = 0;
        int frames = 0;
        int shots = 0;
        double snap = 0;
        double main = 0;
        double upload = 0;
    };

    Clock clock_;
    const Uploads uploads_;
    /// Shared with the frames, which may outlive the store in a picture still being drawn.
    const std::shared_ptr<std::atomic<int>> held_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<std::uint64_t> asks_{0};
    mutable Mutex mutex_;
    std::optional<Image> latest_ GUARDED_BY(mutex_);
    std::uint64_t seq_ GUARDED_BY(mutex_) = 0;
    Size size_ GUARDED_BY(mutex_);
    std::optional<Snapshot> pending_ GUARDED_BY(mutex_);
    bool uploading_ GUARDED_BY(mutex_) = false;
    std::function<void()> wake_ GUARDED_BY(mutex_);
    bool closed_ GUARDED_BY(mutex_) = false;
    BrowserSourceStats stats_ GUARDED_BY(mutex_);
    Window window_ GUARDED_BY(mutex_);
    // Last, so that it goes first: its tasks use the members above.
    SerialQueue queue_{"com.maridel.rurezov.browser-upload", QueuePriority::Raised};
};

} // namespace divezuz
