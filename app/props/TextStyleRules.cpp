/*
 * Fills in for a source whose text style is missing and turns a picked font family into the
 * PostScript name of one face. Showing and editing start from different defaults: the shown one
 * has empty text, the edited one takes the source's name. Writes work on a copy and store it
 * whole, so a source without a style gains a complete one with its first change. A family change
 * runs from the stored font name to its installed face, to that face's style, to the matching face
 * of the new family.
 */
#include "app/props/TextStyleRules.h"

#include "app/props/NaturalOrder.h"
#include "app/props/SourceEdit.h"

#include <algorithm>

namespace divezuz::props {

namespace {

TextStyle defaultStyle(std::string text) {
    return TextStyle(std::move(text), 64, "#FFFFFF", std::string("#00000099"));
}

} // namespace

TextStyle shownStyle(const SourceDescriptor* source) {
    return source && source->text ? *source->text : defaultStyle("");
}

TextStyle styleToEdit(const SourceDescriptor& source) {
    return source.text ? *source.text : defaultStyle(source.name);
}

void applyTextFile(SourceDescriptor& source, FileRef file) {
    TextStyle style = styleToEdit(source);
    style.file = std::move(file);
    style.readFromFile = true;
    source.text = std::move(style);
}

std::optional<std::string> faceForFamilyChange(const std::vector<FontCatalog::Face>& members,
                                               const std::optional<std::string>& currentStyle) {
    auto withStyle = [&](const std::string& style) {
        return std::ranges::find(members, style, &FontCatalog::Face::style);
    };
    // The order decides: with members Light, Regular and Bold, a current style of "Italic" matches
    // nothing and lands on Bold, not Regular. Names must match exactly, letter case included.
    for (const std::optional<std::string>& wanted :
         {currentStyle, std::optional<std::string>("Bold"), std::optional<std::string>("Regular")}) {
        if (!wanted) continue;
        if (auto it = withStyle(*wanted); it != members.end()) return it->postScript;
    }
    if (members.empty()) return std::nullopt;
    return members.front().postScript;
}

const std::vector<std::string>& pickerFamilies() {
    static const std::vector<std::string> families = [] {
        std::vector<std::string> names = FontCatalog::families();
        sortNaturally(names);
        return names;
    }();
    return families;
}

std::string defaultFontEntry() {
    const FontCatalog::Face& face = FontCatalog::fallback();
    return "Default (" + face.family + " " + face.style + ")";
}

std::optional<std::string> currentFamily(const TextStyle& style) {
    if (!style.fontName || style.fontName->empty()) return std::nullopt;
    std::optional<FontCatalog::Face> face = FontCatalog::find(*style.fontName);
    if (!face) return std::nullopt;
    return face->family;
}

std::optional<std::string> fontNameForFamily(const TextStyle& style, const std::string& family) {
    if (family.empty()) return std::nullopt;
    std::vector<FontCatalog::Face> members = FontCatalog::members(family);
    std::optional<std::string> currentStyle;
    // Without an installed current face the style stays empty and the choice starts at "Bold". A
    // family found here also means style.fontName is set, which the loop below relies on when it
    // dereferences it.
    if (std::optional<std::string> current = currentFamily(style)) {
        for (const FontCatalog::Face& face : FontCatalog::members(*current))
            if (face.postScript == *style.fontName) {
                currentStyle = face.style;
                break;
            }
    }
    return faceForFamilyChange(members, currentStyle);
}

void editStyle(AppModel& model, const Uuid& source, const std::function<void(TextStyle&)>& change) {
    editSource(model, source, [&](SourceDescriptor& s) {
        TextStyle style = styleToEdit(s);
        change(style);
        s.text = std::move(style);
    });
}

} // namespace divezuz::props
