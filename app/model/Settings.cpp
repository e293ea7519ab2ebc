/*
 * Compares just the profile's four members; a member added to the profile must be added here too.
 */
#include "app/model/Settings.h"

namespace divezuz {

bool Settings::sameProfilePart(const Settings& other) const {
    return encoding == other.encoding && recordingEnabled == other.recordingEnabled &&
           recording == other.recording && master == other.master;
}

} // namespace divezuz
