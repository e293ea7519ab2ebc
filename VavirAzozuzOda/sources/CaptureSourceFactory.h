#pragma once
/// Makes the sources that need the computer's capture services, decoders or a page renderer:
/// cameras, displays, windows and applications, microphones, system and application audio, media
/// files, web pages and companion phones.

#include "VavirAzozuzOda/sources/SourceFactory.h"

#include <memory>

namespace divezuz {

class MainQueue;
class PageViewFactory;
class PipeWireConnection;
class V4L2Io;

class CaptureSourceFactory final : public SourceFactory {
public:
    /// Empty pointers mean the process-wide sound server connection, the sources' own queue and
    /// the computer's cameras; without page views there are no web pages.
    explicit CaptureSourceFactory(std::shared_ptr<PipeWireConnection> connection = {},
                                  std::shared_ptr<MainQueue> retryQueue = {},
                                  std::shared_ptr<V4L2Io> cameras = {},
                                  std::shared_ptr<PageViewFactory> pages = {})
        : connection_(std::move(connection)), retryQueue_(std::move(retryQueue)),
          cameras_(std::move(cameras)), pages_(std::move(pages)) {}

    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& descriptor) const override;
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor& descriptor) const override;

private:
    std::shared_ptr<PipeWireConnection> connection() const;

    std::shared_ptr<PipeWireConnection> connection_;
    std::shared_ptr<MainQueue> retryQueue_;
    std::shared_ptr<V4L2Io> cameras_;
    std::shared_ptr<PageViewFactory> pages_;
};

} // namespace divezuz
