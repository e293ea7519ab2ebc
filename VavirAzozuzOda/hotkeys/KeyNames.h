#pragma once
/// Names of keys by their virtual key code: a built-in table, a replaceable provider that follows the
/// keyboard layout, and the names read out by screen readers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace divezuz::KeyNames {

/// Answers the name the current layout prints for a key, or nothing. Must be safe to call from any
/// thread.
using Provider = std::function<std::optional<std::string>(std::uint16_t keyCode)>;

/// The provider's answer when one is installed and answers non-empty, else `builtInName`.
std::string name(std::uint16_t keyCode);
/// The fixed table's name, else "Key " and the code in upper-case hexadecimal ("Key 6E").
std::string builtInName(std::uint16_t keyCode);
/// The spoken-name table's entry (Return, Left Arrow…), if any.
std::optional<std::string> spokenTableName(std::uint16_t keyCode);
/// The name used in spoken labels: the spoken table, then the provider, then the built-in name.
std::string spokenName(std::uint16_t keyCode);
bool isFunctionKey(std::uint16_t keyCode);
/// The 48 codes whose printed character depends on the layout, ascending.
std::span<const std::uint16_t> layoutDependentKeys();

/// The process-wide provider slot; absent at start. Readers copy it out under its lock and call it
/// after releasing the lock, so names may be asked for on any thread while it is replaced.
Provider provider();
void setProvider(Provider provider);

} // namespace divezuz::KeyNames
