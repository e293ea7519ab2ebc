#pragma once
/// Makes the sources that need the computer's capture services or decoders: microphones, system
/// and application audio, media files (cameras, screens, companion cameras and web pages join later).

#include "VavirAzozuzOda/sources/SourceFactory.h"

#include <memory>

namespace divezuz {

class MainQueue;
class PipeWireConnection;

class CaptureSourceFactory final : public SourceFactory {
public:
    /// Empty pointers mean the process-wide sound server connection and the sources' own queue.
    explicit CaptureSourceFactory(std::shared_ptr<PipeWireConnection> connection = {},
                                  std::shared_ptr<MainQueue> retryQueue = {})
        : connection_(std::move(connection)), retryQueue_(std::move(retryQueue)) {}

    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& descriptor) const override;
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor& descriptor) const override;

private:
    std::shared_ptr<PipeWireConnection> connection() const;

    std::shared_ptr<PipeWireConnection> connection_;
    std::shared_ptr<MainQueue> retryQueue_;
};

} // namespace divezuz
