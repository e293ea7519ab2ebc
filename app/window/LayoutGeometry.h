#pragma once
/// The sizes the three main-window layouts give their pieces, as plain functions of the offered size,
/// the tokens and the model state, so a test can check them without a window.

#include "app/kit/Direction.h"

#include "VavirAzozuzOda/model/CanvasID.h"

#include <optional>
#include <string>
#include <string_view>

namespace divezuz::window {

/// The compact mixer's height for n sources shown up to `rows` rows: 64 when there is none, else
/// k × 44 + (s + 36) + (k − 1) × xs with k = min(rows, n + 1).
double mixerHeightEstimate(int sources, int rows, const kit::SpaceTokens& space);

struct BoardGeometry {
    double right = 0;  ///< right column width
    double left = 0;   ///< left area width
    double panelH = 0; ///< lower panel height (stacked)
    double stageW = 0; ///< stage width for a vertical canvas
    bool sideBySide = false;
    double stageH = 0; ///< stage height in the stacked arrangement
    int mixerRows = 4; ///< rows the lower panel's mixer shows before it scrolls
};

/// In studio mode, the panes and the transition bar fill the stage's width before its height; the height
/// they leave goes to the mixer below as further rows, as many as its sources need.
BoardGeometry boardGeometry(double width, double height, CanvasID orientation, bool studioMode,
                            bool mixerShown, int mixerSources, const kit::SpaceTokens& space);

struct MarqueeGeometry {
    static constexpr double bandH = 78;
    double bottomH = 0;
    double stageH = 0;
    double chooserW = 0; ///< the orientation and destination column of the lower strip
};

MarqueeGeometry marqueeGeometry(double width, double height, int mixerSources, const kit::SpaceTokens& space);

enum class RailPanel { scenes, sources, audio, destinations };
std::optional<RailPanel> railPanelFromString(std::string_view raw);
std::string_view toString(RailPanel panel);
std::string_view title(RailPanel panel);

struct RailGeometry {
    static constexpr double railW = 92;
    double panelW = 0;
    double stageW = 0;
    std::optional<RailPanel> panel; ///< none: closed ("" or a value that names no panel)
};

RailGeometry railGeometry(double width, std::string_view panelRaw);

/// The canvas picture on the stage: the aspect fit into W by max(H − inset, 1), each side raised to 1
/// first, rounded down.
struct StageFit {
    double width = 0;
    double height = 0;
};
StageFit stageFit(double width, double height, double bottomInset, CanvasID orientation);

/// Studio mode's two panes side by side over the transition bar.
struct StudioGeometry {
    static constexpr double headerH = 26;
    static constexpr double barH = 44;
    static constexpr double gap = 12;
    double paneW = 0; ///< picture width of one pane
    double paneH = 0; ///< picture height, without the header
    double barW = 0;  ///< the transition bar's width (also the room the panes are fitted into)
    /// Preview above program instead of beside it: a tall stage gives both larger pictures that way.
    bool stacked = false;
};
StudioGeometry studioGeometry(double width, double height, CanvasID orientation);

/// The marquee band's status line ("Main · Landscape · 1 of 2 ready"), upper-cased when asked.
std::string marqueeStatusText(const std::optional<std::string>& sceneName, CanvasID orientation, bool live,
                              int destinations, int ready, bool uppercase);

} // namespace divezuz::window
