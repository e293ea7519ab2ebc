/*
 * Keeps a table of registered bindings by numeric id and turns key events into calls of a press
 * and a release handler. `sync` stores the bindings and, unless suspended, replaces the table
 * through `unregisterHotkeys` and `registerHotkeys`. Events reach `handle` from the grabber by id,
 * or from `handleWindowKey`, which looks up the id by key combination. Suspending empties the
 * table but keeps the stored bindings, so the last `resume` can rebuild it; recording a shortcut
 * is one such suspension.
 */
#include "app/hotkeys/GlobalHotkeyCenter.h"

#include "app/hotkeys/LayoutKeyNames.h"
#include "app/hotkeys/X11KeyGrabber.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/screencast/ScreenCastPortal.h"

#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace divezuz::hotkeys {

GlobalHotkeyCenter::GlobalHotkeyCenter(std::unique_ptr<HotkeyGrabber> grabber)
    : grabber_(std::move(grabber)) {
    if (grabber_) {
        grabber_->setKeyHandler([this](std::uint32_t id, bool pressed) { handle(id, pressed); });
        grabber_->setLayoutChangedHandler([this] { installKeyNames(); });
        installKeyNames();
    }
}

// Unregistering may still call the release handler for a held key, so whatever that handler uses
// must outlive this object.
GlobalHotkeyCenter::~GlobalHotkeyCenter() {
    unregisterHotkeys();
}

std::unique_ptr<HotkeyGrabber> GlobalHotkeyCenter::desktopGrabber() {
    if (isWaylandSession()) {
        VTLog("hotkeys").info("a Wayland session: hotkeys work only while a studio window has the keyboard");
        return nullptr;
    }
    return X11KeyGrabber::open();
}

// Dereferences `grabber_` unchecked, so it may be called only when there is one.
void GlobalHotkeyCenter::installKeyNames() {
    installLayoutKeyNameProvider(grabber_->layoutKeyNames());
}

void GlobalHotkeyCenter::sync(const std::vector<HotkeyBinding>& bindings,
                              const KeyComboTitles& menuShortcuts) {
    // Without `hasApplied_`, a first call with empty lists would equal the default members and
    // never count as applied.
    if (hasApplied_ && bindings == bindings_ && menuShortcuts == menuShortcuts_) {
        return;
    }
    hasApplied_ = true;
    bindings_ = bindings;
    menuShortcuts_ = menuShortcuts;
    unregisterHotkeys();
    if (suspendCount_ == 0) {
        registerHotkeys();
    }
}

void GlobalHotkeyCenter::setHandlers(Handler press, Handler release) {
    handler_ = std::move(press);
    releaseHandler_ = std::move(release);
}

std::uint32_t GlobalHotkeyCenter::nextID() {
    // Ids start at 1, and after 4294967295 comes 1 again, so 0 is never handed out.
    lastHotkeyID_ = lastHotkeyID_ == std::numeric_limits<std::uint32_t>::max() ? 1 : lastHotkeyID_ + 1;
    return lastHotkeyID_;
}

void GlobalHotkeyCenter::registerHotkeys() {
    Failures failures;
    // Bindings with a blocking conflict are not tried: their conflicts already explain them.
    for (const HotkeyBinding& binding : HotkeyRules::registrable(bindings_, menuShortcuts_)) {
        const std::uint32_t id = nextID();
        if (!grabber_) {
            failures[binding.id] = HotkeyGrabError{HotkeyGrabError::Kind::noX11}.message();
            // Reported as failed yet still registered, because `handleWindowKey` finds its
            // bindings in this table. A binding the grabber refuses below gets no entry.
            registered_.emplace(id, Registration{binding, false});
            continue;
        }
        if (auto grabbed = grabber_->grab(id, binding.combo); grabbed) {
            registered_.emplace(id, Registration{binding, true});
        } else {
            failures[binding.id] = grabbed.error().message();
        }
    }
    // The map is rebuilt on each pass, so a binding that now succeeds drops out of it.
    if (failures != registrationFailures_) {
        registrationFailures_ = std::move(failures);
        emit registrationFailuresChanged();
    }
}

void GlobalHotkeyCenter::unregisterHotkeys() {
    // Copied before the tables are cleared, since the actions live in the registrations.
    std::vector<HotkeyAction> owedReleases;
    for (std::uint32_t id : down_) {
        auto it = registered_.find(id);
        if (it != registered_.end() && isHeld(it->second.binding.action.kind())) {
            owedReleases.push_back(it->second.binding.action);
        }
    }
    down_.clear();
    auto registered = std::exchange(registered_, {});
    if (grabber_) {
        for (const auto& [id, registration] : registered) {
            if (registration.global) {
                grabber_->ungrab(id);
            }
        }
    }
    // Runs last, so a handler that calls back in meets the emptied tables.
    if (releaseHandler_) {
        for (const HotkeyAction& action : owedReleases) {
            releaseHandler_(action);
        }
    }
}

void GlobalHotkeyCenter::setSuspendCount(int count) {
    if (count != suspendCount_) {
        suspendCount_ = count;
        emit suspendCountChanged();
    }
}

void GlobalHotkeyCenter::suspend() {
    setSuspendCount(suspendCount_ + 1);
    if (suspendCount_ == 1) {
        unregisterHotkeys();
    }
}

void GlobalHotkeyCenter::resume() {
    // A surplus call is ignored, which keeps the count from going below zero.
    if (suspendCount_ < 1) {
        return;
    }
    setSuspendCount(suspendCount_ - 1);
    if (suspendCount_ == 0) {
        registerHotkeys();
    }
}

void GlobalHotkeyCenter::beginRecording(const Uuid& owner) {
    // If A begins and then B, the count stays 1 and B owns the recording; A's end is ignored and
    // B's end brings the count to 0.
    if (!recordingOwner_) {
        suspend();
    }
    if (recordingOwner_ != owner) {
        recordingOwner_ = owner;
        emit recordingOwnerChanged();
    }
}

void GlobalHotkeyCenter::endRecording(const Uuid& owner) {
    if (recordingOwner_ != owner) {
        return;
    }
    recordingOwner_.reset();
    emit recordingOwnerChanged();
    resume();
}

void GlobalHotkeyCenter::handle(std::uint32_t id, bool pressed) {
    auto it = registered_.find(id);
    if (it == registered_.end()) {
        return; // removed after the key went down
    }
    // A copy: a handler may re-register everything.
    const HotkeyAction action = it->second.binding.action;
    if (pressed) {
        // Marked before the handler runs: if the handler unregisters everything, a held action
        // still gets its release.
        down_.insert(id);
        if (handler_) {
            handler_(action);
        }
        return;
    }
    down_.erase(id);
    if (isHeld(action.kind()) && releaseHandler_) {
        releaseHandler_(action);
    }
}

bool GlobalHotkeyCenter::handleWindowKey(const KeyCombo& combo, bool pressed) {
    for (const auto& [id, registration] : registered_) {
        if (registration.global) {
            continue;
        }
        const KeyCombo& bound = registration.binding.combo;
        // A release counts whichever modifier went up first.
        const bool matches = pressed ? bound == combo : bound.keyCode == combo.keyCode && down_.contains(id);
        if (!matches) {
            continue;
        }
        // A repeat is swallowed but still reported as taken. Returning straight after `handle`
        // also matters because a handler may change the table being iterated.
        if (!(pressed && down_.contains(id))) {
            handle(id, pressed);
        }
        return true;
    }
    return false;
}

// Empty while suspended; otherwise it includes bindings that work only in our own windows.
std::vector<HotkeyBinding> GlobalHotkeyCenter::registeredBindings() const {
    std::vector<HotkeyBinding> out;
    for (const auto& [id, registration] : registered_) {
        out.push_back(registration.binding);
    }
    return out;
}

} // namespace divezuz::hotkeys
