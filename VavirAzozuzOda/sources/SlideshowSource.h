#pragma once
/// Still pictures one after another at a fixed interval with a cut, fade or slide between them, from
/// a list of files or every picture of a folder (listed again every few seconds). A queue of its own
/// decodes the current, next and previous pictures ahead; render threads only combine ready ones.

#include "VavirAzozuzOda/model/SlideshowSettings.h"
#include "VavirAzozuzOda/sources/SlideshowTimeline.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "VavirAzozuzOda/compositor/VideoSource.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace divezuz {

class SlideshowSource final : public VideoSource {
public:
    static constexpr std::array<const char*, 9> imageExtensions = {"png", "jpg", "jpeg", "heic", "tiff",
                                                                   "tif", "gif", "webp", "bmp"};
    static constexpr std::chrono::seconds relistInterval{5};
    static constexpr std::chrono::milliseconds preloadInterval{250};

    struct Slide {
        std::string key;
        FileRef ref;
        friend bool operator==(const Slide&, const Slide&) = default;
    };

    /// Builds and starts the show.
    SlideshowSource(const Uuid& id, SlideshowSettings settings, std::uint64_t seed, FileResolver resolve);
    ~SlideshowSource() override;

    Uuid id() const override;
    Size nativeSize() const override;
    std::optional<Image> image(const SourceTime& time) const override;
    void start() override;
    void stop() override;

    const SlideshowSettings& settings() const;
    std::uint64_t seed() const;
    std::vector<Slide> slides() const;
    /// Runs one preload tick on the source's queue now, as the timer would. For tests.
    void preloadNow();

    /// A folder's pictures: hidden files skipped, by name with numbers in order of their value.
    static std::vector<Slide> listFolder(const std::filesystem::path& folder);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace divezuz
