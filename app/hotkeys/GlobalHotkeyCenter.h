#pragma once
/// Makes the user's hotkey bindings work desktop-wide, also while another program is in front:
/// registers every binding the conflict rules allow, turns key presses and releases into calls of the
/// two handlers the model installs, steps aside while a shortcut recorder listens, and says per binding
/// why the desktop refused it.

#include "app/hotkeys/HotkeyGrabber.h"

#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"
#include "app/model/ModelServices.h"
#include "platform/foundation/Uuid.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace divezuz::hotkeys {

/// Main thread only.
class GlobalHotkeyCenter final : public QObject, public HotkeyCentre {
    Q_OBJECT
public:
    using Handler = std::function<void(const HotkeyAction&)>;
    using Failures = std::unordered_map<Uuid, std::string>;

    /// Without a grabber (a Wayland session, no display) nothing is registered desktop-wide: every
    /// binding reports why, and works only through `handleWindowKey`.
    explicit GlobalHotkeyCenter(std::unique_ptr<HotkeyGrabber> grabber);
    ~GlobalHotkeyCenter() override;

    /// The X11 grabber of this session; none under Wayland (also through XWayland, whose grabs fire
    /// only while one of its windows has the keyboard) or without a display.
    static std::unique_ptr<HotkeyGrabber> desktopGrabber();

    /// Applies the model's bindings (already pruned to live targets) and menu shortcuts; registers
    /// anew only when either changed since the last application, or at the first one.
    void sync(const std::vector<HotkeyBinding>& bindings, const KeyComboTitles& menuShortcuts) override;
    /// `press` runs for every press; `release` for the release of push-to-talk and push-to-mute.
    void setHandlers(Handler press, Handler release);

    /// One registration pass over the applied bindings, adding to what is registered.
    void registerHotkeys();
    /// Removes every registration; held push-to-talk and push-to-mute keys are released first, since
    /// their own release can no longer arrive.
    void unregisterHotkeys();
    /// Nestable: keys are registered only while no suspension is left.
    void suspend();
    void resume();
    /// A shortcut recorder takes the keyboard; a second one takes over without suspending again.
    void beginRecording(const Uuid& owner);
    /// Only the current owner gives the keyboard back.
    void endRecording(const Uuid& owner);

    /// One key event of a registration.
    void handle(std::uint32_t id, bool pressed);
    /// A key event of one of our own windows, where keys cannot be grabbed desktop-wide; true when a
    /// binding took it. Repeats of a held key are ignored.
    bool handleWindowKey(const KeyCombo& combo, bool pressed);

    bool globalShortcutsAvailable() const { return grabber_ != nullptr; }
    const Failures& registrationFailures() const { return registrationFailures_; }
    const std::optional<Uuid>& recordingOwner() const { return recordingOwner_; }
    int suspendCount() const { return suspendCount_; }
    const std::vector<HotkeyBinding>& bindings() const { return bindings_; }
    const KeyComboTitles& menuShortcuts() const { return menuShortcuts_; }
    bool hasApplied() const { return hasApplied_; }
    /// The bindings registered now, in registration order.
    std::vector<HotkeyBinding> registeredBindings() const;

signals:
    void registrationFailuresChanged();
    void recordingOwnerChanged();
    void suspendCountChanged();

private:
    struct Registration {
        HotkeyBinding binding;
        /// Grabbed desktop-wide, rather than kept for our own windows' key events.
        bool global = true;
    };

    std::uint32_t nextID();
    void setSuspendCount(int count);
    void installKeyNames();

    std::unique_ptr<HotkeyGrabber> grabber_;
    Failures registrationFailures_;
    std::optional<Uuid> recordingOwner_;
    int suspendCount_ = 0;
    std::vector<HotkeyBinding> bindings_;
    KeyComboTitles menuShortcuts_;
    Handler handler_;
    Handler releaseHandler_;
    std::map<std::uint32_t, Registration> registered_;
    /// Ids whose key is down: the releases a removal owes, and repeats of our windows' keys.
    std::set<std::uint32_t> down_;
    std::uint32_t lastHotkeyID_ = 0;
    bool hasApplied_ = false;
};

} // namespace divezuz::hotkeys
