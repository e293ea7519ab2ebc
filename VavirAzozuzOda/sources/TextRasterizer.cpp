/*
 * Lays text out with Pango and paints it with cairo into RGBA bitmaps, whole or as side-by-side
 * tiles. layout() measures and places the lines and sizes the picture around padding, outline and
 * shadow; fitted() repeats it at a smaller scale, or with shorter text, when the result exceeds
 * the size limits; draw() then paints a range of columns. Layout coordinates have y pointing up,
 * and draw() flips them for cairo. Shaped lines travel inside the Layout and come from a
 * per-thread Pango context, so both steps belong on the same thread.
 */
#include "VavirAzozuzOda/sources/TextRasterizer.h"

#include "VavirAzozuzOda/model/RGBAColor.h"
#include "VavirAzozuzOda/sources/FontCatalog.h"

#include <cairo.h>
#include <numbers>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace divezuz {
namespace {

// The release function is a template argument, so the pointers built on this carry no function
// pointer at run time.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
void unrefObject(void* p) {
    g_object_unref(p);
}
// Takes its release function at construction. It adopts the reference that a Pango "new" or
// "create" call returns, so no extra ref is taken.
template <typename T> using GPtr = std::unique_ptr<T, void (*)(void*)>;
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Cairo = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontDesc =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;

} // namespace

// Defined here rather than in the header, which keeps Pango types out of the header's users.
struct TextRasterizer::Shaping {
    GPtr<PangoLayout> layout;
};

namespace {

TextRasterizer::Rgba rgba(const std::optional<std::string>& hex) {
    RGBAColor c = ciColor(hex ? std::optional<std::string_view>(*hex) : std::nullopt);
    return {c.red, c.green, c.blue, c.alpha};
}

/// One Pango context per thread, made once: Pango's objects must not be shared between threads, and
/// making a context with its font options for every measure and every draw cost as much as shaping
/// the label. The cairo font map it draws from is the thread's own too.
/// Fonts are measured unhinted so that layout does not depend on the pixel grid.
PangoContext* threadContext() {
    thread_local const GPtr<PangoContext> context = [] {
        GPtr<PangoContext> made(pango_font_map_create_context(pango_cairo_font_map_get_default()),
                                unrefObject);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        // Gray antialiasing gives one coverage value per pixel instead of one per colour channel,
        // which suits a layer whose alpha is later read as the shadow's shape.
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(made.get(), options);
        // The context holds its own copy of the options, so these can go.
        cairo_font_options_destroy(options);
        return made;
    }();
    return context.get();
}

// Builds one font description from the font fields of a Layout and reuses it for each text.
// layout() measures with it and draw() shapes leftover lines with it, so both get the same font.
struct PangoSetup {
    FontDesc font;

    explicit PangoSetup(const TextRasterizer::Layout& layout) {
        font.reset(pango_font_description_new());
        pango_font_description_set_family(font.get(), layout.fontFamily.c_str());
        pango_font_description_set_weight(font.get(), PangoWeight(layout.fontWeight));
        pango_font_description_set_style(font.get(), layout.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        // An absolute size is in device units, not points, so no screen resolution enters into it.
        // Pango counts in 1/1024 of a unit: 24 pixels become 24576.
        pango_font_description_set_absolute_size(font.get(), layout.fontPixels * PANGO_SCALE);
    }

    // The wrap width is in Pango units, and zero or less means no wrapping. Wrapping prefers word
    // boundaries but breaks inside a word that is too long for a line.
    GPtr<PangoLayout> make(const std::string& text, int wrapWidth = -1) const {
        GPtr<PangoLayout> layout(pango_layout_new(threadContext()), unrefObject);
        pango_layout_set_font_description(layout.get(), font.get());
        pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
        if (wrapWidth > 0) {
            pango_layout_set_width(layout.get(), wrapWidth);
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        }
        return layout;
    }

    // Measures the first line only, so the text must hold no line break. The logical rectangle is
    // relative to the baseline with y pointing down: y = -19456 and height = 24576 give an ascent
    // of 19 and a descent of 5 pixels. The layout is kept in the line so that draw() can paint it
    // without shaping again.
    TextRasterizer::Line measure(const std::string& text) const {
        auto layout = make(text);
        PangoRectangle logical{};
        pango_layout_line_get_extents(pango_layout_get_line_readonly(layout.get(), 0), nullptr, &logical);
        TextRasterizer::Line line;
        line.text = text;
        line.width = double(logical.width) / PANGO_SCALE;
        line.ascent = -double(logical.y) / PANGO_SCALE;
        line.descent = double(logical.height + logical.y) / PANGO_SCALE;
        line.shaping.reset(new TextRasterizer::Shaping{std::move(layout)});
        return line;
    }
};

// Treats CR LF, a lone CR and LF alike, so "a\r\nb\rc" gives three pieces. Empty text still gives
// one empty piece, and a trailing break adds an empty last one. For a single line the pieces are
// joined with three spaces.
std::vector<std::string> paragraphs(const std::string& text, bool singleLine) {
    std::string normal;
    normal.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normal += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            normal += text[i];
        }
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = normal.find('\n', start);
        pieces.push_back(normal.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (singleLine) {
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            joined += (i ? "   " : "") + pieces[i];
        pieces = {joined};
    }
    return pieces;
}

std::string trimTrailingSpace(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// Counts code points, not bytes, to match the unit prefix() takes.
std::size_t characterCount(const std::string& text) {
    return std::size_t(g_utf8_strlen(text.c_str(), gssize(text.size())));
}

// The count must not exceed the characters in the text, since the pointer walk has no end check of
// its own; fitted() caps it first.
std::string prefix(const std::string& text, std::size_t characters) {
    const char* end = g_utf8_offset_to_pointer(text.c_str(), glong(characters));
    return text.substr(0, std::size_t(end - text.c_str()));
}

void setColor(cairo_t* cr, const TextRasterizer::Rgba& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Half the shorter side is the largest radius at which the corners do not overlap: a 40 by 10
    // box gets at most 5.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    // Runs clockwise from the top right corner; cairo draws the straight edges itself by joining
    // each arc to the end of the one before.
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

/// Three box passes approximate a Gaussian of sigma ≈ blur / 2 on one alpha plane.
void blurAlpha(std::vector<float>& plane, int width, int height, double blur) {
    // A blur of 8 gives 3.6, rounded to a radius of 4 and a window of 9 pixels. A blur of 1 rounds
    // to radius 0 and leaves the plane as it is.
    int radius = int(std::lround(blur / 2 * 0.9));
    if (radius < 1) return;
    std::vector<float> scratch(plane.size());
    auto pass = [&](bool horizontal) {
        int length = horizontal ? width : height;
        int lines = horizontal ? height : width;
        float norm = 1.0f / float(2 * radius + 1);
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> float& {
                return horizontal ? plane[std::size_t(l) * width + i] : plane[std::size_t(i) * width + l];
            };
            auto out = [&](int i) -> float& {
                return horizontal ? scratch[std::size_t(l) * width + i] : scratch[std::size_t(i) * width + l];
            };
            float sum = 0;
            // Pixels beyond the edge count as zero while the divisor stays the full window, so
            // alpha fades towards the plane's borders.
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < length) sum += at(i);
            for (int i = 0; i < length; ++i) {
                out(i) = sum * norm;
                // Slides the window one pixel on by adding the entering value and dropping the
                // leaving one, so the cost per pixel does not grow with the radius.
                int add = i + radius + 1, drop = i - radius;
                if (add < length) sum += at(add);
                if (drop >= 0) sum -= at(drop);
            }
        }
        // The result becomes the input of the next pass, and the old plane serves as its scratch
        // space.
        plane.swap(scratch);
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

/// Cairo's native-endian ARGB words become R, G, B, A bytes: on a little-endian machine that is a
/// swap of the red and blue bytes of each word, which the compiler turns into vector shuffles. `to`
/// may be `from`.
void argbToRgba(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t p;
        // Copying through memcpy avoids any alignment or aliasing demand on the byte buffers.
        // Bytes are only moved: the colours stay multiplied by alpha, as cairo stores them.
        std::memcpy(&p, from + i * 4, 4);
        if constexpr (std::endian::native == std::endian::little) {
            p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        } else {
            p = (p << 8) | (p >> 24);
        }
        std::memcpy(to + i * 4, &p, 4);
    }
}

/// An ARGB32 surface over `memory`, cleared. Clearing also tells cairo the surface is clear, as its
/// own new surfaces are known to be: that changes how the first fill onto it is rounded.
Surface clearSurface(std::uint8_t* memory, int width, int height) {
    // The surface borrows the memory, which must outlive it, and rows are packed at width * 4
    // bytes without padding.
    Surface surface(
        cairo_image_surface_create_for_data(memory, CAIRO_FORMAT_ARGB32, width, height, width * 4));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    Cairo cr(cairo_create(surface.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    return surface;
}

/// The text layer's memory, kept by each thread from one picture to the next: a fresh allocation of
/// a label's size is page-faulted in and handed back to the system every time. A picture too large
/// to keep uses `unkept`.
std::uint8_t* layerMemory(std::size_t bytes, std::vector<std::uint8_t>& unkept) {
    // 4 MiB, enough for 1024 by 1024 pixels at four bytes each.
    constexpr std::size_t keep = std::size_t(4) << 20;
    thread_local std::vector<std::uint8_t> kept;
    std::vector<std::uint8_t>& memory = bytes <= keep ? kept : unkept;
    // The buffer only grows and keeps its old contents, so the caller has to clear it. A later
    // call on the same thread may hand out or move the same memory, so only one layer per thread
    // can be in use at a time.
    if (memory.size() < bytes) memory.resize(bytes);
    return memory.data();
}

// Shrinks the layout until fitFactor() accepts it. Down to half the requested scale only the scale
// changes; below that the text is cut and given an ellipsis, and the scale goes back to half. A
// single line is not checked for width.
template <typename Make>
std::optional<TextRasterizer::Layout> fitted(const TextStyle& style, const std::string& text, double scale,
                                             bool singleLine, Make&& make) {
    (void)style;
    double requested = std::max(scale, 0.01);
    double current = requested;
    std::string shown = text;
    TextRasterizer::Layout layout = make(shown, current);
    for (int pass = 0; pass < 8; ++pass) {
        double f = TextRasterizer::fitFactor(!singleLine, layout.size.width, layout.size.height);
        // An exact comparison works because fitFactor() returns precisely 1 when nothing is
        // exceeded.
        if (f == 1) return layout;
        current *= f;
        if (current >= requested / 2) {
            layout = make(shown, current);
        } else {
            std::size_t count = characterCount(shown);
            // Keeps a share of the characters matching the missing scale, less a tenth: with a
            // scale of 0.8 where half is 1, 72 of 100 characters stay. At least one is kept.
            auto keep =
                std::size_t(std::max(std::floor(current / (requested / 2) * double(count) * 0.9), 1.0));
            shown = prefix(shown, std::min(keep, count)) + "\u2026";
            current = requested / 2;
            layout = make(shown, current);
        }
    }
    // Still too large after eight passes: scale down once more, this time even below half.
    double f = TextRasterizer::fitFactor(!singleLine, layout.size.width, layout.size.height);
    if (f < 1) layout = make(shown, current * f);
    return layout;
}

} // namespace

// Deleting has to happen in this file, where Shaping is a complete type.
void TextRasterizer::ShapingRelease::operator()(Shaping* shaping) const {
    delete shaping;
}

// The default name skips the catalog lookup and goes straight to the fallback face, as does a
// missing or unknown name.
TextRasterizer::Face TextRasterizer::resolveFont(const std::optional<std::string>& name) {
    std::optional<FontCatalog::Face> found;
    if (name && *name != defaultFontName) found = FontCatalog::find(*name);
    const FontCatalog::Face& face = found ? *found : FontCatalog::fallback();
    return {face.family, face.weight, face.italic};
}

// Places everything around a text block whose lower left corner is (0, 0), letting padding,
// outline and shadow reach into negative coordinates. Only when the surrounding rectangle is known
// are the lines, text rectangle and box shifted so that the picture starts at zero.
TextRasterizer::Layout TextRasterizer::layout(const TextStyle& style, const std::string& text,
                                              bool singleLine, double scale) {
    Layout out;
    double s = std::max(scale, 0.01);
    double px = std::max(style.fontSize, 1.0) * s;
    Face face = resolveFont(style.fontName);
    out.fontFamily = face.family;
    out.fontWeight = face.weight;
    out.italic = face.italic;
    out.fontPixels = px;
    out.fill = rgba(style.colorHex);
    // Reads the font fields of the layout, so they must be filled in before this.
    PangoSetup pango(out);

    bool wrap = !singleLine && style.wrapWidth && *style.wrapWidth > 0;
    double ww = wrap ? s * *style.wrapWidth : 0;
    for (std::string paragraph : paragraphs(text, singleLine)) {
        // An empty paragraph is measured as a space so that it keeps the height of a line.
        if (paragraph.empty()) paragraph.assign(1, ' ');
        if (!wrap) {
            out.lines.push_back(pango.measure(paragraph));
            continue;
        }
        // At least one Pango unit, because make() would take zero as "do not wrap".
        auto wrapped = pango.make(paragraph, int(std::max(ww * PANGO_SCALE, 1.0)));
        for (GSList* node = pango_layout_get_lines_readonly(wrapped.get()); node; node = node->next) {
            auto* line = static_cast<PangoLayoutLine*>(node->data);
            // Pango gives the start and length in bytes, which is what substr() needs.
            std::string piece = paragraph.substr(std::size_t(line->start_index), std::size_t(line->length));
            std::string trimmed = trimTrailingSpace(piece);
            Line measured = pango.measure(trimmed.empty() ? std::string(" ") : trimmed);
            // A blank line keeps its ascent and descent but has no width, and draw() skips it
            // because its text is empty.
            if (trimmed.empty()) {
                measured.width = 0;
                measured.shaping.reset();
            }
            measured.text = trimmed;
            out.lines.push_back(std::move(measured));
        }
    }

    double g = s * style.lineSpacing.value_or(0);
    double H = 0;
    double widest = 0;
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        H += out.lines[i].ascent + out.lines[i].descent;
        // Spacing goes between lines, not after the last. Two lines with ascent 19, descent 5 and
        // a gap of 4 give H = 52.
        if (i + 1 < out.lines.size()) H += out.lines[i].leading + g;
        widest = std::max(widest, out.lines[i].width);
    }
    H = std::max(H, 1.0);
    // Wrapped text takes the full wrap width even if its lines are shorter, so alignment works
    // against that width.
    double W = std::max(wrap ? ww : (out.lines.empty() ? 1.0 : widest), 1.0);
    double top = H;
    TextAlignment alignment = style.alignment.value_or(TextAlignment::left);
    for (Line& line : out.lines) {
        double x = alignment == TextAlignment::center  ? (W - line.width) / 2
                   : alignment == TextAlignment::right ? W - line.width
                                                       : 0;
        // Walks down from the top edge. In the example of height 52 the baselines lie at 33 and 5,
        // and the last descent ends at 0.
        line.origin = Point{x, top - line.ascent};
        top -= line.ascent + line.descent + line.leading + g;
    }

    // Without a set padding, 0.35 of the scaled font size is used. The room is reserved even when
    // there is no background box.
    double p = style.padding ? s * std::max(*style.padding, 0.0) : 0.35 * px;
    Rect block(0, 0, W, H);
    Rect padded = block.insetBy(-p, -p);
    out.outlineWidth = style.outlineWidth && *style.outlineWidth >= 0 ? s * *style.outlineWidth : 0;
    out.outlineColor = rgba(style.outlineHex ? style.outlineHex : std::optional<std::string>("#000000"));
    Rect outline = block.insetBy(-out.outlineWidth, -out.outlineWidth);
    Rect all = padded.unionWith(outline);
    if (style.shadow) {
        Layout::Shadow shadow;
        // The style's y offset points down and the layout's points up, hence the sign change.
        shadow.offset = Size{s * style.shadow->offsetX, -(s * style.shadow->offsetY)};
        shadow.blur = style.shadow->blur >= 0 ? s * style.shadow->blur : 0;
        shadow.color = rgba(style.shadow->colorHex);
        // The shadow is cast by the outlined text block, not by the padded box. Blur widens it on
        // each side: a blur of 5 adds 7 pixels.
        Rect cast = outline.applying(AffineTransform::translation(shadow.offset.width, shadow.offset.height));
        if (shadow.blur > 0) {
            double grow = std::ceil(shadow.blur) + 2;
            cast = cast.insetBy(-grow, -grow);
        }
        all = all.unionWith(cast);
        out.shadow = shadow;
    }
    double dx = -all.minX(), dy = -all.minY();
    out.size = Size{std::max(std::ceil(all.width()), 1.0), std::max(std::ceil(all.height()), 1.0)};
    out.textRect = Rect(block.minX() + dx, block.minY() + dy, W, H);
    for (Line& line : out.lines)
        line.origin = Point{line.origin.x + dx, line.origin.y + dy};
    if (style.backgroundHex) {
        out.background = rgba(style.backgroundHex);
        Rect moved(padded.minX() + dx, padded.minY() + dy, padded.width(), padded.height());
        // Snaps the box outwards to whole pixels so that its edges are sharp, then clips it to the
        // picture.
        double x0 = std::max(std::floor(moved.minX()), 0.0), y0 = std::max(std::floor(moved.minY()), 0.0);
        double x1 = std::min(std::ceil(moved.maxX()), out.size.width);
        double y1 = std::min(std::ceil(moved.maxY()), out.size.height);
        out.box = Rect(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
        // Without a set corner radius the padding serves as the radius.
        double r = style.cornerRadius ? s * std::max(*style.cornerRadius, 0.0) : p;
        out.boxRadius = std::min({out.box->width() / 2, out.box->height() / 2, r});
    }
    return out;
}

// Returns 1 when the size fits, otherwise the strictest of the factors less 2 percent, since text
// and rounded-up sizes do not shrink exactly in proportion. A size of 20000 by 100 gives 16384 /
// 20000 * 0.98, about 0.803. The pixel limit uses a square root because both sides shrink
// together.
double TextRasterizer::fitFactor(bool checkWidth, double width, double height) {
    double f = 1;
    if (checkWidth && width > maxDimension) f = maxDimension / width;
    if (height > maxDimension) f = std::min(f, maxDimension / height);
    if (width * height > maxPixels) f = std::min(f, std::sqrt(maxPixels / (width * height)));
    return f < 1 ? f * 0.98 : 1;
}

// Paints the background, then the shadow, then outline and text. Gives nothing for an empty range
// or when cairo cannot make a surface.
std::optional<Bitmap> TextRasterizer::draw(const Layout& layout, int originX, int width) {
    int height = int(layout.size.height);
    if (width < 1 || height < 1) return std::nullopt;
    // Neighbouring columns feed the shadow's blur, so tiles of a strip join without seams.
    int margin = layout.shadow ? int(std::ceil(layout.shadow->blur)) + 2 : 0;
    int full = width + 2 * margin;
    // Cairo draws straight into the bitmap's memory; without a margin to cut away, the picture then
    // only needs its bytes put in RGBA order where they are.
    Bitmap canvas(full, height);
    Surface picture = clearSurface(canvas.pixels.data(), full, height);
    if (!picture) return std::nullopt;
    Cairo cr(cairo_create(picture.get()));
    // Picture column originX lands at x = margin, so the extra columns lie on both sides of the
    // wanted ones.
    cairo_translate(cr.get(), margin - originX, 0);
    auto flipY = [&](double y) { return double(height) - y; };

    if (layout.background && layout.box && layout.box->width() > 0 && layout.box->height() > 0) {
        const Rect& b = *layout.box;
        roundedRect(cr.get(), b.minX(), flipY(b.maxY()), b.width(), b.height(), layout.boxRadius);
        setColor(cr.get(), *layout.background);
        cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr.get());
    }

    // Outline and text go on their own layer so that they cast one shadow together.
    std::vector<std::uint8_t> largeLayer;
    Surface layer =
        clearSurface(layerMemory(std::size_t(full) * std::size_t(height) * 4, largeLayer), full, height);
    if (!layer) return std::nullopt;
    {
        Cairo lc(cairo_create(layer.get()));
        cairo_translate(lc.get(), margin - originX, 0);
        // Lines laid out by hand have no shaping of their own; they are shaped here.
        std::optional<PangoSetup> pango;
        // Owns the layouts shaped here, because rows holds bare pointers into them. Growing the
        // vector moves only the owners, so those pointers stay valid until the text is painted.
        std::vector<GPtr<PangoLayout>> shapedHere;
        std::vector<std::pair<const Line*, PangoLayoutLine*>> rows;
        for (const Line& line : layout.lines) {
            if (line.text.empty()) continue;
            PangoLayout* shaped = line.shaping ? line.shaping->layout.get() : nullptr;
            if (!shaped) {
                if (!pango) pango.emplace(layout);
                shaped = shapedHere.emplace_back(pango->make(line.text)).get();
            }
            rows.emplace_back(&line, pango_layout_get_line_readonly(shaped, 0));
        }
        if (layout.outlineWidth > 0) {
            // All outlines come before any fill, so the outline of one line cannot cover the
            // letters of its neighbour.
            for (auto [line, row] : rows) {
                cairo_move_to(lc.get(), line->origin.x, flipY(line->origin.y));
                pango_cairo_layout_line_path(lc.get(), row);
                // A stroke is centred on the path, so twice the width leaves the wanted width
                // outside the letter.
                cairo_set_line_width(lc.get(), 2 * layout.outlineWidth);
                cairo_set_line_join(lc.get(), CAIRO_LINE_JOIN_ROUND);
                cairo_set_line_cap(lc.get(), CAIRO_LINE_CAP_ROUND);
                setColor(lc.get(), layout.outlineColor);
                cairo_stroke(lc.get());
            }
        }
        setColor(lc.get(), layout.fill);
        for (auto [line, row] : rows) {
            cairo_move_to(lc.get(), line->origin.x, flipY(line->origin.y));
            pango_cairo_show_layout_line(lc.get(), row);
        }
    }
    // Finishes pending drawing before the pixel memory is read directly.
    cairo_surface_flush(layer.get());

    if (layout.shadow) {
        const auto& shadow = *layout.shadow;
        int stride = cairo_image_surface_get_stride(layer.get());
        const unsigned char* src = cairo_image_surface_get_data(layer.get());
        std::vector<float> alpha(std::size_t(full) * height, 0);
        // The shadow moves by whole pixels. Rows run downwards, so the y offset changes sign: a
        // height of -3 gives oy = 3, and row y copies row y - 3.
        int ox = int(std::lround(shadow.offset.width)), oy = int(std::lround(-shadow.offset.height));
        for (int y = 0; y < height; ++y) {
            int sy = y - oy;
            if (sy < 0 || sy >= height) continue;
            const auto* row = reinterpret_cast<const std::uint32_t*>(src + std::size_t(sy) * stride);
            for (int x = 0; x < full; ++x) {
                int sx = x - ox;
                // Alpha is the top byte of the native word; places whose source lies outside the
                // layer stay 0.
                if (sx >= 0 && sx < full) alpha[std::size_t(y) * full + x] = float(row[sx] >> 24) / 255.0f;
            }
        }
        blurAlpha(alpha, full, height, shadow.blur);
        Surface cast(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, full, height));
        if (cairo_surface_status(cast.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        unsigned char* dst = cairo_image_surface_get_data(cast.get());
        int castStride = cairo_image_surface_get_stride(cast.get());
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * castStride);
            for (int x = 0; x < full; ++x) {
                double a =
                    std::clamp(double(alpha[std::size_t(y) * full + x]) * shadow.color.alpha, 0.0, 1.0);
                // Cairo expects colours multiplied by alpha: full red at alpha 0.5 gives 128 in
                // both channels.
                auto channel = [&](double v) {
                    return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * a * 255));
                };
                row[x] = (std::uint32_t(std::lround(a * 255)) << 24) | (channel(shadow.color.red) << 16) |
                         (channel(shadow.color.green) << 8) | channel(shadow.color.blue);
            }
        }
        // Cairo has to be told about pixels written behind its back before it uses the surface.
        cairo_surface_mark_dirty(cast.get());
        // The shadow and the layer already include the margin and origin shift, so the translation
        // must not apply to them a second time.
        cairo_identity_matrix(cr.get());
        cairo_set_source_surface(cr.get(), cast.get(), 0, 0);
        cairo_paint(cr.get());
    }
    cairo_identity_matrix(cr.get());
    cairo_set_source_surface(cr.get(), layer.get(), 0, 0);
    cairo_paint(cr.get());
    // The context and surface work on the canvas memory, so both are released before its bytes are
    // rearranged.
    cr.reset();
    cairo_surface_flush(picture.get());
    picture.reset();
    if (margin == 0) {
        argbToRgba(canvas.pixels.data(), canvas.pixels.data(), std::size_t(full) * std::size_t(height));
        return canvas;
    }
    Bitmap bitmap(width, height);
    // Copies only the wanted columns and leaves out the margin on both sides.
    for (int y = 0; y < height; ++y)
        argbToRgba(canvas.pixel(margin, y), bitmap.pixel(0, y), std::size_t(width));
    return bitmap;
}

std::optional<Bitmap> TextRasterizer::render(const TextStyle& style, double scale) {
    return render(style, style.text, scale);
}

std::optional<Bitmap> TextRasterizer::render(const TextStyle& style, const std::string& text, double scale) {
    auto final = fitted(style, text, scale, false,
                        [&](const std::string& t, double s) { return layout(style, t, false, s); });
    if (!final) return std::nullopt;
    return draw(*final, 0, int(final->size.width));
}

std::optional<TextRasterizer::Strip>
TextRasterizer::renderStrip(const TextStyle& style, const std::string& text, double scale, int tileWidth) {
    auto final = fitted(style, text, scale, true,
                        [&](const std::string& t, double s) { return layout(style, t, true, s); });
    if (!final) return std::nullopt;
    Strip strip;
    strip.size = final->size;
    int total = int(final->size.width);
    // Tiles are at least 256 columns wide. With that step a strip of 600 gives tiles at 0, 256 and
    // 512, the last 88 wide.
    int step = std::max(tileWidth, 256);
    for (int x = 0; x < total; x += step) {
        auto tile = draw(*final, x, std::min(total - x, step));
        // One failed tile fails the strip, so the caller does not get one with a gap.
        if (!tile) return std::nullopt;
        strip.tiles.push_back({x, std::make_shared<const Bitmap>(std::move(*tile))});
    }
    if (strip.tiles.empty()) return std::nullopt;
    return strip;
}

} // namespace divezuz
