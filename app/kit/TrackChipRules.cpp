/*
 * Computes a chip's edit and its wording without touching a widget, so the row can apply both to
 * its own state.
 */
#include "app/kit/TrackChipRules.h"

namespace divezuz::kit {

TrackMask toggledTrack(TrackMask mask, int track) {
    TrackMask bit = TrackMask::track(track);
    // With a mask of 0b011 and a bit of 0b010, this leaves 0b001. The cast is needed because
    // bitwise operators widen to int.
    if (mask.contains(bit)) return TrackMask(static_cast<std::uint8_t>(mask.rawValue & ~bit.rawValue));
    return TrackMask(static_cast<std::uint8_t>(mask.rawValue | bit.rawValue));
}

std::string trackChipTooltip(int track, bool on) {
    return "Track " + std::to_string(track) + (on ? ": on — click to remove" : ": off — click to add");
}

std::string trackChipAccessibleName(int track, bool on) {
    return "Track " + std::to_string(track) + (on ? " on" : " off");
}

} // namespace divezuz::kit
