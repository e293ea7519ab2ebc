// The hotkey centre without a display: registration passes over a scripted grabber, presses and
// releases, suspension and the recorder, the in-window road of a Wayland session, the key events of
// X grabs, key names of real keyboard layouts (xkbcommon, no server), and the settings' one edit.
#include "AppTestSupport.h"
#include "KeyCodes.h"

#include "app/hotkeys/GlobalHotkeyCenter.h"
#include "app/hotkeys/HotkeyHost.h"
#include "app/hotkeys/KeyGrabTable.h"
#include "app/hotkeys/LayoutKeyNames.h"

#include "VavirAzozuzOda/hotkeys/KeyNames.h"

#include <QSignalSpy>
#include <QTest>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <unordered_map>

using namespace divezuz;
using namespace divezuz::hotkeys;

namespace {

using apptest::keys::alt;
using apptest::keys::ctrl;
using apptest::keys::shift;
using apptest::keys::vkF10;
using apptest::keys::vkF9;
using apptest::keys::vkQ;
using apptest::keys::vkY;
using apptest::keys::vkZ;

// Takes raw modifier bits, so tests can write `ctrl | shift` where KeyCombo wants a KeyModifiers.
KeyCombo combo(std::uint16_t key, std::uint8_t modifiers) {
    return KeyCombo{key, KeyModifiers(modifiers)};
}

// Each call draws a new random id, so two bindings built from the same action and keys still
// differ, and a test must keep the object to look up its failure or registration later. The result
// of make is dereferenced unchecked: kind and target must be a pair it accepts, such as pushToTalk
// with a target or transition without one.
HotkeyBinding binding(HotkeyKind kind, KeyCombo keys, std::optional<Uuid> target = std::nullopt) {
    return HotkeyBinding{Uuid::random(), *HotkeyAction::make(kind, target), keys};
}

/// Stands in for the desktop: takes every combination but the ones told to refuse, and lets the test
/// send key events and layout changes.
class ScriptedGrabber final : public HotkeyGrabber {
public:
    // The state lives apart from the grabber because the centre owns the grabber. The test keeps
    // its own share of the script and can go on reading it and sending events through it.
    struct Script {
        std::unordered_map<KeyCombo, HotkeyGrabError> refusals;
        std::map<std::uint32_t, KeyCombo> grabbed;
        // Counts attempts, refused ones included, so it shows whether a sync reached the desktop
        // at all, which the size of grabbed alone can't show.
        int grabCalls = 0;
        KeyHandler keys;
        std::function<void()> layoutChanged;
        LayoutKeyNames names;

        // Gives 0 for a combination that isn't grabbed at the moment. The tests take 0 to mean no
        // registration.
        std::uint32_t idOf(const KeyCombo& keys) const {
            for (const auto& [id, grabbedKeys] : grabbed) {
                if (grabbedKeys == keys) {
                    return id;
                }
            }
            return 0;
        }
        // The id is looked up anew for every event, because a re-sync hands out new ids for the
        // same keys. A centre must have set its handler first.
        void key(const KeyCombo& combo, bool pressed) { keys(idOf(combo), pressed); }
    };

    explicit ScriptedGrabber(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    std::expected<void, HotkeyGrabError> grab(std::uint32_t id, const KeyCombo& combo) override {
        // Counted before the refusal check, so a refused combination that is tried again on a
        // later sync shows up as another call.
        ++script_->grabCalls;
        if (auto it = script_->refusals.find(combo); it != script_->refusals.end()) {
            return std::unexpected(it->second);
        }
        script_->grabbed[id] = combo;
        return {};
    }
    void ungrab(std::uint32_t id) override { script_->grabbed.erase(id); }
    // The handlers go into the shared script rather than the grabber, which is how the test can
    // play the desktop and call them directly.
    void setKeyHandler(KeyHandler handler) override { script_->keys = std::move(handler); }
    LayoutKeyNames layoutKeyNames() override { return script_->names; }
    void setLayoutChangedHandler(std::function<void()> handler) override {
        script_->layoutChanged = std::move(handler);
    }

private:
    std::shared_ptr<Script> script_;
};

/// A centre over a scripted desktop, with handlers that write down what they were called with.
struct Rig {
    // Must be declared before centre: the constructor hands this pointer to the grabber that the
    // centre then owns.
    std::shared_ptr<ScriptedGrabber::Script> desktop = std::make_shared<ScriptedGrabber::Script>();
    std::unique_ptr<GlobalHotkeyCenter> centre;
    std::vector<HotkeyKind> presses;
    std::vector<HotkeyKind> releases;

    // With x11 false the centre gets no grabber at all, which is how it is told that global
    // shortcuts can't be had, as in a Wayland session.
    explicit Rig(bool x11 = true) {
        centre =
            std::make_unique<GlobalHotkeyCenter>(x11 ? std::make_unique<ScriptedGrabber>(desktop) : nullptr);
        // The handlers capture this, so a Rig has to stay where it was built; moving it would
        // leave them writing to the old object.
        centre->setHandlers([this](const HotkeyAction& a) { presses.push_back(a.kind()); },
                            [this](const HotkeyAction& a) { releases.push_back(a.kind()); });
    }
};

/// A keymap compiled from layout names, as a desktop would configure it.
struct Layout {
    // Keeps the XKB_DEFAULT_* environment variables out of the keymap, so the names under test
    // don't depend on the machine running them.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    explicit Layout(const char* layouts) {
        xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        // A layout that doesn't compile leaves state null instead of failing here, so a test
        // checks state before using it. The unref calls in the destructor accept null, so cleaning
        // up after a failure works too.
        state = keymap != nullptr ? xkb_state_new(keymap) : nullptr;
    }
    ~Layout() {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    // Sets the locked layout and clears all modifiers. Groups count from zero in the order of the
    // layout list: with "us,de", 0 is us and 1 is de.
    void selectGroup(xkb_layout_index_t group) { xkb_state_update_mask(state, 0, 0, 0, 0, 0, group); }
};

/// The settings' view of a model, kept in memory.
class MemoryHost final : public HotkeyHost {
public:
    std::vector<HotkeyBinding> stored;
    // Writes and syncs are counted apart because the inherited setCombo works through both
    // overrides, and a test can then tell that an edit did each exactly once.
    int writes = 0;
    int syncs = 0;

    std::vector<HotkeyBinding> hotkeyBindings() const override { return stored; }
    void setHotkeyBindings(std::vector<HotkeyBinding> bindings) override {
        stored = std::move(bindings);
        ++writes;
    }
    HotkeyTargetNames hotkeyActions() const override { return {}; }
    KeyComboTitles menuShortcuts() const override { return {}; }
    void syncHotkeys(GlobalHotkeyCenter& centre) override {
        ++syncs;
        // Passes the bindings as last written, so a sync that ran before the write would register
        // the old ones.
        centre.sync(stored, {});
    }
};

} // namespace

// Each test builds its own centre and desktop, so the tests share nothing but the key name
// provider, which is global to the process.
class HotkeyCentreTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row. Without it, a German or
    // French provider left by one test would change the key names the next one reads.
    void cleanup() { KeyNames::setProvider(nullptr); }

    void registersWhatTheRulesAllowAndSaysWhyTheDesktopRefusedTheRest() {
        Rig rig;
        auto free = binding(HotkeyKind::toggleStudioMode, combo(vkF9, ctrl | shift));
        auto taken = binding(HotkeyKind::transition, combo(vkF10, ctrl));
        auto invalid = binding(HotkeyKind::startStream, combo(vkQ, ctrl | alt));
        auto broken = binding(HotkeyKind::stopStream, combo(vkY, ctrl | alt));
        auto reserved = binding(HotkeyKind::saveReplay, combo(vkQ, ctrl)); // Quit
        auto bare = binding(HotkeyKind::saveReplay, combo(vkZ, shift));
        auto overMenu = binding(HotkeyKind::startRecording, combo(vkZ, ctrl | alt));
        // Three kinds of refusal, one for each message. Only the failed kind carries a number,
        // which ends up in its text as "error 2".
        rig.desktop->refusals = {
            {taken.combo, {HotkeyGrabError::Kind::inUse}},
            {invalid.combo, {HotkeyGrabError::Kind::notAccepted}},
            {broken.combo, {HotkeyGrabError::Kind::failed, 2}},
        };
        // Has to be attached before the first sync, or the one signal it is meant to count would
        // be missed.
        QSignalSpy failuresChanged(rig.centre.get(), &GlobalHotkeyCenter::registrationFailuresChanged);

        // Seven bindings go in. The rules stop reserved and bare, which leaves five grabs: three
        // are refused, and free and overMenu register. A menu title on the same keys doesn't block
        // overMenu.
        rig.centre->sync({free, taken, invalid, broken, reserved, bare, overMenu},
                         {{overMenu.combo, "Rotate"}});

        QCOMPARE(rig.centre->registeredBindings(), (std::vector<HotkeyBinding>{free, overMenu}));
        QCOMPARE(rig.desktop->grabCalls, 5); // the blocked two never reach the desktop
        const GlobalHotkeyCenter::Failures expected{
            {taken.id, "In use by another app"},
            {invalid.id, "Linux doesn't accept this shortcut"},
            {broken.id, "Couldn't register this shortcut (error 2)"},
        };
        // The two that the rules blocked are absent here: this list holds only what went wrong at
        // the desktop.
        QCOMPARE(rig.centre->registrationFailures(), expected);
        QCOMPARE(failuresChanged.count(), 1);

        // The same bindings and menu again register nothing anew; a changed menu does.
        rig.centre->sync({free, taken, invalid, broken, reserved, bare, overMenu},
                         {{overMenu.combo, "Rotate"}});
        QCOMPARE(rig.desktop->grabCalls, 5);
        // Only the menu differs, yet everything is registered again, the refused three included,
        // so the calls go from 5 to 10.
        rig.centre->sync({free, taken, invalid, broken, reserved, bare, overMenu}, {});
        QCOMPARE(rig.desktop->grabCalls, 10);
        // Grabs are stored by id and each pass uses new ids, so a pass that forgot to ungrab the
        // old ones would leave four here.
        QCOMPARE(rig.desktop->grabbed.size(), std::size_t(2));
        QCOMPARE(failuresChanged.count(), 1); // the same failures stay quiet
    }

    void theFirstSyncRegistersEvenWithNothingBoundAndIdsAreFresh() {
        Rig rig;
        QVERIFY(!rig.centre->hasApplied());
        // An empty sync equals the state a new centre starts in, so a plain comparison with the
        // previous bindings would skip it. hasApplied tells "never synced" from "synced with
        // nothing".
        rig.centre->sync({}, {});
        QVERIFY(rig.centre->hasApplied());
        auto first = binding(HotkeyKind::transition, combo(vkF9, ctrl));
        rig.centre->sync({first}, {});
        // Read before the next sync, which replaces this registration. As ids only grow, a late
        // event carrying an old id can't be taken for a newer registration.
        const std::uint32_t id = rig.desktop->idOf(first.combo);
        rig.centre->sync({first, binding(HotkeyKind::saveReplay, combo(vkF10, ctrl))}, {});
        QVERIFY(id != 0);
        QVERIFY(rig.desktop->idOf(first.combo) > id);
    }

    void pressesCallTheHandlerAndOnlyHeldActionsTheirRelease() {
        Rig rig;
        auto scene = binding(HotkeyKind::transition, combo(vkF9, ctrl));
        auto talk = binding(HotkeyKind::pushToTalk, combo(vkF10, ctrl), Uuid::random());
        rig.centre->sync({scene, talk}, {});

        rig.desktop->key(scene.combo, true);
        rig.desktop->key(scene.combo, false);
        rig.desktop->key(scene.combo, true);
        rig.desktop->key(talk.combo, true);
        rig.desktop->key(talk.combo, false);
        // An event can carry an id the centre doesn't know; it must be dropped without calling a
        // handler.
        rig.desktop->keys(9999, true); // an id that was never handed out

        QCOMPARE(rig.presses,
                 (std::vector{HotkeyKind::transition, HotkeyKind::transition, HotkeyKind::pushToTalk}));
        QCOMPARE(rig.releases, std::vector{HotkeyKind::pushToTalk});
    }

    void removingAHeldKeyReleasesItsActionOnce() {
        // A re-sync (menu titles change on going live) and a recorder suspending the centre both
        // remove registrations while push-to-talk or push-to-mute may be held.
        Rig rig;
        auto talk = binding(HotkeyKind::pushToTalk, combo(vkF9, ctrl), Uuid::random());
        auto mute = binding(HotkeyKind::pushToMute, combo(vkF10, ctrl), Uuid::random());
        auto scene = binding(HotkeyKind::transition, combo(vkZ, ctrl | alt));
        rig.centre->sync({talk, mute, scene}, {});
        rig.desktop->key(talk.combo, true);
        rig.desktop->key(mute.combo, true);
        rig.desktop->key(scene.combo, true);

        // The bindings are unchanged; the new menu title alone forces the re-registration. The
        // real key-up would arrive for an id that no longer exists, so the centre has to send the
        // releases itself or the microphone would stay open. The held transition gets none.
        rig.centre->sync({talk, mute, scene}, {{combo(vkY, ctrl), "Stop"}});
        QCOMPARE(rig.releases, (std::vector{HotkeyKind::pushToTalk, HotkeyKind::pushToMute}));

        rig.desktop->key(talk.combo, true);
        // Two releases came from the re-sync and the first suspend adds the third. The second
        // suspend and the unregister find nothing held, so the count stays at 3.
        rig.centre->suspend();
        rig.centre->suspend();
        QCOMPARE(rig.releases.size(), std::size_t(3));
        QVERIFY(rig.releases.back() == HotkeyKind::pushToTalk);
        rig.centre->unregisterHotkeys();
        QCOMPARE(rig.releases.size(), std::size_t(3));
    }

    void suspensionsNestAndSyncsWhileSuspendedWaitForTheLastResume() {
        Rig rig;
        auto a = binding(HotkeyKind::transition, combo(vkF9, ctrl));
        rig.centre->sync({a}, {});
        QSignalSpy counted(rig.centre.get(), &GlobalHotkeyCenter::suspendCountChanged);

        // An unmatched resume must not take the count below zero, or the next suspend would only
        // bring it back to zero and leave the keys grabbed.
        rig.centre->resume(); // without a suspension: nothing
        QCOMPARE(rig.centre->suspendCount(), 0);
        QCOMPARE(counted.count(), 0);
        QCOMPARE(rig.desktop->grabbed.size(), std::size_t(1));

        rig.centre->suspend();
        rig.centre->suspend();
        QVERIFY(rig.desktop->grabbed.empty());
        auto b = binding(HotkeyKind::saveReplay, combo(vkF10, ctrl));
        // While suspended, a sync stores the bindings without grabbing: bindings() already holds
        // two, but the desktop sees them only after the second resume.
        rig.centre->sync({a, b}, {});
        QVERIFY(rig.desktop->grabbed.empty());
        QCOMPARE(rig.centre->bindings().size(), std::size_t(2));
        rig.centre->resume();
        QVERIFY(rig.desktop->grabbed.empty());
        rig.centre->resume();
        QCOMPARE(rig.desktop->grabbed.size(), std::size_t(2));
        // Two suspends and two resumes that changed the count; the stray resume at the start sent
        // no signal.
        QCOMPARE(counted.count(), 4);
    }

    void aRecorderTakenOverGivesNothingBack() {
        Rig rig;
        rig.centre->sync({binding(HotkeyKind::transition, combo(vkF9, ctrl))}, {});
        const Uuid a = Uuid::random();
        const Uuid b = Uuid::random();
        struct Step {
            std::function<void()> act;
            std::optional<Uuid> owner;
            int suspensions;
        };
        // Recorder b takes over while a still records, and the suspension passes to it without
        // being counted twice. The late end from a is ignored because a is no longer the owner;
        // otherwise the hotkeys would come back while b still records.
        const std::vector<Step> steps{
            {[&] { rig.centre->beginRecording(a); }, a, 1},
            {[&] { rig.centre->beginRecording(b); }, b, 1},
            {[&] { rig.centre->endRecording(a); }, b, 1},
            {[&] { rig.centre->endRecording(b); }, std::nullopt, 0},
        };
        for (const Step& step : steps) {
            step.act();
            QCOMPARE(rig.centre->recordingOwner(), step.owner);
            QCOMPARE(rig.centre->suspendCount(), step.suspensions);
            QCOMPARE(rig.desktop->grabbed.size(), std::size_t(step.suspensions == 0 ? 1 : 0));
        }
        QCOMPARE(rig.desktop->grabCalls, 2); // once at the start, once at the last step
    }

    void waylandReportsEveryBindingAndServesOurWindowsKeys() {
        Rig rig(false);
        auto talk = binding(HotkeyKind::pushToTalk, combo(vkF9, ctrl | shift), Uuid::random());
        auto scene = binding(HotkeyKind::transition, combo(vkF10, ctrl));
        auto blocked = binding(HotkeyKind::saveReplay, combo(vkQ, ctrl));
        rig.centre->sync({talk, scene, blocked}, {});

        QVERIFY(!rig.centre->globalShortcutsAvailable());
        // The blocked binding isn't listed: the rules turn it down before the missing X11 session
        // matters.
        const GlobalHotkeyCenter::Failures expected{
            {talk.id, "Global shortcuts need an X11 session"},
            {scene.id, "Global shortcuts need an X11 session"},
        };
        QCOMPARE(rig.centre->registrationFailures(), expected);

        QVERIFY(rig.centre->handleWindowKey(talk.combo, true));
        QVERIFY(rig.centre->handleWindowKey(talk.combo, true));          // a repeat: taken, not pressed again
        // A release is matched by the key alone. Matching the modifiers too would miss this one,
        // and push-to-talk would stay held.
        QVERIFY(rig.centre->handleWindowKey(combo(vkF9, shift), false)); // Ctrl went up first
        QVERIFY(!rig.centre->handleWindowKey(blocked.combo, true));
        // Presses need the exact modifiers: Ctrl+Shift+F10 is not the bound Ctrl+F10, so the event
        // is left to the window.
        QVERIFY(!rig.centre->handleWindowKey(combo(vkF10, ctrl | shift), true));
        QCOMPARE(rig.presses, std::vector{HotkeyKind::pushToTalk});
        QCOMPARE(rig.releases, std::vector{HotkeyKind::pushToTalk});
    }

    void keyEventsOfGrabsBecomeOnePressAndOneRelease() {
        // X modifier bits: Shift 0x01, Lock 0x02, Control 0x04, Mod1 0x08, Mod2 (Num Lock) 0x10.
        KeyGrabTable table;
        // These bits are ignored when a press is matched, so one entry serves every lock state.
        table.setLockModifiers(0x02 | 0x10);
        table.add(1, 75, 0x04 | 0x01); // Ctrl+Shift+F9
        table.add(2, 75, 0x04);        // Ctrl+F9
        table.add(3, 76, 0x04);        // Ctrl+F10

        // The state is 0x2015. Without the Num Lock bit 0x10 and the group bit 0x2000, 0x05
        // remains, which is grab 1.
        QCOMPARE(table.press(75, 0x04 | 0x01 | 0x10 | 0x2000),
                 std::optional<std::uint32_t>(1));                              // Num Lock, group 2
        QCOMPARE(table.press(75, 0x04 | 0x01), std::optional<std::uint32_t>()); // auto-repeat
        // The state now equals grab 2 exactly. It gives nothing only because the table remembers
        // that key 75 is already down.
        QCOMPARE(table.press(75, 0x04), std::optional<std::uint32_t>()); // Shift let go, key still down
        QCOMPARE(table.press(76, 0x04 | 0x01), std::optional<std::uint32_t>()); // no such grab
        QCOMPARE(table.release(37), std::vector<std::uint32_t>{});              // Ctrl went up first
        QCOMPARE(table.release(75), std::vector<std::uint32_t>{1});
        QCOMPARE(table.release(75), std::vector<std::uint32_t>{});
        QCOMPARE(table.press(75, 0x04 | 0x02), std::optional<std::uint32_t>(2)); // Caps Lock on
        // Removed while its key is down, so the release that follows must not report an id that is
        // gone.
        QVERIFY(table.remove(2).has_value());
        QCOMPARE(table.release(75), std::vector<std::uint32_t>{});
    }

    void layoutNames_data() {
        // The codes are those of KeyNames, which name a physical position, not X key codes. Each
        // row asks what the layout prints at that position.
        QTest::addColumn<QString>("layouts");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("name");
        QTest::newRow("de Z position") << "de" << 0 << 6 << "Y";
        QTest::newRow("de Y position") << "de" << 0 << 16 << "Z";
        QTest::newRow("de umlaut") << "de" << 0 << 41 << "Ö";
        // The capital of ß is two letters, so a name may be longer than one character.
        QTest::newRow("de sharp s upper-cased") << "de" << 0 << 27 << "SS";
        // A dead key prints no character of its own, so it falls back to the built-in name of its
        // position.
        QTest::newRow("de dead circumflex keeps its name") << "de" << 0 << 50 << "`";
        QTest::newRow("de dead acute keeps its name") << "de" << 0 << 24 << "=";
        QTest::newRow("de ISO key") << "de" << 0 << 10 << "<";
        QTest::newRow("fr A position") << "fr" << 0 << 0 << "Q";
        QTest::newRow("fr Q position") << "fr" << 0 << 12 << "A";
        QTest::newRow("fr M position") << "fr" << 0 << 46 << ",";
        QTest::newRow("fr digit row") << "fr" << 0 << 19 << "É";
        QTest::newRow("fr dead circumflex") << "fr" << 0 << 33 << "[";
        QTest::newRow("fr caseless") << "fr" << 0 << 50 << "²";
        QTest::newRow("not layout-dependent") << "fr" << 0 << 49 << "Space";
        // This row and the next differ only in the group, so they show that the name follows the
        // active layout and not the first in the list.
        QTest::newRow("first group") << "us,de" << 0 << 6 << "Z";
        QTest::newRow("second group") << "us,de" << 1 << 6 << "Y";
    }

    void layoutNames() {
        QFETCH(QString, layouts);
        QFETCH(int, group);
        QFETCH(int, keyCode);
        QFETCH(QString, name);
        Layout layout(layouts.toUtf8().constData());
        // Stops here if the layout didn't compile, before the null state is used.
        QVERIFY(layout.state != nullptr);
        layout.selectGroup(static_cast<xkb_layout_index_t>(group));
        installLayoutKeyNameProvider(layoutKeyNames(layout.state));
        QCOMPARE(QString::fromStdString(KeyNames::name(static_cast<std::uint16_t>(keyCode))), name);
    }

    void usNamesAreTheBuiltInOnes() {
        // Every layout-dependent key sits where the key code table puts it.
        Layout us("us");
        QVERIFY(us.state != nullptr);
        const LayoutKeyNames names = layoutKeyNames(us.state);
        // Equal sizes show that no layout-dependent key was left out; the loop alone would pass
        // over a missing one.
        QCOMPARE(names.size(), KeyNames::layoutDependentKeys().size());
        for (const auto& [code, name] : names) {
            if (code != 10) { // the ISO key prints < here, § where the table comes from
                QCOMPARE(QString::fromStdString(name), QString::fromStdString(KeyNames::builtInName(code)));
            }
        }
        // Installing an empty set of names removes the provider, which brings back the built-in
        // names.
        installLayoutKeyNameProvider({});
        QVERIFY(!KeyNames::provider());
    }

    void theCentreFollowsTheLayout() {
        Rig rig;
        QCOMPARE(QString::fromStdString(combo(vkZ, ctrl).displayString()), "Ctrl+Z");
        Layout de("de");
        // The names must be in place before the change is announced, because the centre asks the
        // grabber for them in answer to it. The key code stays vkZ throughout; only its label
        // changes from Z to Y.
        rig.desktop->names = layoutKeyNames(de.state);
        rig.desktop->layoutChanged();
        QCOMPARE(QString::fromStdString(combo(vkZ, ctrl).displayString()), "Ctrl+Y");
        QCOMPARE(QString::fromStdString(combo(vkZ, ctrl).spokenString()), "Ctrl-Y");
    }

    void setComboEditsTheFirstBindingOfAnAction() {
        Rig rig;
        MemoryHost host;
        const Uuid mic = Uuid::random();
        const auto talk = *HotkeyAction::make(HotkeyKind::pushToTalk, mic);
        const auto studio = *HotkeyAction::make(HotkeyKind::toggleStudioMode);
        const auto goneScene = binding(HotkeyKind::switchScene, combo(vkF10, ctrl), Uuid::random());
        const HotkeyBinding first{Uuid::random(), talk, combo(vkF9, ctrl)};
        const HotkeyBinding second{Uuid::random(), talk, combo(vkY, ctrl | alt)};
        host.stored = {goneScene, first, second};

        // Only the first binding of the action changes, and it keeps its id and place. The second
        // binding and the one whose scene doesn't exist must come through untouched.
        host.setCombo(combo(vkZ, ctrl | alt), talk, *rig.centre);
        QCOMPARE(host.stored.size(), std::size_t(3));
        QCOMPARE(host.stored[1].id, first.id);
        QCOMPARE(host.stored[1].combo, combo(vkZ, ctrl | alt));
        QCOMPARE(host.stored[2], second);
        QCOMPARE(host.stored[0], goneScene);

        // A new action is appended with a fresh id, also on a combination already in use.
        host.setCombo(combo(vkZ, ctrl | alt), studio, *rig.centre);
        QCOMPARE(host.stored.size(), std::size_t(4));
        QCOMPARE(host.stored[3].action, studio);
        QVERIFY(host.stored[3].id != first.id && host.stored[3].id != second.id);
        // Two actions on one combination: the conflict rules keep both from registering.
        QCOMPARE(rig.centre->registeredBindings(), (std::vector<HotkeyBinding>{goneScene, second}));

        // Of goneScene, first, second and the studio binding, the middle two belong to talk, so
        // two remain.
        host.setCombo(std::nullopt, talk, *rig.centre); // both bindings of the action go
        QCOMPARE(host.stored.size(), std::size_t(2));
        QCOMPARE(host.stored[0], goneScene);

        const auto before = host.stored;
        host.setCombo(std::nullopt, talk, *rig.centre); // nothing to clear: still written and synced
        QCOMPARE(host.stored, before);
        // Four calls of setCombo, each with one write and one sync, the last one included although
        // it changed nothing.
        QCOMPARE(host.writes, 4);
        QCOMPARE(host.syncs, 4);
        QCOMPARE(rig.centre->bindings(), before);
    }
};

DIVEZUZ_APP_SUITE(HotkeyCentreTest);
#include "HotkeyCentreTest.moc"
