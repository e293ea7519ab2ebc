/*
 * Answers the hotkey host's questions from the application model and connects a centre to it.
 * Syncing installs the handlers first, then passes on the bindings to register, so no binding is
 * handed over before its handlers are.
 */
#include "app/hotkeys/ModelHotkeyHost.h"

#include "app/hotkeys/GlobalHotkeyCenter.h"
#include "app/model/AppModel.h"

#include <memory>

namespace divezuz::hotkeys {

std::vector<HotkeyBinding> ModelHotkeyHost::hotkeyBindings() const {
    return model_.hotkeyBindings();
}

void ModelHotkeyHost::setHotkeyBindings(std::vector<HotkeyBinding> bindings) {
    model_.setHotkeyBindings(std::move(bindings));
}

HotkeyTargetNames ModelHotkeyHost::hotkeyActions() const {
    return model_.hotkeyTargets();
}

KeyComboTitles ModelHotkeyHost::menuShortcuts() const {
    return model_.menuShortcuts();
}

void ModelHotkeyHost::syncHotkeys(GlobalHotkeyCenter& centre) {
    // This needs a model owned by a shared_ptr; otherwise lock() gives null and both handlers do
    // nothing.
    std::weak_ptr<AppModel> weak = model_.weak_from_this();
    centre.setHandlers(
        [weak](const HotkeyAction& action) {
            // The locked pointer keeps the model alive until the action has returned.
            if (auto model = weak.lock()) {
                model->performHotkey(action);
            }
        },
        [weak](const HotkeyAction& action) {
            if (auto model = weak.lock()) {
                model->hotkeyReleased(action);
            }
        });
    // Bindings whose scene, source or layer is gone stay stored but are not
    // registered.
    centre.sync(HotkeyBinding::keepingLiveTargets(model_.hotkeyBindings(), model_.hotkeyTargets()),
                model_.menuShortcuts());
}

} // namespace divezuz::hotkeys
