/*
 * Ties each slide transition to its stored word, with one table serving both directions so that
 * the two lookups cannot disagree.
 */
#include "VavirAzozuzOda/model/SlideshowSettings.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
// Saved slideshows contain these words, so after renaming one, documents with the old word would
// decode to the fade fallback.
constexpr EnumRow<SlideTransition> transitionRows[] = {
    {SlideTransition::cut, "cut"},
    {SlideTransition::fade, "fade"},
    {SlideTransition::slide, "slide"},
};
} // namespace

std::string_view toString(SlideTransition transition) {
    return enumRow(transitionRows, transition).raw;
}
std::optional<SlideTransition> slideTransitionFromString(std::string_view text) {
    return enumFromRaw(transitionRows, text);
}

} // namespace divezuz
