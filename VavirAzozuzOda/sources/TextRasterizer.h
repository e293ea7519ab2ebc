#pragma once
/// Turns a text style and a text into pixels: one picture (multi-line, wrapped, aligned, with
/// background box, outline and blurred shadow) or a long single-line strip cut into tiles.

#include "VavirAzozuzOda/model/TextStyle.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Bitmap.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct TextRasterizer {
    /// Used when a style names no font, or one that is not installed exactly by that name. It maps
    /// to a metric-compatible installed face.
    static constexpr const char* defaultFontName = "Helvetica-Bold";
    static constexpr int maxDimension = 16384;
    static constexpr double maxPixels = 16'777'216;

    /// Four 8-bit components in sRGB, straight alpha 0…1.
    struct Rgba {
        double red = 0, green = 0, blue = 0, alpha = 1;
    };

    /// Pango's shaping of a line's text, kept so that drawing does not shape it a second time. It
    /// belongs to the thread that laid the text out, like the Pango context it was made in.
    struct Shaping;
    struct ShapingRelease {
        void operator()(Shaping* shaping) const;
    };

    /// One laid-out line. Coordinates are pixels, origin bottom-left, y upwards.
    struct Line {
        std::string text;
        /// Absent for a line laid out by hand: drawing shapes its text then.
        std::unique_ptr<Shaping, ShapingRelease> shaping;
        double width = 0;
        double ascent = 0;
        double descent = 0;
        double leading = 0;
        Point origin; ///< baseline start
    };

    struct Layout {
        std::vector<Line> lines;
        std::string fontFamily;
        int fontWeight = 700;
        bool italic = false;
        double fontPixels = 1;
        Size size{1, 1};
        Rect textRect;
        std::optional<Rect> box;
        double boxRadius = 0;
        Rgba fill;
        std::optional<Rgba> background;
        double outlineWidth = 0;
        Rgba outlineColor;
        struct Shadow {
            Size offset;
            double blur = 0;
            Rgba color;
        };
        std::optional<Shadow> shadow;
    };

    struct Tile {
        int x = 0;
        BitmapRef image;
    };
    struct Strip {
        Size size;
        std::vector<Tile> tiles;
    };

    static std::optional<Bitmap> render(const TextStyle& style, double scale);
    static std::optional<Bitmap> render(const TextStyle& style, const std::string& text, double scale);
    /// One line (wrapping ignored), any width; only height and pixel count are limited.
    static std::optional<Strip> renderStrip(const TextStyle& style, const std::string& text, double scale,
                                            int tileWidth);

    // The shared steps, open for tests.
    static Layout layout(const TextStyle& style, const std::string& text, bool singleLine, double scale);
    static double fitFactor(bool checkWidth, double width, double height);
    /// Columns originX … originX + width of the picture.
    static std::optional<Bitmap> draw(const Layout& layout, int originX, int width);
    /// The face family, weight and slant a font name resolves to (the default face when it does not
    /// resolve exactly by its PostScript, family or full name).
    struct Face {
        std::string family;
        int weight = 700;
        bool italic = false;
    };
    static Face resolveFont(const std::optional<std::string>& name);
};

} // namespace divezuz
