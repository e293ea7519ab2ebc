/*
 * Holds global hotkeys as key grabs on the root window, over an X connection of its own. open()
 * connects and sets up XKB, the keymap and the socket notifier. grab() and ungrab() keep the
 * server's grabs and table_ in step; drain() reads the events, lets table_ decide which of them
 * count, and posts those to the key handler. Calls that wait for the server can move events into
 * xcb's queue, where the notifier does not see them, so scheduleDrain() follows such calls.
 */
#include "app/hotkeys/X11KeyGrabber.h"

#include "app/hotkeys/VirtualKeyCodes.h"

#include "VavirAzozuzOda/log/VTLog.h"

#include <QSocketNotifier>

#include <fmt/format.h>
#include <xcb/xcb.h>
// The XKB protocol header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <optional>

namespace divezuz::hotkeys {
namespace {

const VTLog& x11KeyGrabberLog() {
    static const VTLog instance{"hotkeys"};
    return instance;
}

// Plain `free` for what libxcb hands out.
struct FreeDeleter {
    // libxcb allocates replies, errors and events with malloc, so `delete` would be the wrong way
    // to release them.
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// Layout switches only: modifier state changes would wake us on every Shift anywhere on the desktop.
constexpr std::uint16_t xkbEvents =
    XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
// The keymap is built from these parts, so a change to one of them makes the loaded one stale.
constexpr std::uint16_t xkbMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                      XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                      XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                      XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
// The effective layout is worked out from these three groups together.
constexpr std::uint16_t xkbGroupParts =
    XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;

// The parts every XKB event starts with; the second byte names its kind.
struct XkbEventHead {
    // The fields must follow the wire layout: kind in byte 1, sequence in bytes 2 and 3, time in
    // bytes 4 to 7, device in byte 8.
    std::uint8_t responseType;
    std::uint8_t xkbType;
    std::uint16_t sequence;
    xcb_timestamp_t time;
    std::uint8_t deviceID;
};

} // namespace

std::unique_ptr<X11KeyGrabber> X11KeyGrabber::open(const std::string& display) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    if (xcb_connection_has_error(c) != 0) {
        // xcb_connect returns an object even when it fails, and that object still has to be
        // disconnected.
        xcb_disconnect(c);
        x11KeyGrabberLog().info(fmt::format("no X display to grab keys on ({})", display.empty() ? "$DISPLAY" : display));
        return nullptr;
    }
    // From here the grabber owns the connection, and each early return closes it through the
    // destructor.
    std::unique_ptr<X11KeyGrabber> grabber(new X11KeyGrabber(c));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the display's chosen screen: for `:0.1`, screen is 1 and one step is taken.
    for (int i = 0; i < screen && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        return nullptr;
    }
    grabber->root_ = it.data->root;
    if (!grabber->setUp()) {
        return nullptr;
    }
    return grabber;
}

X11KeyGrabber::X11KeyGrabber(xcb_connection_t* connection) : c_(connection) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    minKeycode_ = setup->min_keycode;
    maxKeycode_ = setup->max_keycode;
}

X11KeyGrabber::~X11KeyGrabber() {
    // Goes first, while its file descriptor is still open; disconnecting closes that descriptor.
    delete notifier_;
    if (state_ != nullptr) {
        xkb_state_unref(state_);
    }
    if (keymap_ != nullptr) {
        xkb_keymap_unref(keymap_);
    }
    if (xkb_ != nullptr) {
        xkb_context_unref(xkb_);
    }
    // Closing the connection releases every grab it holds.
    xcb_disconnect(c_);
}

bool X11KeyGrabber::setUp() {
    // Must precede the other XKB calls on this connection. It also delivers xkbEventBase_, by
    // which drain() recognises XKB events.
    if (xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase_,
                                    nullptr) == 0) {
        x11KeyGrabberLog().error("the X server has no XKB: global hotkeys are off");
        return false;
    }
    keyboard_ = xkb_x11_get_core_keyboard_device_id(c_);
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The device id is -1 on failure; the order of the tests keeps loadKeymap() from running
    // without a device or context.
    if (keyboard_ < 0 || xkb_ == nullptr || !loadKeymap()) {
        x11KeyGrabberLog().error("the X keyboard map could not be read: global hotkeys are off");
        return false;
    }

    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    // The first mask says which details to change, the second their new values: the group parts
    // are switched on and the others left as they are.
    details.affectState = xkbGroupParts;
    details.stateDetails = xkbGroupParts;
    const auto device = static_cast<xcb_xkb_device_spec_t>(keyboard_);
    xcb_xkb_select_events_aux(c_, device, xkbEvents, 0, 0, xkbMapParts, xkbMapParts, &details);

    // Held keys then repeat as presses alone, without a release before each; the table turns the
    // repeats into nothing.
    auto flags = xcb_xkb_per_client_flags(c_, device, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                          XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    XcbPtr<xcb_xkb_per_client_flags_reply_t> reply(xcb_xkb_per_client_flags_reply(c_, flags, nullptr));
    if (!reply || (reply->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT) == 0) {
        x11KeyGrabberLog().error("the X server repeats held keys with releases: a held hotkey may fire again");
    }

    // Created without a parent, so the destructor deletes it.
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    // The round trips above may already have queued events.
    scheduleDrain();
    return true;
}

// Builds the new keymap and state before dropping the old ones, so a failed load leaves the
// previous pair in use.
bool X11KeyGrabber::loadKeymap() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(xkb_, c_, keyboard_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap != nullptr ? xkb_x11_state_new_from_device(keymap, c_, keyboard_) : nullptr;
    if (state == nullptr) {
        if (keymap != nullptr) {
            xkb_keymap_unref(keymap);
        }
        return false;
    }
    if (state_ != nullptr) {
        xkb_state_unref(state_);
    }
    if (keymap_ != nullptr) {
        xkb_keymap_unref(keymap_);
    }
    keymap_ = keymap;
    state_ = state;
    // Reads the symbols from keymap_, so it has to follow the swap.
    readModifierMasks();
    return true;
}

// Finds the modifier bits that carry Alt, Super and Num Lock from the symbols on the keys the
// server lists for each modifier. Which of Mod1 to Mod5 they use is up to the keyboard map.
void X11KeyGrabber::readModifierMasks() {
    std::uint16_t alt = 0;
    std::uint16_t super = 0;
    std::uint16_t numLock = 0;
    auto cookie = xcb_get_modifier_mapping(c_);
    XcbPtr<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(c_, cookie, nullptr));
    if (reply) {
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        // The reply holds eight rows of perModifier key codes, for Shift, Lock, Control and Mod1
        // to Mod5. With four per row, index 13 is row 3, Mod1, whose bit is 1 << 3 = 0x08.
        for (int modifier = 0; modifier < 8; ++modifier) {
            const auto bit = static_cast<std::uint16_t>(1U << modifier);
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t key = keycodes[modifier * perModifier + i];
                // Zero marks an unused slot in the row.
                if (key == 0) {
                    continue;
                }
                const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, key, 0);
                // Looks at each level, since a modifier symbol may sit on a shifted one.
                for (xkb_level_index_t level = 0; level < levels; ++level) {
                    const xkb_keysym_t* syms = nullptr;
                    const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms);
                    for (int s = 0; s < count; ++s) {
                        switch (syms[s]) {
                        case XKB_KEY_Alt_L:
                        case XKB_KEY_Alt_R:
                            alt |= bit;
                            break;
                        case XKB_KEY_Super_L:
                        case XKB_KEY_Super_R:
                            super |= bit;
                            break;
                        case XKB_KEY_Num_Lock:
                            numLock |= bit;
                            break;
                        default:
                            break;
                        }
                    }
                }
            }
        }
    }
    // The usual places when the map names none.
    altMask_ = alt != 0 ? alt : std::uint16_t{XCB_MOD_MASK_1};
    superMask_ = super != 0 ? super : std::uint16_t{XCB_MOD_MASK_4};
    numLockMask_ = numLock != 0 ? numLock : std::uint16_t{XCB_MOD_MASK_2};
    // press() strips these bits from an event, which lets one table entry stand for the four lock
    // variants grabbed on the server.
    table_.setLockModifiers(static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_));
}

// X compares a grab's modifiers exactly, so each mix of Caps Lock and Num Lock needs its own grab.
// With Num Lock at 0x10 these are 0x00, 0x02, 0x10 and 0x12.
std::array<std::uint16_t, 4> X11KeyGrabber::lockVariants() const {
    const auto caps = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK);
    return {0, caps, numLockMask_, static_cast<std::uint16_t>(caps | numLockMask_)};
}

// Stored command becomes Control and stored control becomes Super, so command with shift gives
// 0x04 | 0x01 = 0x05.
std::uint16_t X11KeyGrabber::modifierMask(KeyModifiers modifiers) const {
    std::uint16_t mask = 0;
    if (modifiers.contains(KeyModifiers::command)) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers.contains(KeyModifiers::option)) {
        mask |= altMask_;
    }
    if (modifiers.contains(KeyModifiers::shift)) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers.contains(KeyModifiers::control)) {
        mask |= superMask_;
    }
    return mask;
}

bool X11KeyGrabber::hasSymbol(std::uint8_t keycode) const {
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap_, keycode, 0, 0, &syms) > 0;
}

std::expected<void, HotkeyGrabError> X11KeyGrabber::grab(std::uint32_t id, const KeyCombo& combo) {
    auto evdev = evdevCode(combo.keyCode);
    // The sum is an int and cannot wrap, and the server's maximum fits a byte, so the cast below
    // loses nothing.
    if (!evdev || *evdev + xKeycodeOffset < minKeycode_ || *evdev + xKeycodeOffset > maxKeycode_) {
        return std::unexpected(HotkeyGrabError{HotkeyGrabError::Kind::notAccepted});
    }
    const auto keycode = static_cast<std::uint8_t>(*evdev + xKeycodeOffset);
    if (!hasSymbol(keycode)) {
        return std::unexpected(HotkeyGrabError{HotkeyGrabError::Kind::notAccepted});
    }
    const std::uint16_t mask = modifierMask(combo.modifiers);
    const auto variants = lockVariants();
    std::array<xcb_void_cookie_t, 4> cookies{};
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // The requests all go out before the first check, so the checks can share a round trip.
        // Asynchronous modes keep keyboard and pointer events flowing while the grab is active.
        cookies[i] = xcb_grab_key_checked(c_, 0, root_, mask | variants[i], keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    }
    std::optional<HotkeyGrabError> refusal;
    for (const xcb_void_cookie_t& cookie : cookies) {
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(c_, cookie));
        if (!error) {
            continue;
        }
        // X reports a combination held by another client as an access error. It outranks other
        // errors in either order: error 2 followed by an access error ends as `inUse`, not as
        // `failed` with code 2.
        if (error->error_code == XCB_ACCESS) {
            refusal = HotkeyGrabError{HotkeyGrabError::Kind::inUse};
        } else if (!refusal) {
            refusal = HotkeyGrabError{HotkeyGrabError::Kind::failed, error->error_code};
        }
    }
    scheduleDrain();
    if (refusal) {
        // Half a combination would fire only with some lock keys on: give back what we got.
        for (std::uint16_t variant : variants) {
            xcb_ungrab_key(c_, keycode, root_, mask | variant);
        }
        // Nothing waits for these requests, so without a flush they could stay in xcb's output
        // buffer.
        xcb_flush(c_);
        return std::unexpected(*refusal);
    }
    // Stored without lock bits, the form press() compares with. drain() runs from the event loop,
    // so the entry is in place before an event is looked up.
    table_.add(id, keycode, mask);
    return {};
}

void X11KeyGrabber::ungrab(std::uint32_t id) {
    // The removed entry supplies the key code and modifiers, so callers need to keep only the id.
    auto grab = table_.remove(id);
    if (!grab) {
        return;
    }
    for (std::uint16_t variant : lockVariants()) {
        xcb_ungrab_key(c_, grab->keycode, root_, grab->modifiers | variant);
    }
    xcb_flush(c_);
}

LayoutKeyNames X11KeyGrabber::layoutKeyNames() {
    // Qualified because the plain name would find this method instead of the free function.
    return hotkeys::layoutKeyNames(state_);
}

// Queues one drain() on the event loop; further requests merge into it until it starts.
void X11KeyGrabber::scheduleDrain() {
    if (drainScheduled_) {
        return;
    }
    drainScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { drain(); }, Qt::QueuedConnection);
}

// Queued calls keep the order of the events, and with `this` as context Qt discards those still
// waiting when the grabber is destroyed.
void X11KeyGrabber::post(std::uint32_t id, bool pressed) {
    // Later, not from inside the read loop: a handler may well change the grabs.
    QMetaObject::invokeMethod(
        this,
        [this, id, pressed] {
            // Tested on delivery, so the handler set at that moment is the one called.
            if (keyHandler_) {
                keyHandler_(id, pressed);
            }
        },
        Qt::QueuedConnection);
}

void X11KeyGrabber::drain() {
    // Cleared first, so that a request made during this pass queues another.
    drainScheduled_ = false;
    // Empties the queue completely, because the notifier reports unread socket data and not events
    // xcb has already buffered.
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) {
        // The top bit only marks events sent with SendEvent; the rest is the type, so 0x82 becomes
        // 2, a key press.
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            if (auto id = table_.press(key->detail, key->state)) {
                post(*id, true);
            }
        } else if (type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
            for (std::uint32_t id : table_.release(key->detail)) {
                post(id, false);
            }
        } else if (type == xkbEventBase_) {
            handleXkbEvent(event.get());
        }
    }
    // Polling returns null for an empty queue and for a broken connection alike. A closed socket
    // stays readable and would wake drain() again and again, so the notifier is switched off,
    // which also limits the message to one.
    if (xcb_connection_has_error(c_) != 0) {
        if (notifier_ != nullptr && notifier_->isEnabled()) {
            x11KeyGrabberLog().error("the X connection for global hotkeys broke");
            notifier_->setEnabled(false);
        }
        return;
    }
    // Waits until the loop has finished, so a burst of map events costs one reload.
    if (keymapChanged_) {
        keymapChanged_ = false;
        if (!loadKeymap()) {
            x11KeyGrabberLog().error("the new X keyboard map could not be read");
        }
        layoutChangedPending_ = true;
        // Reading the map waits for replies and may have queued events after the loop ended.
        scheduleDrain();
    }
    if (layoutChangedPending_) {
        // Cleared before the call, so a change noted while the handler runs is not lost.
        layoutChangedPending_ = false;
        if (layoutChanged_) {
            layoutChanged_();
        }
    }
}

void X11KeyGrabber::handleXkbEvent(const void* event) {
    const auto* head = static_cast<const XkbEventHead*>(event);
    // The keymap and state describe the core keyboard, so other devices must not alter them.
    if (head->deviceID != keyboard_) {
        return;
    }
    switch (head->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        keymapChanged_ = true;
        break;
    case XCB_XKB_STATE_NOTIFY: {
        const auto* s = static_cast<const xcb_xkb_state_notify_event_t*>(event);
        // Returns the parts that really changed: if the three groups move but still add up to the
        // same effective layout, no change is announced.
        const xkb_state_component changed = xkb_state_update_mask(
            state_, s->baseMods, s->latchedMods, s->lockedMods, static_cast<xkb_layout_index_t>(s->baseGroup),
            static_cast<xkb_layout_index_t>(s->latchedGroup), s->lockedGroup);
        if ((changed & XKB_STATE_LAYOUT_EFFECTIVE) != 0) {
            layoutChangedPending_ = true;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace divezuz::hotkeys
