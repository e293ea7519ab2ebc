#pragma once
/// The video of one stinger file, decoded with FFmpeg on a thread of its own and started
/// frame-exactly at a host time. The decoder works ahead of the transition: before a start it has
/// the frames after the kept first ones decoded already, so starting only stores a time, and while
/// the clip plays it refills a bounded ring of frames as the canvases move past them. Render
/// threads fetch the frame that belongs to a canvas slot without a lock and never wait for it.

#include "VavirAzozuzOda/compositor/SourceTime.h"
#include "platform/image/Image.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace divezuz {

class StingerPlayer {
public:
    /// Frames decoded when the file is prepared and kept.
    static constexpr int kHeadFrames = 12;
    /// Frames the decoder holds beyond the kept ones, for the playback running or the next one.
    static constexpr int kRingFrames = 24;
    /// Frames a canvas may lag behind the other one before the ring reuses the frame it still wants.
    static constexpr int kKeptBehind = 3;

    /// Runs on the decoder thread before it decodes frame `index` beyond the kept ones. For tests.
    using DecodeHook = std::function<void(std::int64_t index)>;

    /// Blocking, on a worker: none when the file cannot be opened, has no video or no frame, or its
    /// length is not positive. `label` is the path the player is known by.
    static std::shared_ptr<StingerPlayer> prepare(const std::filesystem::path& file, std::string label = {},
                                                  DecodeHook hook = {});
    ~StingerPlayer();
    StingerPlayer(const StingerPlayer&) = delete;
    StingerPlayer& operator=(const StingerPlayer&) = delete;

    const std::string& path() const { return path_; }
    /// Seconds, always above 0.
    double duration() const { return duration_; }
    double frameRate() const { return fps_; }
    std::int64_t frameCount() const { return frameCount_; }
    /// Whether the frames carry transparency.
    bool hasAlpha() const { return hasAlpha_; }

    /// Plays from the first frame at `hostTicks`; a running playback restarts. Only stores the time.
    void start(std::uint64_t hostTicks);
    /// Real-time safe: the frame for a canvas picture. On a canvas of the clip's own rate, frame i
    /// belongs to the i-th slot from the start on; otherwise the frame is taken by time. The newest
    /// decoded one before it stands in while the decoder is behind (counted in lateFrames()), the last
    /// one after the end; none before the start or when never started.
    std::optional<Image> frame(const SourceTime& time) const;
    /// As above, by time alone.
    std::optional<Image> frame(double hostSeconds) const;
    /// Ends playback; frame() answers none until the next start.
    void stop();

    /// Whether frame `index` of the running playback, or of the next one before a start, is decoded
    /// and waiting.
    bool ready(std::int64_t index) const;
    /// Frames handed out in place of one the decoder had not reached yet.
    std::int64_t lateFrames() const { return late_.load(std::memory_order_relaxed); }

    struct Decoder;

private:
    StingerPlayer() = default;
    void run();
    std::optional<Image> frameAt(std::int64_t index) const;
    /// The newest frame index asked for in playback `generation`; -1 before any.
    std::int64_t requestedIn(std::uint64_t generation) const;
    /// Whether playback `generation` is stopped or has reached its last frame.
    bool over(std::uint64_t generation) const;
    bool slotFree(std::int64_t index, std::uint64_t pass, std::uint64_t generation) const;

    struct Slot {
        std::atomic<int> readers{0}; ///< -1 while the decoder writes
        std::atomic<std::int64_t> index{-1};
        /// The playback the frame belongs to: the generation it is shown in.
        std::atomic<std::uint64_t> pass{0};
        Image image;
    };

    std::string path_;
    double fps_ = 30;
    double duration_ = 0;
    std::int64_t frameCount_ = 0;
    bool hasAlpha_ = false;
    std::vector<Image> head_;
    Image tail_;
    DecodeHook hook_;

    std::unique_ptr<Decoder> decoder_;
    mutable std::array<Slot, kRingFrames> ring_;
    /// Starts so far; playback g shows the frames of pass g.
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<double> startSeconds_{0};
    std::atomic<bool> playing_{false};
    /// The generation in the high bits, the newest index asked for plus one in the low ones: a later
    /// playback's value is always larger, so a render thread of an earlier one cannot lower it.
    mutable std::atomic<std::uint64_t> requested_{0};
    mutable std::atomic<std::int64_t> late_{0};
    std::atomic<bool> quit_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace divezuz
