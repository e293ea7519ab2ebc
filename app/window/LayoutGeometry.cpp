/*
 * Works out the sizes of the main window's arrangements as plain arithmetic, without widgets or
 * stored state: callers pass the room they have and apply the returned numbers themselves.
 * boardGeometry builds on mixerHeightEstimate and, in studio mode, on studioGeometry, to give the
 * mixer height that the panes cannot use. Many results are clamped to a smallest useful size, so
 * in a small window the parts can add up to more than the room given. The rail panel names and the
 * marquee's status line are made here too.
 */
#include "app/window/LayoutGeometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace divezuz::window {

// Rows and gaps add up as in mixerScrollHeight, plus a header of 36 and a gap of s. With s = 8, xs
// = 4, four rows allowed and two sources, k is 3 and the result 132 + 44 + 8 = 184. Without
// sources a flat 64 is used.
double mixerHeightEstimate(int sources, int rows, const kit::SpaceTokens& space) {
    if (sources <= 0) {
        return 64;
    }
    int k = std::min(rows, sources + 1);
    return k * 44.0 + (space.s + 36) + (k - 1) * space.xs;
}

BoardGeometry boardGeometry(double width, double height, CanvasID orientation, bool studioMode,
                            bool mixerShown, int mixerSources, const kit::SpaceTokens& space) {
    BoardGeometry g;
    g.right = std::min(std::max(std::floor(0.3 * width), 310.0), 400.0);
    g.left = width - g.right;
    g.panelH = mixerShown ? mixerHeightEstimate(mixerSources, 4, space) + 2 * space.l
                          : std::min(std::max(0.4 * height, 220.0), 340.0);
    // The width of a 9:16 picture at full height plus its margins, but at most 62% of the left
    // part. For a 1200 × 800 window with l = 16, right is 360 and left 840; the picture gives 432
    // + 32 = 464, under the limit of 520. That leaves 376 for the mixer column, enough for side by
    // side.
    g.stageW = std::min(2 * space.l + std::floor((height - 2 * space.l) * 9 / 16), std::floor(0.62 * g.left));
    g.sideBySide = orientation == CanvasID::vertical && !studioMode && g.left - g.stageW >= 300;
    g.stageH = std::max(height - g.panelH - 44, 160.0);
    // Stage height the studio panes leave over goes to more mixer rows. If the panel has 250 and
    // the stage 600 of which 500 is used, room is 350, and rows are added while a source is still
    // out of view and the estimate fits. Only spare height is counted, so the panes need not
    // shrink.
    if (studioMode && mixerShown && !g.sideBySide) {
        const StudioGeometry studio = studioGeometry(g.left, g.stageH, orientation);
        const double paneFrameH = studio.paneH + StudioGeometry::headerH;
        const double used = 24 + (studio.stacked ? 2 * paneFrameH + StudioGeometry::gap : paneFrameH) +
                            space.s + StudioGeometry::barH;
        const double room = g.panelH + std::max(g.stageH - used, 0.0);
        while (g.mixerRows < mixerSources + 1 &&
               mixerHeightEstimate(mixerSources, g.mixerRows + 1, space) + 2 * space.l <= room)
            ++g.mixerRows;
        g.panelH = mixerHeightEstimate(mixerSources, g.mixerRows, space) + 2 * space.l;
        g.stageH = std::max(height - g.panelH - 44, 160.0);
    }
    return g;
}

MarqueeGeometry marqueeGeometry(double width, double height, int mixerSources,
                                const kit::SpaceTokens& space) {
    MarqueeGeometry g;
    double e = mixerHeightEstimate(mixerSources, 4, space);
    g.bottomH = std::min(std::max(e + 2 * space.l, 200.0), 300.0);
    g.stageH = std::max(height - MarqueeGeometry::bandH - g.bottomH, 160.0);
    // Three gaps of l come off before the split: at width 1000 with l = 16, 55% of 952 gives 523.
    g.chooserW = std::floor((width - 3 * space.l) * 0.55);
    return g;
}

// Matches against toString, so the spelling lives in one place and case matters. A new panel must
// be added to this list as well, or its name will not be recognised.
std::optional<RailPanel> railPanelFromString(std::string_view raw) {
    for (RailPanel panel :
         {RailPanel::scenes, RailPanel::sources, RailPanel::audio, RailPanel::destinations}) {
        if (toString(panel) == raw) {
            return panel;
        }
    }
    return std::nullopt;
}

std::string_view toString(RailPanel panel) {
    switch (panel) {
    case RailPanel::scenes:
        return "scenes";
    case RailPanel::sources:
        return "sources";
    case RailPanel::audio:
        return "audio";
    case RailPanel::destinations:
        return "destinations";
    }
    return "destinations";
}

// The text for people, which may differ from the key in toString: destinations reads "Platforms"
// here. Changing this wording does not affect railPanelFromString.
std::string_view title(RailPanel panel) {
    switch (panel) {
    case RailPanel::scenes:
        return "Scenes";
    case RailPanel::sources:
        return "Sources";
    case RailPanel::audio:
        return "Audio";
    case RailPanel::destinations:
        return "Platforms";
    }
    return "Platforms";
}

RailGeometry railGeometry(double width, std::string_view panelRaw) {
    RailGeometry g;
    g.panel = railPanelFromString(panelRaw);
    // A value that names no panel counts as closed: reserving its width would show an empty strip.
    g.panelW = g.panel ? std::min(std::max(std::floor(0.27 * width), 320.0), 380.0) : 0;
    g.stageW = width - RailGeometry::railW - g.panelW;
    return g;
}

StageFit stageFit(double width, double height, double bottomInset, CanvasID orientation) {
    double aspect = orientation == CanvasID::vertical ? 9.0 / 16.0 : 16.0 / 9.0;
    double w = std::max(width, 1.0);
    double h = std::max(height - bottomInset, 1.0);
    // Room wider than the picture makes height the limit, otherwise width is. A landscape picture
    // in 1000 × 500 has 1.78 < 2, so it becomes 888 × 500. The lower bound of 1 above keeps the
    // division valid.
    if (aspect < w / h) {
        return {std::floor(aspect * h), std::floor(h)};
    }
    return {std::floor(w), std::floor(w / aspect)};
}

StudioGeometry studioGeometry(double width, double height, CanvasID orientation) {
    double aspect = orientation == CanvasID::vertical ? 9.0 / 16.0 : 16.0 / 9.0;
    StudioGeometry g;
    g.barW = std::max(width - 24, 300.0);
    double ah = std::max(height - 24 - StudioGeometry::headerH - StudioGeometry::barH, 240.0);
    // The side-by-side height is the smaller of the free height and what half the bar's width
    // allows, but at least 90. For a landscape bar of 916 and a gap of 16, half is 450 and the
    // width allows 253.
    g.paneH =
        std::floor(std::max(std::min(ah, std::floor((g.barW - StudioGeometry::gap) * 0.5 / aspect)), 90.0));
    g.paneW = std::floor(aspect * g.paneH);
    // Side by side, wide panes in a tall stage leave bands above and below; one above the other
    // they use that height when it makes both pictures larger.
    const double stackedH = std::floor(
        std::min((height - 24 - 2 * StudioGeometry::headerH - StudioGeometry::gap - StudioGeometry::barH) / 2,
                 g.barW / aspect));
    // A tie stays side by side. In a low window the stacked height can even be negative, and then
    // it loses here.
    if (stackedH > g.paneH) {
        g.paneH = stackedH;
        g.paneW = std::floor(aspect * stackedH);
        g.stacked = true;
    }
    return g;
}

std::string marqueeStatusText(const std::optional<std::string>& sceneName, CanvasID orientation, bool live,
                              int destinations, int ready, bool uppercase) {
    std::string text = sceneName.value_or("Scene");
    text += " · ";
    text += orientation == CanvasID::vertical ? "Portrait" : "Landscape";
    // Being live comes first and ignores the ready count. Otherwise a scene "Main" in portrait
    // with two of three destinations ready gives "Main · Portrait · 2 of 3 ready".
    if (live) {
        text += " · live on " + std::to_string(destinations);
    } else if (destinations > 0) {
        text += " · " + std::to_string(ready) + " of " + std::to_string(destinations) + " ready";
    } else {
        text += " · add a destination";
    }
    if (uppercase) {
        // ASCII upper-casing leaves the middle dot and any other UTF-8 sequence as it is.
        for (char& c : text) {
            // The cast to unsigned char is required: std::toupper is undefined for the negative
            // values that UTF-8 bytes have where char is signed.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

} // namespace divezuz::window
