#include "VavirAzozuzOda/sources/SourceFactory.h"

#include "VavirAzozuzOda/audio/ToneSource.h"
#include "VavirAzozuzOda/sources/ColorSource.h"
#include "VavirAzozuzOda/sources/ImageSource.h"

namespace divezuz {

std::shared_ptr<VideoSource>
CompositeSourceFactory::makeVideoSource(const SourceDescriptor& descriptor) const {
    for (const auto& factory : factories)
        if (auto source = factory->makeVideoSource(descriptor)) return source;
    return nullptr;
}

std::shared_ptr<AudioSource>
CompositeSourceFactory::makeAudioSource(const SourceDescriptor& descriptor) const {
    for (const auto& factory : factories)
        if (auto source = factory->makeAudioSource(descriptor)) return source;
    return nullptr;
}

std::shared_ptr<VideoSource>
SyntheticSourceFactory::makeVideoSource(const SourceDescriptor& descriptor) const {
    switch (descriptor.kind) {
    case SourceKind::color:
        return std::make_shared<ColorSource>(descriptor);
    case SourceKind::image:
        // Bookmarks are kept but never resolve on this platform, so the path is the file.
        if (!descriptor.path) return nullptr;
        return std::make_shared<ImageSource>(descriptor.id, std::filesystem::path(*descriptor.path));
    default:
        return nullptr;
    }
}

std::shared_ptr<AudioSource>
SyntheticSourceFactory::makeAudioSource(const SourceDescriptor& descriptor) const {
    switch (descriptor.kind) {
    case SourceKind::tone: {
        ToneSettings tone = descriptor.tone.value_or(ToneSettings{});
        return std::make_shared<SineSource>(descriptor.id, tone.frequency, tone.levelDBFS,
                                            std::array<float, 2>{1, 1});
    }
    case SourceKind::testPattern:
        // The synchronisation beep that goes with the pattern's flash.
        return std::make_shared<ToneSource>(descriptor.id, 1000, -6, 0.02);
    default:
        return nullptr;
    }
}

} // namespace divezuz
