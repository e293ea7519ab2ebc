#pragma once
/// What the hotkeys page lists: the five sections of bindable actions built from the host's targets,
/// each row with its combination and its one-line warning, filtered by the search text.

#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace divezuz::settings {

struct HotkeyRow {
    HotkeyAction action;
    std::string title;
    std::optional<KeyCombo> combo;
    std::optional<std::string> warning;
    friend bool operator==(const HotkeyRow&, const HotkeyRow&) = default;
};

struct HotkeySection {
    std::string title;
    std::vector<HotkeyRow> rows;
    friend bool operator==(const HotkeySection&, const HotkeySection&) = default;
};

struct HotkeyRowsInput {
    std::vector<HotkeyBinding> bindings; ///< as stored
    HotkeyTargetNames targets;
    KeyComboTitles menuShortcuts;
    KeyComboTitles reserved = HotkeyRules::systemReserved();
    std::unordered_map<Uuid, std::string> registrationFailures;
    std::string query;
    /// How a combination reads (tests replace the layout's key names).
    std::function<std::string(const KeyCombo&)> display = [](const KeyCombo& c) { return c.displayString(); };
};

/// Blanks (space separators) and tabs trimmed from both ends; line breaks stay.
std::string trimmedQuery(std::string_view query);
/// Case-insensitive containment; an empty needle is in everything.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

/// The sections that keep at least one row, in their fixed order.
std::vector<HotkeySection> hotkeySections(const HotkeyRowsInput& input);

/// "No hotkeys match “query”." with the query as typed.
std::string noMatchText(std::string_view query);

} // namespace divezuz::settings
