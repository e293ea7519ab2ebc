#pragma once
/// What the slideshow section shows of a slideshow's settings and each of its actions as a change of
/// them: adding images, choosing a folder, moving and removing entries, the count text.

#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "app/props/PropertyNumberField.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace divezuz {
class AppModel;
}

namespace divezuz::props {

/// The stored settings, or the defaults (no images, no folder) for a source without them or none.
SlideshowSettings shownSlideshow(const SourceDescriptor* source);
/// Appends the images sorted by file name, after those already listed, and drops the folder.
void addImages(SlideshowSettings& settings, std::vector<std::filesystem::path> images);
/// Plays `folder` instead of any list.
void useFolder(SlideshowSettings& settings, const std::filesystem::path& folder);
/// Swaps entries `from` and `to` when both exist.
void swapImages(SlideshowSettings& settings, int from, int to);
void removeImage(SlideshowSettings& settings, int at);
/// "3 images", "1 image", "Folder" when a folder plays, else nothing.
std::string imageCountText(const SlideshowSettings& settings);
/// "Images (*.png *.jpg …)" over the image types the slideshow plays.
std::string imageFilter();

/// Changes one slideshow's settings as one edit of the sheet.
void editSlideshow(AppModel& model, const Uuid& source,
                   const std::function<void(SlideshowSettings&)>& change);

inline constexpr PropertyNumberSpec intervalField{{0.5, 3600}, 0.5, 1, 64};
inline constexpr PropertyNumberSpec transitionField{{0, 10}, 0.1, 1, 64};
inline constexpr PropertyNumberSpec boxSideField{{16, 7680}, 1, 0, 64};

} // namespace divezuz::props
