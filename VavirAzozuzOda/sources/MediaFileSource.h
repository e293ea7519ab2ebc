#pragma once
/// One audio-video file played in an endless loop: pictures for the compositor, sound for the
/// mixer, both on one timeline that starts at start() and repeats every file duration.

#include "VavirAzozuzOda/audio/PCMRingSource.h"
#include "VavirAzozuzOda/compositor/ShownScale.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"
#include "VavirAzozuzOda/sources/SourceProblemReporter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace divezuz {

class PixelBuffer;

class MediaFileSource final : public VideoSource, public AudioSource, public SourceProblemReporter {
public:
    /// How many decoded pictures wait for their time at most.
    static constexpr std::size_t kQueuedFrames = 3;
    /// The sound is decoded at most this far ahead of the host clock …
    static constexpr double kMaxAhead = 0.4;
    /// … and then the reader sleeps until it is this far ahead.
    static constexpr double kResumeAhead = 0.3;

    MediaFileSource(const Uuid& id, std::filesystem::path path);
    ~MediaFileSource() override;

    Uuid id() const override { return ring_.id(); }
    const std::filesystem::path& path() const { return path_; }

    Size nativeSize() const override;
    /// The newest picture due now; never decodes or waits.
    std::optional<Image> image(const SourceTime& time) const override;
    void shownAt(double across, double up) const override { shown_.note(across, up); }
    // Mixer thread.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;
    std::int64_t lateFrames() const override { return ring_.lateFrames(); }

    /// Why the file shows nothing (empty, damaged, unreadable), once its picture thread has tried it.
    std::optional<std::string> problem() const override;

    void start() override;
    /// Wakes and joins both threads, so a later start never has two writers on the ring.
    void stop() override;

    PCMRingSource& ringSource() { return ring_; }
    /// Host-clock tick at which the current run's first pass began (0 before the first start).
    std::uint64_t startTicks() const { return startTicks_.load(); }
    /// The file's duration as both threads loop it (0 until known).
    double loopSeconds() const { return loopSeconds_.load(); }

    /// Told of each picture the picture thread queues, with the host-clock tick it is due at, on that
    /// thread. Set before start(). Tests see every picture with it, whenever anyone asks for one.
    void setOnPictureQueuedForTesting(std::function<void(const Image& picture, std::uint64_t due)> listener) {
        onPictureQueued_ = std::move(listener);
    }

    /// How long the reader sleeps when it is `ahead` seconds ahead of the host clock (0: no sleep).
    static double readerSleepSeconds(double ahead);

    /// The size a frame of `width` × `height` (even) is converted at while every use draws the pictures
    /// at `shown` of their size: its own, or, drawn at most half across and up, the size drawn (even),
    /// so that drawing reads about one texel a pixel instead of most of the frame.
    static Size convertedSize(int width, int height, ShownScale::Fraction shown);

private:
    void videoLoop();
    void audioLoop();
    /// Waits until the host clock reaches `ticks` or the source stops; false when stopped.
    bool waitUntil(std::uint64_t ticks);

    std::filesystem::path path_;
    PCMRingSource ring_;

    std::mutex lifecycle_; // start and stop
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> startTicks_{0};
    std::atomic<double> loopSeconds_{0};
    std::thread video_;
    std::thread audio_;
    std::mutex waitMutex_;
    std::condition_variable wake_;

    struct Frame {
        /// The converted frame, at the file's size whatever the size of its bytes.
        Image picture;
        Size size;
        std::uint64_t due = 0;
    };
    mutable ShownScale shown_; // noted by render threads, taken by the video thread
    mutable std::mutex pictureMutex_;
    mutable std::deque<Frame> queued_;           // guarded by pictureMutex_
    mutable std::optional<Image> latest_;        // guarded by pictureMutex_
    mutable Size size_{1920, 1080};              // guarded by pictureMutex_
    std::optional<std::string> problem_;         // guarded by pictureMutex_
    mutable std::condition_variable queueSpace_; // with pictureMutex_
    std::function<void(const Image&, std::uint64_t)> onPictureQueued_;
};

} // namespace divezuz
