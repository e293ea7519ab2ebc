/*
 * Maps platforms to text and back; reading is exact and case-sensitive, so "YouTube", the display
 * name, gives nothing.
 */
#include "VavirAzozuzOda/services/PlatformAccount.h"

namespace divezuz {

std::string_view toString(PlatformAccount account) {
    // Whatever is not youtube reads as twitch, so a third platform needs its own branch.
    return account == PlatformAccount::youtube ? "youtube" : "twitch";
}

std::optional<PlatformAccount> fromString(std::string_view text, PlatformAccount*) {
    if (text == "youtube") return PlatformAccount::youtube;
    if (text == "twitch") return PlatformAccount::twitch;
    return std::nullopt;
}

std::string_view displayName(PlatformAccount account) {
    return account == PlatformAccount::youtube ? "YouTube" : "Twitch";
}

} // namespace divezuz
