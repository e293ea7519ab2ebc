#pragma once
/// A display, a window or an application's windows as a video source: captured on its own thread
/// at most 60 times a second, only when something changed, keeping just the newest frame.

#include "VavirAzozuzOda/audio/PCMRingSource.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"
#include "VavirAzozuzOda/sources/SystemAudioSource.h"
#include "platform/screencast/ScreenCaptureTarget.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace divezuz {

class ScreenSource final : public VideoSource, public AudioSource {
public:
    /// Frames are scaled down so that the longer side is at most this many pixels.
    static constexpr int kMaxSide = 3840;
    static constexpr double kMinFrameInterval = 1.0 / 60.0;

    /// `displayName` empty means $DISPLAY.
    ScreenSource(const Uuid& id, ScreenCaptureTarget target, bool captureAudio, std::string displayName = {});
    ~ScreenSource() override;

    Uuid id() const override { return ring_.id(); }
    bool captureAudio() const { return captureAudio_; }
    const ScreenCaptureTarget& target() const { return target_; }

    Size nativeSize() const override;
    std::optional<Image> image(const SourceTime& time) const override;
    // Mixer thread.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;
    std::int64_t lateFrames() const override { return ring_.lateFrames(); }

    /// Does nothing while a capture runs. A target that cannot be captured leaves `lastError` set.
    void start() override;
    void stop() override;

    /// The last error's text; never cleared.
    std::optional<std::string> lastError() const;
    /// Told once, on the capture thread, when a running capture ends by itself (window closed,
    /// display gone), with the same text as `lastError`.
    void setOnStopped(std::function<void(std::optional<std::string>)> callback);
    bool isCapturing() const;
    double secondsSinceLastFrame() const;

    /// Where the sound comes from once a capture with sound started: the whole system for a
    /// display, the process that owns the window for a window or an application.
    std::optional<SystemAudioSource::Target> soundTarget() const;

    /// The frame size for content of `width` × `height` pixels: the longer side capped, even, at least 2.
    static Size captureSize(double width, double height);

private:
    struct Run;
    void captureLoop(std::shared_ptr<Run> run);

    ScreenCaptureTarget target_;
    bool captureAudio_;
    std::string displayName_;
    PCMRingSource ring_;

    std::mutex lifecycle_; // start and stop
    std::thread thread_;   // guarded by lifecycle_
    std::atomic<std::thread::id> captureThread_{};
    std::shared_ptr<Run> run_; // guarded by stateMutex_

    mutable std::mutex stateMutex_;
    std::optional<std::string> lastError_;                      // guarded by stateMutex_
    std::function<void(std::optional<std::string>)> onStopped_; // guarded by stateMutex_

    // Made once, by the first start with sound, and kept until the source goes: the mixer thread
    // reads the raw pointer without a lock.
    std::shared_ptr<SystemAudioSource> sound_; // guarded by lifecycle_
    std::atomic<SystemAudioSource*> soundForMixer_{nullptr};

    mutable std::mutex latestMutex_;
    std::optional<Image> image_; // guarded by latestMutex_
    Size size_{1920, 1080};      // guarded by latestMutex_
    std::uint64_t arrival_ = 0;  // guarded by latestMutex_
};

} // namespace divezuz
