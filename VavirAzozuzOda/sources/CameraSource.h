#pragma once
/// One camera as a video source: streamed on its own thread, keeping only the newest frame. A
/// camera that disappears while streaming is interrupted until its id comes back.

#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace divezuz {

class V4L2Io;

class CameraSource final : public VideoSource, public AudioSource {
public:
    /// `deviceID` none, or naming no attached camera, means the first camera. `captureAudio` is
    /// kept for callers that ask; the studio creates cameras without sound.
    CameraSource(const Uuid& id, std::optional<std::string> deviceID, bool captureAudio = false,
                 std::shared_ptr<V4L2Io> io = {});
    ~CameraSource() override;

    Uuid id() const override { return id_; }
    const std::optional<std::string>& deviceID() const { return deviceID_; }
    bool captureAudio() const { return captureAudio_; }

    Size nativeSize() const override;
    std::optional<Image> image(const SourceTime& time) const override;
    // Mixer thread.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;

    /// Without camera access only the status changes. The first accepted start picks and opens the
    /// camera; a failure there is not retried.
    void start() override;
    void stop() override;

    std::string status() const;
    bool isInterrupted() const { return interrupted_.load(std::memory_order_relaxed); }
    double secondsSinceLastFrame() const;

private:
    void run();
    void setStatus(std::string text);

    Uuid id_;
    std::optional<std::string> deviceID_;
    bool captureAudio_;
    std::shared_ptr<V4L2Io> io_;

    std::mutex lifecycle_;    // start and stop
    std::thread thread_;      // guarded by lifecycle_
    bool configured_ = false; // guarded by lifecycle_
    bool usable_ = false;     // guarded by lifecycle_: configuration found a camera
    std::string chosenID_;    // guarded by lifecycle_
    std::string chosenName_;  // guarded by lifecycle_
    std::atomic<bool> running_{false};
    std::atomic<bool> interrupted_{false};

    mutable std::mutex statusMutex_;
    std::string status_ = "Idle"; // guarded by statusMutex_

    mutable std::mutex latestMutex_;
    std::optional<Image> image_; // guarded by latestMutex_
    Size size_{1920, 1080};      // guarded by latestMutex_
    std::uint64_t arrival_ = 0;  // guarded by latestMutex_
};

} // namespace divezuz
