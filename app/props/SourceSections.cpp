/*
 * Maps a source kind to a newly built section widget. No parent is passed to it, so the caller has
 * to put it in a layout or delete it, and kinds without a case give null.
 */
#include "app/props/SourceSections.h"

#include "app/props/BrowserProperties.h"
#include "app/props/ColorProperties.h"
#include "app/props/SlideshowProperties.h"
#include "app/props/TextProperties.h"

namespace divezuz::props {

SourceSection* makeSourceSection(SourceKind kind, qt::QtAppModel& model, const Uuid& source) {
    switch (kind) {
    case SourceKind::text:
        return new TextProperties(model, source);
    case SourceKind::slideshow:
        return new SlideshowProperties(model, source);
    case SourceKind::color:
        return new ColorProperties(model, source);
    case SourceKind::browser:
        return new BrowserProperties(model, source);
    default:
        return nullptr;
    }
}

} // namespace divezuz::props
