#pragma once
/// One microphone (a source node of the sound server) as an audio source of the mixer.

#include "VavirAzozuzOda/audio/PCMRingSource.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace divezuz {

class PipeWireConnection;
class PipeWireStream;

class MicrophoneSource final : public AudioSource {
public:
    /// `deviceID` is the node.name of the wanted source; none, or one that names no source, means
    /// the default input.
    MicrophoneSource(const Uuid& id, std::optional<std::string> deviceID,
                     std::shared_ptr<PipeWireConnection> connection = {});
    ~MicrophoneSource() override;

    Uuid id() const override { return ring_.id(); }
    const std::optional<std::string>& deviceID() const { return deviceID_; }
    // Mixer thread.
    bool render(int frames, const MediaTime& at, const MediaTime& origin, float* into) override;
    std::int64_t lateFrames() const override { return ring_.lateFrames(); }
    std::optional<std::int64_t> heldUntil() const override { return ring_.heldUntil(); }

    /// Opens the capture unless the server refuses this process; while the server is away, opens
    /// it when the server comes back.
    void start() override;
    void stop() override;

    /// Why no sound arrives, none while capturing or stopped.
    std::optional<std::string> lastError() const;
    bool isCapturing() const;
    PCMRingSource& ringSource() { return ring_; }

private:
    void openLocked();

    std::optional<std::string> deviceID_;
    std::shared_ptr<PipeWireConnection> connection_;
    PCMRingSource ring_;
    // Guarded by the connection's loop lock.
    std::unique_ptr<PipeWireStream> stream_;
    bool wanted_ = false;
    std::uint64_t listener_ = 0;
    mutable std::mutex errorMutex_;
    std::optional<std::string> lastError_;
};

} // namespace divezuz
