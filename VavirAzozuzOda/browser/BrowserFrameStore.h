#pragma once
/// The hand-off between a web page's snapshots (taken on the main thread) and the compositor's
/// render threads: keeps only the newest page picture, at exactly the configured size, turned into a
/// GPU picture on its own upload queue; at most one snapshot waits and at most one upload runs.

#include "VavirAzozuzOda/browser/BrowserSourceStats.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Bitmap.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace divezuz {

class BrowserFrameStore : public std::enable_shared_from_this<BrowserFrameStore> {
public:
    /// Seconds on a monotonic clock; the host clock unless a test passes its own.
    using Clock = std::function<double()>;

    static std::shared_ptr<BrowserFrameStore> make(Size size, Clock clock = {});
    ~BrowserFrameStore();

    /// Main thread: hands over a snapshot with its latency and main-thread cost in seconds.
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
    mutable std::mutex mutex_;
    std::optional<Image> latest_;
    std::uint64_t seq_ = 0;
    Size size_;
    BitmapRef pending_;
    bool uploading_ = false;
    bool closed_ = false;
    BrowserSourceStats stats_;
    Window window_;
    SerialQueue queue_{"com.maridel.rurezov.browser-upload", QueuePriority::Raised};
};

} // namespace divezuz
