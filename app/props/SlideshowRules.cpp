/*
 * Holds the slideshow section's logic apart from its widgets. The functions that take settings
 * work on a plain value and store nothing themselves; editSlideshow() runs such a change and
 * stores the result in the source. Adding images drops the folder and choosing a folder clears the
 * images, so each of these actions leaves one kind of content.
 */
#include "app/props/SlideshowRules.h"

#include "VavirAzozuzOda/sources/SlideshowSource.h"
#include "app/props/NaturalOrder.h"
#include "app/props/SourceEdit.h"

namespace divezuz::props {

SlideshowSettings shownSlideshow(const SourceDescriptor* source) {
    return source && source->slideshow ? *source->slideshow : SlideshowSettings();
}

// Only the new images are sorted. With b.png listed, adding c.png and a.png gives b, a, c.
void addImages(SlideshowSettings& settings, std::vector<std::filesystem::path> images) {
    sortByFileName(images);
    for (const std::filesystem::path& image : images)
        settings.files.emplace_back(image.string());
    settings.folder.reset();
}

void useFolder(SlideshowSettings& settings, const std::filesystem::path& folder) {
    settings.files.clear();
    settings.folder = FileRef(folder.string());
}

// Moving the first entry up asks for index -1 and does nothing.
void swapImages(SlideshowSettings& settings, int from, int to) {
    int count = int(settings.files.size());
    if (from < 0 || from >= count || to < 0 || to >= count) return;
    std::swap(settings.files[std::size_t(from)], settings.files[std::size_t(to)]);
}

void removeImage(SlideshowSettings& settings, int at) {
    if (at < 0 || at >= int(settings.files.size())) return;
    settings.files.erase(settings.files.begin() + at);
}

std::string imageCountText(const SlideshowSettings& settings) {
    std::size_t count = settings.files.size();
    if (count > 0) return std::to_string(count) + (count == 1 ? " image" : " images");
    return settings.folder ? "Folder" : "";
}

std::string imageFilter() {
    std::string patterns;
    // The extensions are joined with a space before each but the first: png and jpg give "*.png
    // *.jpg".
    for (const char* extension : SlideshowSource::imageExtensions)
        patterns += (patterns.empty() ? "*." : " *.") + std::string(extension);
    return "Images (" + patterns + ")";
}

void editSlideshow(AppModel& model, const Uuid& source,
                   const std::function<void(SlideshowSettings&)>& change) {
    editSource(model, source, [&](SourceDescriptor& s) {
        // The change works on a copy that starts from the defaults if the source has no settings
        // yet, so a first edit creates them.
        SlideshowSettings settings = shownSlideshow(&s);
        change(settings);
        s.slideshow = std::move(settings);
    });
}

} // namespace divezuz::props
