/*
 * Defines the sign-in platforms, a list to loop over and their conversions to and from text.
 */
#pragma once
/// The platforms the studio signs in to.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class PlatformAccount { youtube, twitch };

// Kept in step by hand: a new enumerator also needs an entry here, or loops over the array miss
// it.
inline constexpr std::array<PlatformAccount, 2> allPlatformAccounts{PlatformAccount::youtube,
                                                                    PlatformAccount::twitch};

std::string_view toString(PlatformAccount account);
std::optional<PlatformAccount> fromString(std::string_view text, PlatformAccount*);
std::string_view displayName(PlatformAccount account);

} // namespace divezuz
