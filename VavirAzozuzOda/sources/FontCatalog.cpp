/*
 * Queries fontconfig and turns its patterns into plain Face values. list() runs each query;
 * listedMembers() narrows the result to one exact family in a fixed order, and nearest() picks a
 * face from that. find() and fallback() build on these steps, and only fallback() keeps its result
 * between calls.
 */
#include "VavirAzozuzOda/sources/FontCatalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>

namespace divezuz {

namespace {

struct Listed {
    FontCatalog::Face face;
    int width = FC_WIDTH_NORMAL;
    std::vector<std::string> fullNames;
};

std::string text(FcPattern* font, const char* property, int index = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(font, property, index, &value) != FcResultMatch || !value) return {};
    // Copied into a string because the value belongs to the pattern, which list() frees with its
    // font set on return.
    return reinterpret_cast<const char*>(value);
}

int integer(FcPattern* font, const char* property, int fallback) {
    int value = fallback;
    // A property that is missing or of another type leaves `value` untouched, so the fallback is
    // returned.
    FcPatternGetInteger(font, property, 0, &value);
    return value;
}

/// The faces fontconfig lists for one property value (or all faces). Fontconfig compares names
/// loosely (case, blanks), so callers compare the result exactly.
std::vector<Listed> list(const char* property, std::string_view value) {
    // Left without properties, this pattern matches every installed font.
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    if (property) {
        // A string_view need not end in a null character, which fontconfig relies on, hence the
        // copy.
        std::string owned(value);
        FcPatternAddString(pattern.get(), property, reinterpret_cast<const FcChar8*>(owned.c_str()));
    }
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                         nullptr),
        FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
    std::vector<Listed> faces;
    if (!fonts) return faces;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        Listed listed;
        listed.face.family = text(font, FC_FAMILY);
        if (listed.face.family.empty()) continue;
        listed.face.style = text(font, FC_STYLE);
        listed.face.postScript = text(font, FC_POSTSCRIPT_NAME);
        // Fontconfig has its own weight scale: its regular, 80, becomes 400 and its bold, 200,
        // becomes 700.
        listed.face.weight =
            int(std::lround(FcWeightToOpenTypeDouble(integer(font, FC_WEIGHT, FC_WEIGHT_REGULAR))));
        listed.face.italic = integer(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN;
        listed.width = integer(font, FC_WIDTH, FC_WIDTH_NORMAL);
        // A font can carry several full names, for instance one per language. text() returns an
        // empty string past the last index, which ends the loop.
        for (int n = 0;; ++n) {
            std::string full = text(font, FC_FULLNAME, n);
            if (full.empty()) break;
            listed.fullNames.push_back(std::move(full));
        }
        faces.push_back(std::move(listed));
    }
    return faces;
}

std::vector<Listed> listedMembers(std::string_view family) {
    std::vector<Listed> faces = list(FC_FAMILY, family);
    std::erase_if(faces, [&](const Listed& l) { return l.face.family != family; });
    // Normal width sorts ahead of the rest through the boolean before the width itself: 100 comes
    // first, then 75, then 125. The order also brings equal faces together, which the removal of
    // repeats below needs, as it compares neighbours only.
    std::ranges::sort(faces, [](const Listed& a, const Listed& b) {
        return std::tuple(a.face.weight, a.face.italic, a.width != FC_WIDTH_NORMAL, a.width, a.face.style,
                          a.face.postScript) < std::tuple(b.face.weight, b.face.italic,
                                                          b.width != FC_WIDTH_NORMAL, b.width, b.face.style,
                                                          b.face.postScript);
    });
    // One face installed in two formats (Type 1 and OpenType, say) is listed once.
    auto repeats = std::ranges::unique(faces, {}, [](const Listed& l) { return l.face; });
    faces.erase(repeats.begin(), repeats.end());
    return faces;
}

/// The face of `faces` nearest to `weight`, upright and of normal width.
std::optional<FontCatalog::Face> nearest(const std::vector<Listed>& faces, int weight) {
    // Compared left to right, so slant and width outrank weight: for 400, an upright bold (false,
    // false, 300) beats an italic regular (true, false, 0). On a tie the first face wins, which in
    // the sorted list is the lighter one: 300 rather than 500 for 400.
    auto key = [&](const Listed& l) {
        return std::tuple(l.face.italic, l.width != FC_WIDTH_NORMAL, std::abs(l.face.weight - weight));
    };
    auto best =
        std::ranges::min_element(faces, [&](const Listed& a, const Listed& b) { return key(a) < key(b); });
    if (best == faces.end()) return std::nullopt;
    return best->face;
}

} // namespace

std::vector<std::string> FontCatalog::families() {
    std::set<std::string> names;
    // One entry arrives per face, so the set reduces a family's many faces to one name.
    for (Listed& listed : list(nullptr, {}))
        names.insert(std::move(listed.face.family));
    return {names.begin(), names.end()};
}

std::vector<FontCatalog::Face> FontCatalog::members(std::string_view family) {
    std::vector<Face> faces;
    for (Listed& listed : listedMembers(family))
        faces.push_back(std::move(listed.face));
    return faces;
}

std::optional<FontCatalog::Face> FontCatalog::find(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (const Listed& listed : list(FC_POSTSCRIPT_NAME, name))
        if (listed.face.postScript == name) return listed.face;
    for (const Listed& listed : list(FC_FULLNAME, name))
        if (std::ranges::find(listed.fullNames, name) != listed.fullNames.end()) return listed.face;
    // Reached only when no PostScript or full name matched, so a family name that is also some
    // face's full name gives that face. An unknown family yields an empty list and thus no face.
    return nearest(listedMembers(name), 400);
}

const FontCatalog::Face& FontCatalog::fallback() {
    // Chosen once, on the first call; fonts installed later don't change it. nearest() settles for
    // another weight when a family has no bold, so the weight is checked before a family is
    // accepted.
    static const Face face = [] {
        for (const char* family : {"Nimbus Sans", "Liberation Sans"})
            if (std::optional<Face> bold = nearest(listedMembers(family), 700); bold && bold->weight == 700)
                return *bold;
        return Face{"", "Sans", "Bold", 700, false};
    }();
    return face;
}

} // namespace divezuz
