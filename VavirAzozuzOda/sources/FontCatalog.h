#pragma once
/// The installed fonts as fontconfig lists them: family names, the faces of a family, and the face a
/// font name stands for. Names match exactly, never a substitute, so a name that is not installed
/// has no face. The text rasteriser and the font pickers share it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class FontCatalog {
public:
    /// One installed face. Family and style are the face's first (untranslated) names.
    struct Face {
        std::string postScript;
        std::string family;
        std::string style;
        /// OpenType weight: 400 regular, 700 bold.
        int weight = 400;
        bool italic = false;
        friend bool operator==(const Face&, const Face&) = default;
    };

    /// Every family that has a face, each once, in no particular order.
    static std::vector<std::string> families();
    /// The faces whose first family is `family`: by weight, upright before slanted, normal width
    /// before narrower or wider, then by style name. Empty for a family that is not installed.
    static std::vector<Face> members(std::string_view family);
    /// The face of that PostScript name, else of that full name; a family name alone stands for the
    /// family's regular face. None when nothing is installed under exactly that name.
    static std::optional<Face> find(std::string_view name);
    /// The face that renders a style naming no font or one that is not installed: a bold sans
    /// metric-compatible with the documents' default font.
    static const Face& fallback();
};

} // namespace divezuz
