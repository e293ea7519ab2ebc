#pragma once
/// How a level meter lays out and colours one reading, and the words it is described with: plain
/// functions, so the drawing and the texts are checked without a window.

#include "VavirAzozuzOda/audio/MeterBallistics.h"
#include "platform/geometry/Geometry.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::mixer {

/// Where a meter's shapes go in a W × H canvas. Channels are left then right.
struct MeterLayout {
    std::optional<Rect> clipLight;
    Rect bars;
    std::array<Rect, 2> channels;
    /// The −18 dBFS line across the whole meter.
    Rect reference;
};
MeterLayout meterLayout(double width, double height, bool vertical, bool clipLight);

/// −60 dBFS is empty, 0 dBFS full; a level that is not finite is empty.
double meterFraction(double level);

enum class MeterZone { good, warn, error };
/// Red above −6 dBFS, amber above −18, green below.
MeterZone meterZone(double level);

/// The part of a channel a level fills, from the bottom (vertical) or the left.
Rect levelBar(const Rect& channel, double level, bool vertical);
/// The held peak's 1.5-point marker; none for a hold at or below −60 dBFS or not finite.
std::optional<Rect> holdMarker(const Rect& channel, double hold, bool vertical);

inline constexpr double peakBarOpacity = 0.45;
inline constexpr double referenceOpacity = 0.25;
/// What the bars (not the clip light) are multiplied by: 0.35 when dimmed.
double meterDimming(bool dimmed);

/// "peak −3.0 dBFS, RMS −12.0 dBFS", with ", clipped (click to clear)" after a clip.
std::string levelDescription(const MeterReading& reading);
/// "Track 1: peak …".
std::string trackMeterHelp(int track, const MeterReading& reading);
/// "Track 1 level".
std::string trackMeterAccessibleName(int track);

/// The master limiter's readout: "GR −3.2" while it reduces by more than 0.05 dB, else "GR 0.0".
struct GainReductionText {
    std::string text;
    bool reducing = false;
};
GainReductionText gainReductionText(double gainReduction);

/// Track `track` (1-based) of the track readings, or silence for a number outside them.
MeterReading trackReading(const std::vector<MeterReading>& tracks, int track);

} // namespace divezuz::mixer
