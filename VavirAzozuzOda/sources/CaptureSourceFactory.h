#pragma once
/// Makes the sources that need the computer's capture services or decoders: cameras, displays,
/// windows and applications, microphones, system and application audio, media files and companion
/// phones (web pages join later).

#include "VavirAzozuzOda/sources/SourceFactory.h"

#include <memory>

namespace divezuz {

class MainQueue;
class PipeWireConnection;
class V4L2Io;

class CaptureSourceFactory final : public SourceFactory {
public:
    /// Empty pointers mean the process-wide sound server connection, the sources' own queue and
    /// the computer's cameras.
    explicit CaptureSourceFactory(std::shared_ptr<PipeWireConnection> connection = {},
                                  std::shared_ptr<MainQueue> retryQueue = {},
                                  std::shared_ptr<V4L2Io> cameras = {})
        : connection_(std::move(connection)), retryQueue_(std::move(retryQueue)),
          cameras_(std::move(cameras)) {}

    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& descriptor) const override;
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor& descriptor) const override;

private:
    std::shared_ptr<PipeWireConnection> connection() const;

    std::shared_ptr<PipeWireConnection> connection_;
    std::shared_ptr<MainQueue> retryQueue_;
    std::shared_ptr<V4L2Io> cameras_;
};

} // namespace divezuz
