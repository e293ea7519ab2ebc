/*
 * Answers what a source kind is called in stored text and what it can do. Names come from a row
 * table searched in both directions. Facts come from a switch that fills a constant array at
 * compile time, so a question such as hasVideo costs one array read. That array is indexed by the
 * enum's value, which holds only while allSourceKinds lists the kinds in order of value; the
 * static_assert enforces this.
 */
#include "VavirAzozuzOda/model/SourceKind.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {

// Documents store these words under "kind", which is a required field, so a renamed word would no
// longer be recognised in existing documents.
constexpr EnumRow<SourceKind> rows[] = {
    {SourceKind::testPattern, "testPattern"},
    {SourceKind::color, "color"},
    {SourceKind::image, "image"},
    {SourceKind::text, "text"},
    {SourceKind::camera, "camera"},
    {SourceKind::screen, "screen"},
    {SourceKind::window, "window"},
    {SourceKind::application, "application"},
    {SourceKind::mediaFile, "mediaFile"},
    {SourceKind::systemAudio, "systemAudio"},
    {SourceKind::microphone, "microphone"},
    {SourceKind::zaduda, "zaduda"},
    {SourceKind::slideshow, "slideshow"},
    {SourceKind::scene, "scene"},
    {SourceKind::group, "group"},
    {SourceKind::browser, "browser"},
    {SourceKind::appAudio, "appAudio"},
    {SourceKind::tone, "tone"},
};

// Each flag starts as false, so a case in the switch names only what is true of its kind.
struct Facts {
    bool video = false, audio = false, globalAudio = false, sceneBacked = false, permission = false;
};

/// A switch, so a kind added without its facts is a compile error (-Wswitch).
constexpr Facts factsFor(SourceKind kind) {
    switch (kind) {
    case SourceKind::testPattern:
        return {.video = true, .audio = true};
    case SourceKind::color:
        return {.video = true};
    case SourceKind::image:
        return {.video = true};
    case SourceKind::text:
        return {.video = true};
    case SourceKind::camera:
        return {.video = true, .permission = true};
    case SourceKind::screen:
        return {.video = true, .audio = true, .permission = true};
    case SourceKind::window:
        return {.video = true, .audio = true, .permission = true};
    case SourceKind::application:
        return {.video = true, .audio = true, .permission = true};
    case SourceKind::mediaFile:
        return {.video = true, .audio = true};
    // The four global kinds, this one, microphone, appAudio and tone, have sound and no picture.
    // Of these, only tone needs no permission.
    case SourceKind::systemAudio:
        return {.audio = true, .globalAudio = true, .permission = true};
    case SourceKind::microphone:
        return {.audio = true, .globalAudio = true, .permission = true};
    case SourceKind::zaduda:
        return {.video = true, .audio = true, .permission = true};
    case SourceKind::slideshow:
        return {.video = true};
    // hasAudio is false for a scene or a group, although a walk into the shown scene can still
    // reach sources that are heard.
    case SourceKind::scene:
        return {.video = true, .sceneBacked = true};
    case SourceKind::group:
        return {.video = true, .sceneBacked = true};
    case SourceKind::browser:
        return {.video = true, .audio = true};
    case SourceKind::appAudio:
        return {.audio = true, .globalAudio = true, .permission = true};
    case SourceKind::tone:
        return {.audio = true, .globalAudio = true};
    }
    // Reached only by a value outside the declared kinds, which then has no facts at all.
    return {};
}

/// Indexed by the kind's value: every kind listed once, in declaration order.
constexpr auto facts = [] {
    std::array<Facts, allSourceKinds.size()> table{};
    // The position in allSourceKinds doubles as the table index. Camera has the value 4 and stands
    // at position 4, so its facts land where factsOf looks for them.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = factsFor(allSourceKinds[i]);
    return table;
}();
// The loop proves that position and value agree, and the last line that the list reaches the final
// kind: tone has the value 17, and 17 + 1 is the list's size of 18. A kind declared after tone has
// to take its place in that comparison.
static_assert([] {
    for (std::size_t i = 0; i < allSourceKinds.size(); ++i)
        if (static_cast<std::size_t>(allSourceKinds[i]) != i) return false;
    return static_cast<std::size_t>(SourceKind::tone) + 1 == allSourceKinds.size();
}());

const Facts& factsOf(SourceKind kind) {
    // The index is not checked, so the kind must be one of the declared values.
    return facts[static_cast<std::size_t>(kind)];
}

} // namespace

std::string_view toString(SourceKind kind) {
    return enumRow(rows, kind).raw;
}
std::optional<SourceKind> sourceKindFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}

bool hasVideo(SourceKind kind) {
    return factsOf(kind).video;
}
bool hasAudio(SourceKind kind) {
    return factsOf(kind).audio;
}
bool isGlobalAudio(SourceKind kind) {
    return factsOf(kind).globalAudio;
}
bool isSceneBacked(SourceKind kind) {
    return factsOf(kind).sceneBacked;
}
bool requiresPermission(SourceKind kind) {
    return factsOf(kind).permission;
}

} // namespace divezuz
