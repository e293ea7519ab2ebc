/*
 * Holds the last published meter readings and replaces them only when a new poll differs enough.
 * publish judges strips and tracks separately, so movement in one does not replace the other.
 */
#include "app/model/MeterStore.h"

#include <cmath>

namespace divezuz {
namespace {

// Two levels that are not finite count as equal. Subtracting equal infinities would give NaN,
// which fails the comparison and would make silence look like constant movement. The limit is
// strict: -20 and -20.25 are not close.
bool levelClose(double a, double b) {
    bool finiteA = std::isfinite(a), finiteB = std::isfinite(b);
    if (!finiteA || !finiteB) return finiteA == finiteB;
    return std::fabs(a - b) < 0.25;
}

} // namespace

bool MeterStore::close(const MeterReading& a, const MeterReading& b) {
    if (a.clipped != b.clipped) return false;
    for (int c = 0; c < 2; ++c)
        if (!levelClose(a.peak[c], b.peak[c]) || !levelClose(a.rms[c], b.rms[c]) ||
            !levelClose(a.hold[c], b.hold[c]))
            return false;
    return levelClose(a.gainReduction, b.gainReduction);
}

MeterReading MeterStore::reading(const Uuid& source) const {
    auto it = readings_.find(source);
    return it == readings_.end() ? MeterReading::silent() : it->second;
}

bool MeterStore::publish(std::map<Uuid, MeterReading> strips, std::vector<MeterReading> tracks) {
    bool changed = false;
    bool stripsMoved = strips.size() != readings_.size();
    // The comparison is with the stored reading, not the previous poll, so slow drift adds up: a
    // level rising 0.1 dB per poll is taken on the third.
    for (auto it = strips.begin(); !stripsMoved && it != strips.end(); ++it)
        stripsMoved = !close(it->second, reading(it->first));
    if (stripsMoved) {
        readings_ = std::move(strips);
        changed = true;
    }
    // The size test must come first, because the loop indexes tracks_ by positions in tracks.
    bool tracksMoved = tracks.size() != tracks_.size();
    for (std::size_t i = 0; !tracksMoved && i < tracks.size(); ++i)
        tracksMoved = !close(tracks[i], tracks_[i]);
    if (tracksMoved) {
        tracks_ = std::move(tracks);
        changed = true;
    }
    return changed;
}

} // namespace divezuz
