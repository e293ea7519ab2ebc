#pragma once
/// Plays the mixer's monitor ring on a sound output device.

#include "VavirAzozuzOda/audio/MonitorReader.h"
#include "platform/pipewire/PipeWireStream.h"

#include <memory>
#include <optional>
#include <string>

namespace divezuz {

class PipeWireConnection;

class AudioMonitorOutput {
public:
    static constexpr std::uint32_t kMaxFrames = 8192;

    explicit AudioMonitorOutput(const AudioRing& ring, std::shared_ptr<PipeWireConnection> connection = {});
    ~AudioMonitorOutput();
    AudioMonitorOutput(const AudioMonitorOutput&) = delete;
    AudioMonitorOutput& operator=(const AudioMonitorOutput&) = delete;

    /// Plays on the sink whose uid is given, or on the default sink when none is given or none has
    /// it. Failures land in lastError, which keeps the latest failure even after a later good start.
    void start(const std::optional<std::string>& deviceUID);
    void stop();
    bool isRunning() const;

    const std::optional<std::string>& deviceName() const { return deviceName_; }
    /// The sink the last start chose; none when the server had none.
    const std::optional<std::string>& deviceUID() const { return deviceUID_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    MonitorReader& reader() { return reader_; }

    /// The render callback: fills one buffer from the reader. Real-time: no locks, no allocation.
    std::uint32_t render(PipeWireStream::Block& block);

private:
    MonitorReader reader_;
    std::shared_ptr<PipeWireConnection> connection_;
    std::unique_ptr<float[]> scratch_;
    // Guarded by the connection's loop lock: the loop drops it when the server goes away.
    std::unique_ptr<PipeWireStream> stream_;
    std::uint64_t listener_ = 0;
    std::optional<std::string> deviceName_;
    std::optional<std::string> deviceUID_;
    std::optional<std::string> lastError_;
};

} // namespace divezuz
