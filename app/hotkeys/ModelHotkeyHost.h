#pragma once
/// The application model as the hotkey host: its stored bindings, targets and
/// menu shortcuts, and the handlers that carry a pressed or released hotkey out
/// on it.

#include "app/hotkeys/HotkeyHost.h"

namespace divezuz {
class AppModel;
}

namespace divezuz::hotkeys {

class ModelHotkeyHost final : public HotkeyHost {
public:
    explicit ModelHotkeyHost(AppModel& model) : model_(model) {}

    std::vector<HotkeyBinding> hotkeyBindings() const override;
    void setHotkeyBindings(std::vector<HotkeyBinding> bindings) override;
    HotkeyTargetNames hotkeyActions() const override;
    KeyComboTitles menuShortcuts() const override;
    /// The handlers hold the model weakly: a centre that outlives it calls
    /// nothing.
    void syncHotkeys(GlobalHotkeyCenter& centre) override;

private:
    AppModel& model_;
};

} // namespace divezuz::hotkeys
