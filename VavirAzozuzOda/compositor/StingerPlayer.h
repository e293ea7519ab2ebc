#pragma once
/// The video of one stinger file, decoded with FFmpeg on a thread of its own and started
/// frame-exactly at a host time. The first frames are decoded ahead when the file is prepared, so
/// starting only stores a time; render threads fetch the frame that belongs to a host time without
/// a lock: the decoder fills a ring of frames ahead of the newest one asked for.

#include "platform/image/Image.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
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
    /// Frames the decoder may run ahead of playback.
    static constexpr int kRingFrames = 24;

    /// Blocking, on a worker: none when the file cannot be opened, has no video or no frame, or its
    /// length is not positive. `label` is the path the player is known by.
    static std::shared_ptr<StingerPlayer> prepare(const std::filesystem::path& file, std::string label = {});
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
    /// Real-time safe: the frame for `hostSeconds`, the newest decoded one before it while the
    /// decoder is behind, the last one after the end; none before the start or when never started.
    std::optional<Image> frame(double hostSeconds) const;
    /// Ends playback; frame() answers none until the next start.
    void stop();

    struct Decoder;

private:
    StingerPlayer() = default;
    void run();

    struct Slot {
        std::atomic<int> readers{0}; ///< -1 while the decoder writes
        std::atomic<std::int64_t> index{-1};
        std::atomic<std::uint64_t> generation{0};
        Image image;
    };

    std::string path_;
    double duration_ = 0;
    double fps_ = 30;
    std::int64_t frameCount_ = 0;
    bool hasAlpha_ = false;
    std::vector<Image> head_;
    Image tail_;

    std::unique_ptr<Decoder> decoder_;
    mutable std::array<Slot, kRingFrames> ring_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<double> startSeconds_{0};
    std::atomic<bool> playing_{false};
    mutable std::atomic<std::int64_t> requested_{-1};
    std::atomic<bool> quit_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace divezuz
