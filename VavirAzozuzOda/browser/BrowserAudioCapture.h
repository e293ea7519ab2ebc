#pragma once
/// The studio's side of a page's audio: takes what the page posts over the bridge (on the main
/// thread), parses and schedules it on its own queue into at most eight rings, one stream per page
/// audio context, and mixes those rings into the mixer's blocks on the real-time thread.

#include "VavirAzozuzOda/browser/BrowserAudioSlot.h"
#include "VavirAzozuzOda/browser/BrowserAudioStats.h"
#include "VavirAzozuzOda/browser/BrowserAudioStream.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/media/MediaTime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class BrowserAudioCapture {
public:
    static constexpr int kSlots = 8;
    static constexpr int kMaxFrames = 16384;
    /// Larger than any honest batch (16384 frames of base64 and a header): dropped unread.
    static constexpr std::size_t kMaxMessageBytes = 128 * 1024;
    /// Text waiting on the queue at most; what comes on top is dropped.
    static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
    /// "cross" and "err" texts are cut to this many characters.
    static constexpr std::size_t kTextLimit = 300;

    /// `allowance`: seconds between a batch's arrival and its playback.
    explicit BrowserAudioCapture(double allowance);
    /// Runs what is queued, joins the queue's thread, then frees the buffers.
    ~BrowserAudioCapture();
    BrowserAudioCapture(const BrowserAudioCapture&) = delete;
    BrowserAudioCapture& operator=(const BrowserAudioCapture&) = delete;

    /// The owner's switch: off drops batches (status messages still count) and silences render.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

    /// Main thread: one message from the page, arrived now; its cost is measured.
    void receive(std::optional<std::string> text);
    /// The same with an arrival time in host seconds, for tests that play the timeline.
    void receive(std::string text, double arrival);

    /// Mixer thread: adds the streams into `frames` interleaved stereo frames at the 48 kHz
    /// position of `at`. False, and the output untouched, while off or before any ring exists;
    /// false with a silent output when no ring holds audio there. Takes no lock, allocates nothing.
    bool render(int frames, const MediaTime& at, float* into);
    /// Frames of all streams that came after the mixer had played their time. Any thread.
    std::int64_t lateFrames() const;

    BrowserAudioStats stats() const;
    /// Waits until everything received so far has been handled.
    void flush();
    /// The capture's queue, "com.maridel.rurezov.browser-audio"; tests hold it to fill it up.
    SerialQueue& queue() { return queue_; }

    // What the queue has made, read there. For tests.
    int slotCount();
    /// Slots stay for the capture's life.
    const BrowserAudioSlot& slot(int i);
    /// None when no stream of that sid exists now.
    const BrowserAudioStream* stream(const std::string& sid);

private:
    void handle(const std::string& text, double arrival) REQUIRES(onQueue_);
    void handleStatus(std::string_view json) REQUIRES(onQueue_);
    void handleBatch(std::string_view text, double arrival) REQUIRES(onQueue_);
    BrowserAudioStream* streamFor(const std::string& sid, int rate, double arrival) REQUIRES(onQueue_);
    BrowserAudioSlot* acquireSlot(double arrival) REQUIRES(onQueue_);
    void removeStream(const std::string& sid) REQUIRES(onQueue_);
    void malformed(const std::string& reason);
    void account(double arrival, std::uint64_t queueTicks) REQUIRES(onQueue_);

    double allowance_;
    std::atomic<bool> enabled_{false};
    std::atomic<int> published_{0};
    /// Written before `published_` covers them; never changed afterwards.
    std::array<PCMRingSource*, kSlots> sources_{};
    std::unique_ptr<float[]> mixScratch_; ///< render side only
    std::atomic<std::uint64_t> mainTicks_{0};
    std::atomic<std::size_t> queuedBytes_{0};

    QueueConfined onQueue_;
    std::vector<std::unique_ptr<BrowserAudioSlot>> slots_ GUARDED_BY(onQueue_);
    std::map<std::string, std::unique_ptr<BrowserAudioStream>, std::less<>> streams_ GUARDED_BY(onQueue_);
    std::unique_ptr<float[]> floats_ GUARDED_BY(onQueue_);
    /// Silence for gaps; never written after construction.
    std::unique_ptr<float[]> zeros_;
    struct Window {
        double start = 0;
        std::uint64_t main = 0;
        std::uint64_t queue = 0;
    };
    Window window_ GUARDED_BY(onQueue_);

    mutable Mutex statsMutex_;
    BrowserAudioStats stats_ GUARDED_BY(statsMutex_);

    // Last, so that it goes first: its tasks use everything above.
    SerialQueue queue_{"com.maridel.rurezov.browser-audio", QueuePriority::Raised};
};

} // namespace divezuz
