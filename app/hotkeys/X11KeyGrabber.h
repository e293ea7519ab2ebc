#pragma once
/// Global key combinations on an X11 display: passive grabs on the root window for each state of the
/// lock keys, their key events read from the connection on the main thread, and the keyboard layout
/// followed through XKB.

#include "app/hotkeys/HotkeyGrabber.h"
#include "app/hotkeys/KeyGrabTable.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QSocketNotifier;
struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace divezuz::hotkeys {

class X11KeyGrabber final : public QObject, public HotkeyGrabber {
    Q_OBJECT
public:
    /// A connection of its own to `display` (empty: $DISPLAY); none when the display cannot be
    /// reached or lacks XKB.
    static std::unique_ptr<X11KeyGrabber> open(const std::string& display = {});
    ~X11KeyGrabber() override;

    std::expected<void, HotkeyGrabError> grab(std::uint32_t id, const KeyCombo& combo) override;
    void ungrab(std::uint32_t id) override;
    void setKeyHandler(KeyHandler handler) override { keyHandler_ = std::move(handler); }
    LayoutKeyNames layoutKeyNames() override;
    void setLayoutChangedHandler(std::function<void()> handler) override {
        layoutChanged_ = std::move(handler);
    }

private:
    explicit X11KeyGrabber(xcb_connection_t* connection);
    bool setUp();
    bool loadKeymap();
    void readModifierMasks();
    /// Grab masks of the lock-key states a grab must cover: none, Caps Lock, Num Lock, both.
    std::array<std::uint16_t, 4> lockVariants() const;
    std::uint16_t modifierMask(KeyModifiers modifiers) const;
    bool hasSymbol(std::uint8_t keycode) const;
    /// Reads every event the connection holds; also those a reply wait queued without the socket
    /// becoming readable, hence the call after each request that waits.
    void drain();
    void scheduleDrain();
    void post(std::uint32_t id, bool pressed);
    void handleXkbEvent(const void* event);

    xcb_connection_t* c_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t minKeycode_ = 8;
    std::uint8_t maxKeycode_ = 255;
    std::int32_t keyboard_ = -1;
    std::uint8_t xkbEventBase_ = 0;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    std::uint16_t altMask_ = 0;
    std::uint16_t superMask_ = 0;
    std::uint16_t numLockMask_ = 0;
    bool keymapChanged_ = false;
    bool layoutChangedPending_ = false;
    bool drainScheduled_ = false;
    QSocketNotifier* notifier_ = nullptr;
    KeyGrabTable table_;
    KeyHandler keyHandler_;
    std::function<void()> layoutChanged_;
};

} // namespace divezuz::hotkeys
