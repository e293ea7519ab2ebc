/*
 * Holds a slideshow's settings as a plain value with a usable default for each scalar, together
 * with the transition enum and its conversions to and from text. The fromString overload lets
 * generic JSON code reach the parser from the enum's type alone.
 */
#pragma once
/// The pictures, timing and geometry of a slideshow source.

#include "VavirAzozuzOda/model/FileRef.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace divezuz {

enum class SlideTransition { cut, fade, slide };

// Listed by hand: a new transition needs an entry and a higher count here, and a row in the table
// behind toString.
inline constexpr std::array<SlideTransition, 3> allSlideTransitions = {
    SlideTransition::cut, SlideTransition::fade, SlideTransition::slide};

std::string_view toString(SlideTransition transition);
std::optional<SlideTransition> slideTransitionFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<SlideTransition> fromString(std::string_view text, SlideTransition*) {
    return slideTransitionFromString(text);
}

struct SlideshowSettings {
    // Files and folder can both be set at once; this struct does not choose between them.
    std::vector<FileRef> files;
    std::optional<FileRef> folder;
    double intervalSeconds = 5;
    SlideTransition transition = SlideTransition::fade;
    double transitionSeconds = 0.7;
    bool loop = true;
    bool shuffle = false;
    std::int64_t width = 1920;
    std::int64_t height = 1080;

    SlideshowSettings() = default;
    // Sets only where the pictures come from. The rest keeps its initial values: 5 seconds, fade
    // over 0.7 seconds, looping, unshuffled, 1920 × 1080.
    SlideshowSettings(std::vector<FileRef> files, std::optional<FileRef> folder)
        : files(std::move(files)), folder(std::move(folder)) {}

    // Compares member by member, so the same files in a different order count as different
    // settings.
    friend bool operator==(const SlideshowSettings&, const SlideshowSettings&) = default;
};

} // namespace divezuz
