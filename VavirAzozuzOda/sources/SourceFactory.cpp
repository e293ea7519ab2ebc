#include "VavirAzozuzOda/sources/SourceFactory.h"

#include "VavirAzozuzOda/audio/ToneSource.h"
#include "VavirAzozuzOda/sources/ColorSource.h"
#include "VavirAzozuzOda/sources/ImageSource.h"
#include "VavirAzozuzOda/sources/SlideshowSource.h"
#include "VavirAzozuzOda/sources/TestPatternSource.h"
#include "VavirAzozuzOda/sources/TextSource.h"
#include "platform/foundation/Crypto.h"

#include <random>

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
    case SourceKind::testPattern:
        return std::make_shared<TestPatternSource>(descriptor.id, descriptor.avSync.value_or(false),
                                                   descriptor.stress.value_or(false));
    case SourceKind::color:
        return std::make_shared<ColorSource>(descriptor);
    case SourceKind::image:
        // Bookmarks are kept but never resolve on this platform, so the path is the file.
        if (!descriptor.path) return nullptr;
        // Built under the engine's lock: the source opens regular files only, so a path naming a
        // device or FIFO never blocks the decode.
        return std::make_shared<ImageSource>(descriptor.id, std::filesystem::path(*descriptor.path));
    case SourceKind::text: {
        TextStyle style = descriptor.text.value_or(TextStyle(descriptor.name, 64, "#FFFFFF", "#00000099"));
        return std::make_shared<TextSource>(descriptor.id, std::move(style), 2.0, resolve);
    }
    case SourceKind::slideshow: {
        // A fresh seed for every source built, so that a rebuilt show shuffles anew.
        std::uint64_t seed = 0;
        if (!secureRandomBytes(std::span(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed)))
            seed = (std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
        return std::make_shared<SlideshowSource>(
            descriptor.id, descriptor.slideshow.value_or(SlideshowSettings({}, {})), seed, resolve);
    }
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
