/*
 * Finds a name for a key code by trying several sources in turn. Display names come from the
 * installed provider and fall back to the built-in tables, while spoken names try their own table
 * first. The provider is the only mutable state: a mutex guards the slot, and lookups copy the
 * provider out before calling it. The tables are compile-time constants and are read without
 * locking.
 */
#include "VavirAzozuzOda/hotkeys/KeyNames.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <utility>

namespace divezuz::KeyNames {
namespace {

struct NameRow {
    std::uint16_t code;
    std::string_view name;
};

// Searched from the top, so the first row with a code wins. The array size has to grow with the
// rows.
constexpr std::array<NameRow, 81> fixedNames = {{
    // letters
    {0, "A"},
    {11, "B"},
    {8, "C"},
    {2, "D"},
    {14, "E"},
    {3, "F"},
    {5, "G"},
    {4, "H"},
    {34, "I"},
    {38, "J"},
    {40, "K"},
    {37, "L"},
    {46, "M"},
    {45, "N"},
    {31, "O"},
    {35, "P"},
    {12, "Q"},
    {15, "R"},
    {1, "S"},
    {17, "T"},
    {32, "U"},
    {9, "V"},
    {13, "W"},
    {7, "X"},
    {16, "Y"},
    {6, "Z"},
    // digits
    {29, "0"},
    {18, "1"},
    {19, "2"},
    {20, "3"},
    {21, "4"},
    {23, "5"},
    {22, "6"},
    {26, "7"},
    {28, "8"},
    {25, "9"},
    // punctuation
    {24, "="},
    {27, "-"},
    {30, "]"},
    {33, "["},
    {39, "'"},
    {41, ";"},
    {42, "\\"},
    {43, ","},
    {44, "/"},
    {47, "."},
    {50, "`"},
    {10, "\u00A7"},
    // editing and navigation
    {36, "\u21A9"},
    {48, "\u21E5"},
    {49, "Space"},
    {51, "\u232B"},
    {53, "\u238B"},
    {117, "\u2326"},
    {115, "\u2196"},
    {119, "\u2198"},
    {116, "\u21DE"},
    {121, "\u21DF"},
    {123, "\u2190"},
    {124, "\u2192"},
    {125, "\u2193"},
    {126, "\u2191"},
    {114, "Help"},
    // keypad
    {65, "Num ."},
    {67, "Num *"},
    {69, "Num +"},
    {71, "\u2327"},
    {75, "Num /"},
    {76, "\u2324"},
    {78, "Num -"},
    {81, "Num ="},
    {82, "Num 0"},
    {83, "Num 1"},
    {84, "Num 2"},
    {85, "Num 3"},
    {86, "Num 4"},
    {87, "Num 5"},
    {88, "Num 6"},
    {89, "Num 7"},
    {91, "Num 8"},
    {92, "Num 9"},
}};

// F1…F20 in order.
constexpr std::array<std::uint16_t, 20> functionKeyCodes = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                            103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

// Covers keys whose display name is a symbol or needs spelling out for speech; codes absent here
// are spoken with their display name.
constexpr std::array<NameRow, 17> spokenNames = {{
    {36, "Return"},
    {48, "Tab"},
    {49, "Space"},
    {51, "Delete"},
    {53, "Escape"},
    {117, "Forward Delete"},
    {115, "Home"},
    {119, "End"},
    {116, "Page Up"},
    {121, "Page Down"},
    {123, "Left Arrow"},
    {124, "Right Arrow"},
    {125, "Down Arrow"},
    {126, "Up Arrow"},
    {76, "Keypad Enter"},
    {71, "Keypad Clear"},
    {114, "Help"},
}};

// Codes 0 to 50 are 51 values; leaving out Return (36), Tab (48) and Space (49) gives exactly 48,
// the size of the array. Widening the range without enlarging the array would write past its end,
// which fails to compile because the result initialises a constexpr variable.
constexpr auto makeLayoutKeys() {
    std::array<std::uint16_t, 48> keys{};
    std::size_t n = 0;
    for (std::uint16_t code = 0; code <= 50; ++code)
        if (code != 36 && code != 48 && code != 49) keys[n++] = code;
    return keys;
}
constexpr std::array<std::uint16_t, 48> layoutKeys = makeLayoutKeys();

std::mutex providerLock;
Provider currentProvider; // guarded by providerLock

// Treats a missing provider, no answer and an empty answer alike, so that a key never ends up with
// a blank label.
std::optional<std::string> providerName(std::uint16_t keyCode) {
    // Works on a copy, because calling the provider under the lock would deadlock if it called
    // provider() or setProvider() itself.
    Provider p = provider();
    if (!p) return std::nullopt;
    auto answer = p(keyCode);
    if (!answer || answer->empty()) return std::nullopt;
    return answer;
}

} // namespace

std::string builtInName(std::uint16_t keyCode) {
    for (const auto& row : fixedNames)
        if (row.code == keyCode) return std::string(row.name);
    // The position in the array gives the number: code 122 is at index 0 and becomes "F1", and
    // code 105 is at index 12 and becomes "F13".
    for (std::size_t i = 0; i < functionKeyCodes.size(); ++i)
        if (functionKeyCodes[i] == keyCode) return fmt::format("F{}", i + 1);
    // The last resort, so the result is never empty: code 127 gives "Key 7F".
    return fmt::format("Key {:X}", keyCode);
}

std::string name(std::uint16_t keyCode) {
    // value_or evaluates its argument first, so the built-in name is computed even when the
    // provider has answered.
    return providerName(keyCode).value_or(builtInName(keyCode));
}

std::optional<std::string> spokenTableName(std::uint16_t keyCode) {
    for (const auto& row : spokenNames)
        if (row.code == keyCode) return std::string(row.name);
    return std::nullopt;
}

std::string spokenName(std::uint16_t keyCode) {
    // The table comes before the provider, so code 36 is read as "Return" whatever the layout
    // says.
    if (auto spoken = spokenTableName(keyCode)) return *spoken;
    return name(keyCode);
}

// Covers F1 to F20. The conflict rules use this to let such keys be bound without a modifier, so
// adding a code here also lifts that requirement for it.
bool isFunctionKey(std::uint16_t keyCode) {
    return std::ranges::find(functionKeyCodes, keyCode) != functionKeyCodes.end();
}

std::span<const std::uint16_t> layoutDependentKeys() {
    // The span points at a constant with static storage, so callers may keep it.
    return layoutKeys;
}

Provider provider() {
    std::lock_guard lock(providerLock);
    return currentProvider;
}

// Passing an empty provider returns naming to the built-in tables. A thread that copied the old
// provider earlier may still be calling it after this returns, so whatever it uses must not be
// torn down on the strength of the swap alone.
void setProvider(Provider provider) {
    Provider old;
    {
        std::lock_guard lock(providerLock);
        old = std::exchange(currentProvider, std::move(provider));
    }
    // `old` is destroyed outside the lock: its captures may be large.
}

} // namespace divezuz::KeyNames
