/*
 * Decides which hotkey bindings may be registered, by checking their key combinations against the
 * desktop's reserved ones, against menu shortcuts and against each other. A constant table of rows
 * is turned once into a hash map from combination to title, which serves as the default reserved
 * set. conflicts() groups the bindings by combination and builds a list of conflicts per binding
 * id; registrable() runs it and keeps the bindings whose list is absent or passes isRegistrable().
 * Results are keyed by id, so the ids need to be unique within one call.
 */
#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace divezuz::HotkeyRules {
namespace {

// These aliases give the table the desktop's key words. The stored names differ from them: Ctrl is
// `command` and Super is `control`, so using KeyModifiers::control for a Ctrl shortcut would
// reserve the Super combination instead.
constexpr std::uint8_t ctrl = KeyModifiers::command;
constexpr std::uint8_t alt = KeyModifiers::option;
constexpr std::uint8_t shift = KeyModifiers::shift;
constexpr std::uint8_t super = KeyModifiers::control;

// One reserved combination in a form that can be a compile-time constant; systemReserved()
// converts it to the map's key and value.
struct ReservedRow {
    std::string_view title;
    // A key position, so the rows follow the US layout whatever character the user's layout prints
    // there.
    std::uint16_t keyCode;
    // An OR of the aliases above, matched exactly: Ctrl+Z (0x08) and Ctrl+Shift+Z (0x0C) need
    // separate rows, and 0 means the bare key.
    std::uint8_t modifiers;
};

// Virtual key codes by their US-layout letter or key.
constexpr std::uint16_t A = 0, S = 1, D = 2, F = 3, H = 4, G = 5, Z = 6, X = 7, C = 8, V = 9, Q = 12, W = 13,
                        T = 17, L = 37, O = 31, P = 35, N = 45, Comma = 43, Slash = 44, Grave = 50, Tab = 48,
                        Space = 49, Escape = 53, ForwardDelete = 117, Left = 123, Right = 124, Down = 125,
                        Up = 126, F1 = 122, F2 = 120, F3 = 99, F4 = 118, F5 = 96, F6 = 97, F7 = 98, F8 = 100,
                        F9 = 101, F10 = 109, F11 = 103, F12 = 111, PrintScreen = 105;

// The editing commands every application binds with Ctrl, then the GNOME and KDE defaults that a
// global grab would steal from the desktop, then the console switches the X server acts on itself
// (a grab of those is granted but never fires).
constexpr std::array<ReservedRow, 64> reservedRows = {{
    {"Quit", Q, ctrl},
    {"Close Window", W, ctrl},
    {"Settings", Comma, ctrl},
    {"Undo", Z, ctrl},
    {"Redo", Z, shift | ctrl},
    {"Cut", X, ctrl},
    {"Copy", C, ctrl},
    {"Paste", V, ctrl},
    {"Paste and Match Style", V, alt | shift | ctrl},
    {"Select All", A, ctrl},
    {"New", N, ctrl},
    {"Open", O, ctrl},
    {"Save", S, ctrl},
    {"Save As", S, shift | ctrl},
    {"Print", P, ctrl},
    {"Find", F, ctrl},
    {"Find Next", G, ctrl},
    {"New Tab", T, ctrl},
    {"Help", Slash, shift | ctrl},
    {"Switch Applications", Tab, alt},
    {"Switch Applications", Tab, shift | alt},
    {"Switch Applications", Tab, super},
    {"Switch Applications", Tab, shift | super},
    {"Switch Windows of an Application", Grave, alt},
    {"Switch Windows of an Application", Grave, shift | alt},
    {"Close Window", F4, alt},
    {"Run a Command", F2, alt},
    {"Window Menu", Space, alt},
    {"Next Input Source", Space, super},
    {"Previous Input Source", Space, shift | super},
    {"Lock Screen", L, super},
    {"Lock Screen", L, alt | ctrl},
    {"Log Out", ForwardDelete, alt | ctrl},
    {"Force Quit", Escape, alt | ctrl},
    {"Terminal", T, alt | ctrl},
    {"Hide Window", H, super},
    {"Show Desktop", D, super},
    {"Show Applications", A, super},
    {"Notification List", V, super},
    {"Maximize Window", Up, super},
    {"Restore Window", Down, super},
    {"View Split on Left", Left, super},
    {"View Split on Right", Right, super},
    {"Switch to Workspace Left", Left, alt | ctrl},
    {"Switch to Workspace Right", Right, alt | ctrl},
    {"Switch to Workspace Above", Up, alt | ctrl},
    {"Switch to Workspace Below", Down, alt | ctrl},
    {"Move Window One Workspace Left", Left, shift | super},
    {"Move Window One Workspace Right", Right, shift | super},
    {"Screenshot", PrintScreen, 0},
    {"Screenshot", PrintScreen, shift},
    {"Screenshot", PrintScreen, alt},
    {"Switch to Console", F1, alt | ctrl},
    {"Switch to Console", F2, alt | ctrl},
    {"Switch to Console", F3, alt | ctrl},
    {"Switch to Console", F4, alt | ctrl},
    {"Switch to Console", F5, alt | ctrl},
    {"Switch to Console", F6, alt | ctrl},
    {"Switch to Console", F7, alt | ctrl},
    {"Switch to Console", F8, alt | ctrl},
    {"Switch to Console", F9, alt | ctrl},
    {"Switch to Console", F10, alt | ctrl},
    {"Switch to Console", F11, alt | ctrl},
    {"Switch to Console", F12, alt | ctrl},
}};

} // namespace

const KeyComboTitles& systemReserved() {
    // Built on the first call and then shared; C++ guarantees that initialisation of a local
    // static runs once even when threads race, and the returned reference stays valid until the
    // program's static objects are destroyed.
    static const KeyComboTitles table = [] {
        KeyComboTitles t;
        // emplace keeps the first title if two rows name the same combination, so row order would
        // decide between them.
        for (const auto& row : reservedRows)
            t.emplace(KeyCombo{row.keyCode, KeyModifiers(row.modifiers)}, std::string(row.title));
        return t;
    }();
    return table;
}

HotkeyConflicts conflicts(const std::vector<HotkeyBinding>& bindings, const KeyComboTitles& menuShortcuts,
                          const KeyComboTitles& reserved) {
    // The pointers refer to elements of `bindings`, which must stay unmodified while the groups
    // are in use. Grouping first means each binding is compared only with those sharing its
    // combination.
    std::unordered_map<KeyCombo, std::vector<const HotkeyBinding*>> groups;
    for (const auto& binding : bindings)
        groups[binding.combo].push_back(&binding);

    HotkeyConflicts result;
    for (const auto& binding : bindings) {
        std::vector<HotkeyConflict> list;
        // The order of these four checks is the order of the list: system, missing modifier,
        // duplicates, menu. A caller that shows only the first entry therefore shows a reserved
        // combination ahead of a menu clash.
        if (auto it = reserved.find(binding.combo); it != reserved.end())
            list.push_back(HotkeyConflict::system(it->second));
        // Shift+A is caught here because Shift still types a character, while a bare F5 or
        // Shift+F5 passes. Print Screen has code 105, which counts as a function key, so pressed
        // alone it is reported as reserved but not as lacking a modifier.
        if (!binding.combo.hasCommandLikeModifier() && !binding.combo.isFunctionKey())
            list.push_back(HotkeyConflict::noModifier());
        // The group contains the binding itself, which the id test skips. With three bindings on
        // one combination, each gets two duplicate entries, naming the other two. Elements sharing
        // an id do not report each other.
        for (const HotkeyBinding* other : groups[binding.combo])
            if (other->id != binding.id) list.push_back(HotkeyConflict::duplicate(other->id));
        if (auto it = menuShortcuts.find(binding.combo); it != menuShortcuts.end())
            list.push_back(HotkeyConflict::menu(it->second));
        // Assigning by id means a later binding with the same id replaces the earlier list, if its
        // own is not empty.
        if (!list.empty()) result[binding.id] = std::move(list);
    }
    return result;
}

// One blocking entry is enough to refuse, so a list holding only menu conflicts still passes.
bool isRegistrable(const std::vector<HotkeyConflict>& list) {
    for (const auto& conflict : list)
        if (conflict.isBlocking()) return false;
    return true;
}

std::vector<HotkeyBinding> registrable(const std::vector<HotkeyBinding>& bindings,
                                       const KeyComboTitles& menuShortcuts, const KeyComboTitles& reserved) {
    // Conflicts are found over the whole list before anything is dropped. If two bindings share a
    // combination, both are left out; the first does not win.
    auto found = conflicts(bindings, menuShortcuts, reserved);
    std::vector<HotkeyBinding> out;
    for (const auto& binding : bindings) {
        // Looked up with find because a binding without conflicts has no entry, which here means
        // it may be registered.
        auto it = found.find(binding.id);
        if (it == found.end() || isRegistrable(it->second)) out.push_back(binding);
    }
    return out;
}

} // namespace divezuz::HotkeyRules
