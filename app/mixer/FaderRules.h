#pragma once
/// Where a decibel fader's thumb stands and which level a drag, a click or a key gives, as plain
/// functions, so every fader of the studio behaves alike and a test can check it without a window.

#include <string>

namespace divezuz::mixer {

/// The level the mixer writes for silence: a number, never minus infinity.
inline constexpr double faderSilenceDB = -100;
/// A modifier held during a drag moves the level this much slower.
inline constexpr double fineDragFactor = 0.25;

/// The thumb's length along the travel and the room it moves in (never below 1 point).
struct FaderMetrics {
    double thumb = 0;
    double travel = 1;
};
FaderMetrics faderMetrics(double length, bool vertical);

/// The thumb's position 0 … 1: the taper of the level, no further than `maxDB` reaches.
double thumbPosition(double db, double maxDB);
/// How far from the bottom or leading edge the centre of the 0 dB mark lies.
double unityMarkOffset(const FaderMetrics& metrics);

/// The level a drag reports: `delta` points along the travel since the drag began at `dragStart`
/// (a position), slowed by the fine factor while `fine`. A level within 1e-9 dB of `current` is
/// `current` itself, so a press that moves nothing hands back the stored level.
double dragLevel(double dragStart, double delta, double travel, bool fine, double maxDB, double current);

/// One step from `db`: from −60 dB when the level is silent or at the floor, clamped to
/// −100 … `maxDB`.
double steppedLevel(double db, double step, double maxDB);
/// An arrow key's step: half a decibel, three with Shift.
double arrowKeyStep(bool up, bool shift);

/// "Volume −6.0 dB — drag (Ctrl or Alt for fine), double-click for 0 dB, ↑/↓ when focused".
std::string faderHelp(double db);
/// "−6.0 decibels".
std::string faderAccessibleValue(double db);

} // namespace divezuz::mixer
