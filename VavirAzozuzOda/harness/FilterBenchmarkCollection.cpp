/*
 * Builds a fixed rendering load by extending the test signal collection. The first three sources
 * have their filters replaced, and three new sources, a keyed panel, a lower third and a ticker,
 * are created with three filters each and placed in the first scene. Each new scene item refers to
 * its source by identifier and carries two placements. Identifiers are random, so two calls give
 * the same load but not equal collections.
 */
#include "VavirAzozuzOda/harness/FilterBenchmarkCollection.h"

#include <initializer_list>
#include <utility>

namespace divezuz {

namespace {

// Numeric settings and text settings go into separate maps. What is not listed keeps whatever the
// filter's constructor set, and a repeated key would keep its last value.
FilterSpec filter(FilterKind kind, std::string name,
                  std::initializer_list<std::pair<const char*, double>> params,
                  std::initializer_list<std::pair<const char*, const char*>> options = {}) {
    FilterSpec f(kind, std::move(name));
    for (const auto& [k, v] : params)
        f.params[k] = v;
    for (const auto& [k, v] : options)
        f.options[k] = v;
    return f;
}

// Sets placement and fit mode only; crop, rotation and the rest stay at the layout's defaults.
ItemLayout box(double x, double y, double w, double h, BoundsType fit) {
    ItemLayout l;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    l.fit = fit;
    return l;
}

} // namespace

SceneCollection filterBenchmarkCollection(bool avSync) {
    using K = FilterKind;
    auto collection = SceneCollection::testSignal(avSync);
    auto& s = collection.sources;
    // The sources are reached by position, so the test signal must supply at least three of them.
    // Assigning a whole list drops any filters they came with.
    s[0].filters =
        std::vector<FilterSpec>{filter(K::sharpen, "Sharpen", {}),
                                filter(K::colorCorrection, "Colour Correction", {{"contrast", 0.02}}),
                                filter(K::roundedCorners, "Rounded Corners", {{"radius", 6}})};
    s[1].filters = std::vector<FilterSpec>{filter(K::sharpen, "Sharpen", {}),
                                           filter(K::roundedCorners, "Rounded Corners", {{"radius", 2}}),
                                           filter(K::cropPad, "Crop/Pad", {{"left", 1}, {"right", 1}})};
    s[2].filters =
        std::vector<FilterSpec>{filter(K::sharpen, "Sharpen", {{"sharpness", 0.2}}),
                                filter(K::roundedCorners, "Rounded Corners", {{"radius", 8}}),
                                filter(K::colorCorrection, "Colour Correction", {{"saturation", 0.1}})};

    // A solid green panel for the chroma key to work on. Its size is set explicitly, which gives
    // the blur after it a 1280 × 720 source to process.
    SourceDescriptor keyed(Uuid::random(), "Keyed panel", SourceKind::color, std::string("#00FF00"));
    keyed.width = 1280;
    keyed.height = 720;
    keyed.filters =
        std::vector<FilterSpec>{filter(K::chromaKey, "Chroma Key", {{"similarity", 80}}),
                                filter(K::colorCorrection, "Colour Correction", {{"brightness", 0.05}}),
                                filter(K::blur, "Blur", {{"radius", 6}})};
    SourceDescriptor lower(Uuid::random(), "Lower third", SourceKind::color, std::string("#2B2526CC"));
    lower.width = 1600;
    lower.height = 200;
    // The blur type is a text option, so it goes in the second list and not among the numbers.
    lower.filters =
        std::vector<FilterSpec>{filter(K::blur, "Blur", {{"radius", 12}}, {{"type", "box"}}),
                                filter(K::roundedCorners, "Rounded Corners", {{"radius", 24}}),
                                filter(K::colorCorrection, "Colour Correction", {{"gamma", 0.1}})};
    SourceDescriptor ticker(Uuid::random(), "Ticker", SourceKind::text, std::nullopt, std::nullopt,
                            TextStyle("Divezuz \u00b7 render budget \u00b7 six layers \u00d7 three filters",
                                      40, "#FFFFFF", std::string("#00000099")));
    ticker.filters = std::vector<FilterSpec>{filter(K::scroll, "Scroll", {{"speedX", 120}}),
                                             filter(K::sharpen, "Sharpen", {}),
                                             filter(K::cropPad, "Crop/Pad", {{"top", 2}, {"bottom", 2}})};

    // The new items go into the first scene, which must exist. They are appended, so the items
    // already there keep their order.
    auto& items = collection.scenes.front().items;
    // Positions and sizes are fractions of the canvas. Equal fractions of 0.24 on a 16:9 canvas
    // keep the panel's own 16:9 shape, so stretching does not distort it in the first placement.
    items.emplace_back(Uuid::random(), keyed.id, box(0.72, 0.06, 0.24, 0.24, BoundsType::stretch),
                       box(0.6, 0.3, 0.35, 0.12, BoundsType::stretch));
    items.emplace_back(Uuid::random(), lower.id, box(0.05, 0.62, 0.6, 0.1, BoundsType::stretch),
                       box(0.05, 0.62, 0.9, 0.06, BoundsType::stretch));
    // The ticker lies inside the lower third's band in both placements: 0.64 to 0.70 within 0.62
    // to 0.72, and 0.635 to 0.675 within 0.62 to 0.68. Their filtered areas therefore overlap. It
    // uses fit rather than stretch so that the text keeps its proportions.
    items.emplace_back(Uuid::random(), ticker.id, box(0.05, 0.64, 0.55, 0.06, BoundsType::fit),
                       box(0.06, 0.635, 0.88, 0.04, BoundsType::fit));
    // The descriptors are moved away last because the items above still read their identifiers.
    s.push_back(std::move(keyed));
    s.push_back(std::move(lower));
    s.push_back(std::move(ticker));
    return collection;
}

} // namespace divezuz
