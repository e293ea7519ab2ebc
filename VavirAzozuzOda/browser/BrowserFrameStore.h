#pragma once
/// The hand-off between a web page's snapshots (taken on the main thread) and the compositor's
/// render threads: keeps only the newest page picture, at exactly the configured size, turned into a
/// GPU picture on its own upload queue; at most one snapshot waits and at most one upload runs.

#include "VavirAzozuzOda/browser/BrowserSourceStats.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace divezuz {

class BrowserFrameStore {
public:
    /// Seconds on a monotonic clock; the host clock unless a test passes its own.
    using Clock = std::function<double()>;

    static std::shared_ptr<BrowserFrameStore> make(Size size, Clock clock = {});
    ~BrowserFrameStore();

    /// A snapshot whose pixels are made on the upload queue, and only if it is still the newest.
    using Pixels = std::function<BitmapRef()>;

    /// Main thread: hands over a snapshot with its latency and main-thread cost in seconds.
    void submit(Pixels snapshot, double snapshotSeconds, double mainSeconds);
    void submit(BitmapRef snapshot, double snapshotSeconds, double mainSeconds);

    /// The newest published picture; none before the first one and after closing.
    std::optional<Image> latest() const;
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
    BrowserFrameStore(Size size, Clock clock);
    void drainUploads();

    struct Window {
        double start = 0;
        int frames = 0;
        int shots = 0;
        double snap = 0;
        double main = 0;
        double upload = 0;
    };

    Clock clock_;
    mutable Mutex mutex_;
    std::optional<Image> latest_ GUARDED_BY(mutex_);
    std::uint64_t seq_ GUARDED_BY(mutex_) = 0;
    Size size_ GUARDED_BY(mutex_);
    Pixels pending_ GUARDED_BY(mutex_);
    bool uploading_ GUARDED_BY(mutex_) = false;
    bool closed_ GUARDED_BY(mutex_) = false;
    BrowserSourceStats stats_ GUARDED_BY(mutex_);
    Window window_ GUARDED_BY(mutex_);
    // Last, so that it goes first: its tasks use the members above.
    SerialQueue queue_{"com.maridel.rurezov.browser-upload", QueuePriority::Raised};
};

} // namespace divezuz
