#pragma once
/// Durations as the interface shows them, clock style.

#include <string>

namespace divezuz {

/// "MM:SS" below an hour, "H:MM:SS" from an hour on (hours unpadded, past 24 too). Fractions of a
/// second are dropped; negative and not-a-number durations read "00:00".
std::string formatElapsed(double seconds);

} // namespace divezuz
