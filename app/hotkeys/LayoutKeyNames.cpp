/*
 * Reads from an xkb state what each layout-dependent key prints without modifiers, and publishes
 * the result as the provider for KeyNames. A key skipped while reading has no table entry, and the
 * provider then answers nothing for it.
 */
#include "app/hotkeys/LayoutKeyNames.h"

#include "VavirAzozuzOda/hotkeys/KeyNames.h"
#include "app/hotkeys/VirtualKeyCodes.h"

#include <QLocale>
#include <QString>

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace divezuz::hotkeys {
namespace {

// The dead_* keysyms sit in one block; a dead key prints nothing by itself.
constexpr xkb_keysym_t firstDeadKey = XKB_KEY_dead_grave;
constexpr xkb_keysym_t lastDeadKey = 0xfe93;

// Format characters, such as a zero-width joiner, count too: alone they would make a name that
// looks empty.
bool blankOrControl(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

// Text made up of such characters ends with start equal to end and comes back empty.
QString trimmed(QString text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blankOrControl(text[start])) {
        ++start;
    }
    while (end > start && blankOrControl(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

LayoutKeyNames layoutKeyNames(xkb_state* state) {
    LayoutKeyNames names;
    if (state == nullptr) {
        return names;
    }
    xkb_keymap* keymap = xkb_state_get_keymap(state);
    const QLocale locale = QLocale::system();
    for (std::uint16_t keyCode : KeyNames::layoutDependentKeys()) {
        auto evdev = evdevCode(keyCode);
        if (!evdev) {
            continue;
        }
        // Stored code 0 is KEY_A, evdev 30, so its X key code is 38.
        const xkb_keycode_t key = *evdev + xKeycodeOffset;
        // Asked for each key, since a key may have fewer groups than the keyboard.
        const xkb_layout_index_t group = xkb_state_key_get_layout(state, key);
        if (group == XKB_LAYOUT_INVALID) {
            continue;
        }
        const xkb_keysym_t* syms = nullptr;
        // Level 0 is the unshifted one; the result is the number of symbols, of which the first is
        // used.
        if (xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &syms) < 1) {
            continue;
        }
        const xkb_keysym_t sym = syms[0];
        if (sym >= firstDeadKey && sym <= lastDeadKey) {
            continue;
        }
        // Zero means that the symbol stands for no character, as with function keys.
        const char32_t codePoint = xkb_keysym_to_utf32(sym);
        if (codePoint == 0) {
            continue;
        }
        QString text = trimmed(QString::fromUcs4(&codePoint, 1));
        if (text.isEmpty()) {
            continue;
        }
        names[keyCode] = locale.toUpper(text).toStdString();
    }
    return names;
}

void installLayoutKeyNameProvider(LayoutKeyNames names) {
    if (names.empty()) {
        KeyNames::setProvider(nullptr);
        return;
    }
    // Shared, not copied: every name lookup copies the provider out of its slot.
    auto table = std::make_shared<const LayoutKeyNames>(std::move(names));
    // The lambda shares ownership, so the table lives as long as some copy of the provider does.
    KeyNames::setProvider([table](std::uint16_t keyCode) -> std::optional<std::string> {
        auto it = table->find(keyCode);
        if (it == table->end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

} // namespace divezuz::hotkeys
