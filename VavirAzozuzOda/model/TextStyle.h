#pragma once
/// The whole appearance of a text source: text, font, colours, box, outline, shadow, file binding
/// and ticker.

#include "VavirAzozuzOda/model/FileRef.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

enum class TextAlignment { left, center, right };

inline constexpr std::array<TextAlignment, 3> allTextAlignments = {TextAlignment::left, TextAlignment::center,
                                                                   TextAlignment::right};

std::string_view toString(TextAlignment alignment);
std::optional<TextAlignment> textAlignmentFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<TextAlignment> fromString(std::string_view text, TextAlignment*) {
    return textAlignmentFromString(text);
}

struct TextShadow {
    std::string colorHex = "#000000B3";
    double offsetX = 3;
    double offsetY = 3;
    double blur = 6;

    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

struct TickerSettings {
    bool enabled = false;
    /// Pixels of the text picture per second.
    double speed = 120;
    double width = 1600;
    double gap = 160;

    friend bool operator==(const TickerSettings&, const TickerSettings&) = default;
};

struct TextStyle {
    std::string text;
    double fontSize = 64;
    std::string colorHex = "#FFFFFF";
    /// Absent: no background box.
    std::optional<std::string> backgroundHex;
    std::optional<std::string> fontName;
    std::optional<TextAlignment> alignment;
    std::optional<double> outlineWidth;
    std::optional<std::string> outlineHex;
    std::optional<TextShadow> shadow;
    std::optional<double> padding;
    std::optional<double> cornerRadius;
    std::optional<double> lineSpacing;
    std::optional<double> wrapWidth;
    std::optional<bool> readFromFile;
    std::optional<FileRef> file;
    std::optional<TickerSettings> ticker;

    TextStyle() = default;
    TextStyle(std::string text, double fontSize, std::string colorHex,
              std::optional<std::string> backgroundHex = std::nullopt)
        : text(std::move(text)), fontSize(fontSize), colorHex(std::move(colorHex)),
          backgroundHex(std::move(backgroundHex)) {}

    /// A file reference alone does not switch file reading on.
    bool usesFile() const { return readFromFile.value_or(false) && file.has_value(); }

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

} // namespace divezuz
