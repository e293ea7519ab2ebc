/*
 * Works out where a meter's parts go, how far a level fills them, which zone it falls in and how
 * it reads in words. meterFraction is the shared scale: levelBar and holdMarker both use it, so a
 * marker ends level with a bar of the same value. Vertical coordinates grow downwards, so vertical
 * bars are measured back from maxY. The functions keep no state, so the same arguments give the
 * same result.
 */
#include "app/mixer/MeterRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace divezuz::mixer {

namespace {

constexpr double kClipReserve = 8;
constexpr double kClipLight = 6;
constexpr double kHoldThickness = 1.5;
constexpr double kReferenceThickness = 0.5;
// Where −18 dBFS falls on the scale of meterFraction: (−18 + 60) / 60 = 0.7. It must change
// together with that scale, or the line would mark another level.
constexpr double kReferenceFraction = 0.7;

std::string dbfs(double level) {
    return std::isfinite(level) ? fmt::format("{:.1f}", level) : std::string("\u2212\u221E");
}

} // namespace

MeterLayout meterLayout(double width, double height, bool vertical, bool clipLight) {
    MeterLayout layout;
    // The reserve is 2 larger than the light, which leaves a gap. A horizontal meter 100 wide gets
    // bars from 0 to 92 and the light from 94 to 100.
    double reserve = clipLight ? kClipReserve : 0;
    if (clipLight)
        layout.clipLight =
            vertical ? Rect(0, 0, width, kClipLight) : Rect(width - kClipLight, 0, kClipLight, height);
    layout.bars = vertical ? Rect(0, reserve, width, height - reserve) : Rect(0, 0, width - reserve, height);
    const Rect& b = layout.bars;
    if (vertical) {
        // Two equal channels with a gap of 2: bars 20 wide give channels of 9, the second starting
        // at 11.
        double w = (b.size.width - 2) / 2;
        layout.channels = {Rect(b.origin.x, b.origin.y, w, b.size.height),
                           Rect(b.origin.x + (b.size.width + 2) / 2, b.origin.y, w, b.size.height)};
        double y = b.maxY() - kReferenceFraction * b.size.height;
        layout.reference = Rect(0, y - kReferenceThickness / 2, width, kReferenceThickness);
    } else {
        // Here the gap is 1: bars 10 high give channels of 4.5, the second starting at 5.5.
        double h = (b.size.height - 1) / 2;
        layout.channels = {Rect(b.origin.x, b.origin.y, b.size.width, h),
                           Rect(b.origin.x, b.origin.y + (b.size.height + 1) / 2, b.size.width, h)};
        double x = b.origin.x + kReferenceFraction * b.size.width;
        layout.reference = Rect(x - kReferenceThickness / 2, 0, kReferenceThickness, height);
    }
    return layout;
}

double meterFraction(double level) {
    // Has to come before the clamp, which would pass NaN through and turn plus infinity into a
    // full bar.
    if (!std::isfinite(level)) return 0;
    return std::clamp((level + 60) / 60, 0.0, 1.0);
}

MeterZone meterZone(double level) {
    // Both limits are exclusive: exactly −6 is still warn and exactly −18 still good. Minus
    // infinity also ends up as good.
    if (level > -6) return MeterZone::error;
    if (level > -18) return MeterZone::warn;
    return MeterZone::good;
}

Rect levelBar(const Rect& channel, double level, bool vertical) {
    double f = meterFraction(level);
    if (vertical) {
        double h = channel.size.height * f;
        return Rect(channel.origin.x, channel.maxY() - h, channel.size.width, h);
    }
    return Rect(channel.origin.x, channel.origin.y, channel.size.width * f, channel.size.height);
}

std::optional<Rect> holdMarker(const Rect& channel, double hold, bool vertical) {
    if (!std::isfinite(hold) || hold <= -60) return std::nullopt;
    double f = meterFraction(hold);
    if (vertical)
        return Rect(channel.origin.x, channel.maxY() - channel.size.height * f, channel.size.width,
                    kHoldThickness);
    // Moved back by its own thickness so that its right edge, not its left, meets the end of the
    // bar; at 0 dBFS it stays inside the channel.
    return Rect(channel.origin.x + channel.size.width * f - kHoldThickness, channel.origin.y, kHoldThickness,
                channel.size.height);
}

double meterDimming(bool dimmed) {
    return dimmed ? 0.35 : 1.0;
}

std::string levelDescription(const MeterReading& reading) {
    double peak = std::max(reading.peak[0], reading.peak[1]);
    double rms = std::max(reading.rms[0], reading.rms[1]);
    std::string text = "peak " + dbfs(peak) + " dBFS, RMS " + dbfs(rms) + " dBFS";
    if (reading.clipped) text += ", clipped (click to clear)";
    return text;
}

std::string trackMeterHelp(int track, const MeterReading& reading) {
    return fmt::format("Track {}: {}", track, levelDescription(reading));
}

std::string trackMeterAccessibleName(int track) {
    return fmt::format("Track {} level", track);
}

GainReductionText gainReductionText(double gainReduction) {
    // The limit matches the rounding to one decimal. A value of -0.04 would print as "-0.0", so it
    // takes the fixed text below, while -0.06 prints as "GR -0.1".
    if (gainReduction < -0.05) return {fmt::format("GR {:.1f}", gainReduction), true};
    return {"GR 0.0", false};
}

MeterReading trackReading(const std::vector<MeterReading>& tracks, int track) {
    // Checked before the subtraction, since track 0 would become a huge index once cast to an
    // unsigned type.
    if (track < 1 || track > static_cast<int>(tracks.size())) return MeterReading::silent();
    return tracks[static_cast<std::size_t>(track - 1)];
}

} // namespace divezuz::mixer
