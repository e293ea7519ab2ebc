#pragma once
/// What the studio panes and the transition bar decide without a window: header texts, the on-air
/// badge and the pane borders, whether the preview already is the program, what choosing a
/// transition kind does, and the texts of the take and quick-transition controls.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "VavirAzozuzOda/output/OutputStats.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::studio {

enum class PaneRole { preview, program };

struct HeaderValues {
    std::string title;
    std::string detail; ///< the scene's name; empty for none
    bool onAir = false;
    std::optional<std::string> trailing;

    friend bool operator==(const HeaderValues&, const HeaderValues&) = default;
};

/// What the program pane needs to know about going out.
struct AirState {
    bool live = false;
    bool fakeLive = false;
    CanvasID editing = CanvasID::landscape;
    /// The fake-live records while fake live, otherwise the session's.
    std::vector<OutputStats> outputs;
};

enum class BorderColor { accent, live, edge };

struct BorderStyle {
    BorderColor color = BorderColor::edge;
    double opacity = 1;
    double width = 0.5;

    friend bool operator==(const BorderStyle&, const BorderStyle&) = default;
};

/// The previewed scene: the one `previewSceneID` names, else the program scene.
const StudioScene* previewedScene(const SceneCollection& collection);
HeaderValues headerValues(PaneRole role, CanvasID canvas, const SceneCollection& collection,
                          const AirState& air);
/// The badge needs an on-air output and the edited canvas; live or fake live alone does not do.
bool showsOnAir(CanvasID canvas, const AirState& air);
/// The program border follows live or fake live alone.
BorderStyle borderStyle(PaneRole role, const AirState& air);
/// "Preview: Main"; the blank stays when there is no scene.
std::string accessibleName(PaneRole role, const std::string& sceneName);

/// True when the previewed and the program scene are the same, or neither exists.
bool previewIsProgram(const SceneCollection& collection);

/// The current transition after choosing `kind`: slides and swipes get 500 ms and luma wipes 800 ms
/// when they were at 199 ms or less; everything else keeps its duration.
TransitionSpec selectKind(TransitionSpec current, TransitionKind kind);
/// Whether choosing `kind` should open the details so a stinger video can be chosen.
bool opensDetails(const TransitionSpec& chosen);
/// A field's reported value as whole milliseconds, halves away from zero.
std::int64_t wholeMilliseconds(double value);
/// Which kinds show the duration field and the details button.
bool showsDuration(TransitionKind kind);
bool showsDetailsButton(TransitionKind kind);
/// "Luma Wipe settings".
std::string settingsTitle(TransitionKind kind);
/// "10%" for 0.1.
std::string softnessText(double softness);
/// "of 2.50 s".
std::string stingerLengthText(double seconds);

/// The key texts the application's menus bind, as the help texts print them.
struct BarKeys {
    std::string take;                 ///< "Ctrl+Return"
    std::array<std::string, 4> quick; ///< the first four quick transitions
};
/// "Send Preview to Program with Fade 0.3 s (Ctrl+Return)".
std::string takeHelp(const TransitionSpec& current, const BarKeys& keys);
/// The first four carry their key: "Fade 0.3 s (Ctrl+Super+2)"; from the fifth on the label alone.
std::string quickHelp(const TransitionSpec& entry, std::size_t index, const BarKeys& keys);
/// The compact menu's item: "Fade 0.3 s   Ctrl+Super+2"; from the fifth on the label alone.
std::string quickMenuTitle(const TransitionSpec& entry, std::size_t index, const BarKeys& keys);

/// The quick list with a copy of the current transition under a fresh id at its end.
TransitionSettings addingCurrentAsQuick(TransitionSettings transitions);
/// The quick list without the entries of `id`; unchanged when there is none.
TransitionSettings removingQuick(TransitionSettings transitions, const Uuid& id);

} // namespace divezuz::studio
