#pragma once
/// Turns source descriptors into live sources: a factory builds what it knows and declines the rest;
/// a composite asks its factories in order and the first answer wins.

#include "VavirAzozuzOda/audio/AudioSource.h"
#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace divezuz {

/// Called while the engine holds its own lock: build quickly, never call back into the engine.
class SourceFactory {
public:
    virtual ~SourceFactory() = default;
    /// An unstarted video source, or none when the kind is not handled here.
    virtual std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& descriptor) const = 0;
    /// An unstarted audio-only source, or none.
    virtual std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor& descriptor) const = 0;
};

class CompositeSourceFactory final : public SourceFactory {
public:
    explicit CompositeSourceFactory(std::vector<std::shared_ptr<const SourceFactory>> factories)
        : factories(std::move(factories)) {}

    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& descriptor) const override;
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor& descriptor) const override;

    std::vector<std::shared_ptr<const SourceFactory>> factories;
};

/// Where a document's file reference lives on disk now; safe to call from any thread.
using FileResolver = std::function<std::optional<std::filesystem::path>(const FileRef&)>;

/// The generated sources: colour and still image pictures, tones and the test pattern's beep.
class SyntheticSourceFactory final : public SourceFactory {
public:
    explicit SyntheticSourceFactory(FileResolver resolve = {}) : resolve(std::move(resolve)) {}

    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& descriptor) const override;
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor& descriptor) const override;

    /// Handed on to the sources that read files of their own (text, slideshow).
    FileResolver resolve;
};

} // namespace divezuz
