#pragma once
/// What the keyboard layout in use prints on the keys whose character depends on it, and the key-name
/// provider made from that.

#include <cstdint>
#include <map>
#include <string>

struct xkb_state;

namespace divezuz::hotkeys {

using LayoutKeyNames = std::map<std::uint16_t, std::string>;

/// For each layout-dependent key: the unshifted character of the state's current group, upper-cased
/// by the user's locale. Dead keys, keys that print only blanks or control characters and keys the
/// keymap lacks are left out, so they keep their built-in names.
LayoutKeyNames layoutKeyNames(xkb_state* state);

/// Makes `names` the process's key-name provider; an empty table removes the provider.
void installLayoutKeyNameProvider(LayoutKeyNames names);

} // namespace divezuz::hotkeys
