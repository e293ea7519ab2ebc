#pragma once
/// The track chips' words and the one edit a chip makes, as plain functions.

#include "VavirAzozuzOda/model/TrackMask.h"

#include <string>

namespace divezuz::kit {

/// The mask after a press on chip `track`: a lit track goes, a dark one comes; nothing keeps the last.
TrackMask toggledTrack(TrackMask mask, int track);
/// "Track 2: on — click to remove", "Track 2: off — click to add".
std::string trackChipTooltip(int track, bool on);
/// "Track 2 on".
std::string trackChipAccessibleName(int track, bool on);

} // namespace divezuz::kit
