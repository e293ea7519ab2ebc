/*
 * Compares two descriptors field by field and returns at the first difference, so true means the
 * running source can stay and take the new descriptor in place.
 */
#include "VavirAzozuzOda/engine/LiveSourceIdentity.h"

namespace divezuz {

bool sameLiveSource(const SourceDescriptor& a, const SourceDescriptor& b) {
    if (a.kind != b.kind || a.colorHex != b.colorHex || a.path != b.path || a.deviceID != b.deviceID ||
        a.bundleID != b.bundleID || a.avSync != b.avSync || a.stress != b.stress ||
        a.bookmark != b.bookmark || a.width != b.width || a.height != b.height || a.slideshow != b.slideshow)
        return false;
    // Browser settings count only for browser sources; for another kind a difference in them is
    // ignored.
    if (a.kind == SourceKind::browser) {
        if (a.browser.has_value() != b.browser.has_value()) return false;
        if (a.browser && (a.browser->url != b.browser->url || a.browser->localFile != b.browser->localFile))
            return false;
    }
    // A descriptor without text gives nullopt, so it equals one whose text names no file.
    auto file = [](const SourceDescriptor& d) { return d.text ? d.text->file : std::nullopt; };
    auto fromFile = [](const SourceDescriptor& d) { return d.text ? d.text->readFromFile : std::nullopt; };
    if (file(a) != file(b) || fromFile(a) != fromFile(b)) return false;
    if (a.tone.has_value() != b.tone.has_value()) return false;
    if (a.tone && (a.tone->frequency != b.tone->frequency || a.tone->levelDBFS != b.tone->levelDBFS))
        return false;
    return true;
}

} // namespace divezuz
