/*
 * Reads and writes the size and page-audio settings of a source descriptor, independently of the
 * widgets.
 */
#include "app/props/ColorBrowserRules.h"

namespace divezuz::props {

void setColourSize(SourceDescriptor& source, std::int64_t width, std::int64_t height) {
    source.width = width;
    source.height = height;
}

bool pageAudioShown(const SourceDescriptor* source) {
    if (!source) return false;
    return source->browser ? source->browser->pageAudio : BrowserSettings().pageAudio;
}

void setPageAudio(SourceDescriptor& source, bool on) {
    // Existing settings are copied whole, so only the audio flag changes in them.
    BrowserSettings settings = source.browser.value_or(BrowserSettings("https://", 1280, 720, 30));
    settings.pageAudio = on;
    source.browser = std::move(settings);
}

} // namespace divezuz::props
