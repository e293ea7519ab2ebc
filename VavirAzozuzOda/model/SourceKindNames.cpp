/*
 * Gives each source kind its display name and symbol by using the kind's value as an index into
 * one table, without a search. A compile-time check holds the table to the order of
 * allSourceKinds, and that list is itself checked against the enum values where the kinds' facts
 * are defined.
 */
#include "VavirAzozuzOda/model/SourceKindNames.h"

#include <array>

namespace divezuz {

namespace {

struct KindNames {
    // Read only by the order check; the lookups use the other two members. Those view string
    // literals, so the returned views stay valid for the whole run.
    SourceKind kind;
    std::string_view displayName;
    std::string_view symbolName;
};

/// In case order, so the kind indexes its own row.
constexpr std::array<KindNames, allSourceKinds.size()> kindRows{{
    {SourceKind::testPattern, "Test signal", "square.grid.3x3.topleft.filled"},
    {SourceKind::color, "Colour", "paintpalette"},
    {SourceKind::image, "Image", "photo"},
    {SourceKind::text, "Text", "textformat"},
    {SourceKind::camera, "Camera", "video"},
    {SourceKind::screen, "Display", "display"},
    {SourceKind::window, "Window", "macwindow"},
    {SourceKind::application, "Application", "app.dashed"},
    {SourceKind::mediaFile, "Media file", "film"},
    {SourceKind::systemAudio, "System audio", "speaker.wave.2"},
    {SourceKind::microphone, "Microphone", "mic"},
    {SourceKind::zaduda, "Zaduda iPhone", "iphone"},
    {SourceKind::slideshow, "Image slideshow", "photo.stack"},
    {SourceKind::scene, "Scene", "square.stack.3d.up"},
    {SourceKind::group, "Group", "folder"},
    {SourceKind::browser, "Browser", "globe"},
    {SourceKind::appAudio, "Application audio", "app.badge"},
    {SourceKind::tone, "Test tone", "waveform"},
}};

// Also catches a forgotten row: the array's size is fixed by allSourceKinds, so a missing row
// leaves an empty last entry whose kind is testPattern, and that differs from the expected tone.
constexpr bool rowsInCaseOrder() {
    for (std::size_t i = 0; i < kindRows.size(); ++i)
        if (kindRows[i].kind != allSourceKinds[i]) return false;
    return true;
}
static_assert(rowsInCaseOrder());

} // namespace

std::string_view displayName(SourceKind kind) {
    // The kind must be a declared value, since the index is not checked. Screen has the value 5
    // and so yields "Display".
    return kindRows[static_cast<std::size_t>(kind)].displayName;
}

std::string_view symbolName(SourceKind kind) {
    return kindRows[static_cast<std::size_t>(kind)].symbolName;
}

} // namespace divezuz
