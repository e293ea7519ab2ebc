// The hotkey centre on an X server of the test's own: keys pressed through XTest (xdotool) as a user
// would, a held key auto-repeating, modifiers let go before the key, another client holding a
// combination, the keyboard layout switched under a running centre (setxkbmap), and a real model on a
// fresh folder carrying the keys out.
#include "AppTestSupport.h"
#include "KeyCodes.h"

#include "app/hotkeys/GlobalHotkeyCenter.h"
#include "app/hotkeys/ModelHotkeyHost.h"
#include "app/hotkeys/X11KeyGrabber.h"
#include "app/model/AppModel.h"
#include "app/qt/QtMainQueue.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include "VavirAzozuzOda/hotkeys/KeyNames.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace divezuz;
using namespace divezuz::hotkeys;

namespace {

using apptest::keys::ctrl;
using apptest::keys::shift;
using apptest::keys::vkF10;
using apptest::keys::vkF11;
using apptest::keys::vkF12;
using apptest::keys::vkF9;
// X key codes (evdev + 8) and core modifier bits.
constexpr xcb_keycode_t xF11 = 95, xA = 38;
constexpr std::uint16_t xShift = XCB_MOD_MASK_SHIFT, xControl = XCB_MOD_MASK_CONTROL, xMod2 = XCB_MOD_MASK_2;

HotkeyBinding keyBinding(HotkeyKind kind, std::uint16_t key, std::uint8_t modifiers,
                         std::optional<Uuid> target = std::nullopt) {
    return HotkeyBinding{Uuid::random(), *HotkeyAction::make(kind, target),
                         KeyCombo{key, KeyModifiers(modifiers)}};
}

/// Another program on the same display.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c_); }

    /// True when the server granted the passive grab.
    bool grab(xcb_keycode_t key, std::uint16_t modifiers) {
        auto cookie =
            xcb_grab_key_checked(c_, 0, root_, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        std::free(error);
        return error == nullptr;
    }

    /// A focused window that counts the key presses it is sent.
    void openFocusedWindow() {
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(c_, window_);
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    int countPresses(xcb_keycode_t key) {
        int presses = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS &&
                reinterpret_cast<xcb_key_press_event_t*>(event)->detail == key) {
                ++presses;
            }
            std::free(event);
        }
        return presses;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

} // namespace

class HotkeyCentreIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(testing::haveProgram("xdotool") && testing::haveProgram("setxkbmap"),
                 "xdotool and setxkbmap (x11-xkb-utils) are needed");
        server_ = std::make_unique<testing::XvfbServer>(640, 480);
        QVERIFY(server_->running());
        QCOMPARE(server_->runClient({"xset", "r", "on"}), 0);
        QCOMPARE(server_->runClient({"setxkbmap", "us"}), 0);
    }

    void cleanup() { KeyNames::setProvider(nullptr); }

    void theServerRepeatsAHeldKey() {
        // Otherwise holding a hotkey below would prove nothing.
        OtherClient other(server_->display());
        other.openFocusedWindow();
        QCOMPARE(xdotool({"keydown", "a", "sleep", "1.5", "keyup", "a"}), 0);
        int presses = 0;
        QTRY_VERIFY((presses += other.countPresses(xA)) > 5);
    }

    void onePressPerPhysicalPressAndTheReleaseWhateverGoesUpFirst() {
        GlobalHotkeyCenter centre(X11KeyGrabber::open(server_->display()));
        QVERIFY(centre.globalShortcutsAvailable());
        std::vector<HotkeyKind> presses;
        std::vector<HotkeyKind> releases;
        centre.setHandlers([&](const HotkeyAction& a) { presses.push_back(a.kind()); },
                           [&](const HotkeyAction& a) { releases.push_back(a.kind()); });
        auto studio = keyBinding(HotkeyKind::toggleStudioMode, vkF9, ctrl | shift);
        auto talk = keyBinding(HotkeyKind::pushToTalk, vkF10, ctrl, Uuid::random());
        centre.sync({studio, talk}, {});
        QVERIFY(centre.registrationFailures().empty());

        QCOMPARE(xdotool({"key", "ctrl+shift+F9"}), 0);
        QTRY_COMPARE(presses.size(), std::size_t(1));
        QCOMPARE(xdotool({"key", "shift+F9"}), 0); // not the combination
        QCOMPARE(xdotool({"keydown", "ctrl+shift+F9", "sleep", "1.5", "keyup", "ctrl+shift+F9"}), 0);
        QTRY_COMPARE(presses.size(), std::size_t(2));

        // Push-to-talk held with Num Lock on, then Ctrl let go before F10. Its release comes after
        // every repeat of the held combination above, so the counts here also show that none of
        // those repeats was taken for a press.
        QCOMPARE(xdotool({"key", "Num_Lock"}), 0);
        QCOMPARE(
            xdotool({"keydown", "ctrl+F10", "sleep", "0.8", "keyup", "ctrl", "sleep", "0.3", "keyup", "F10"}),
            0);
        QTRY_VERIFY(!releases.empty());
        QCOMPARE(releases, std::vector{HotkeyKind::pushToTalk});
        QCOMPARE(presses, (std::vector{HotkeyKind::toggleStudioMode, HotkeyKind::toggleStudioMode,
                                       HotkeyKind::pushToTalk}));
        QCOMPARE(xdotool({"key", "Num_Lock"}), 0);
    }

    void aCombinationAnotherProgramHoldsIsReportedAndTheRestRegister() {
        OtherClient other(server_->display());
        // Held only with Num Lock on: our grab of the other three lock states must not stay behind.
        QVERIFY(other.grab(xF11, xControl | xShift | xMod2));
        GlobalHotkeyCenter centre(X11KeyGrabber::open(server_->display()));
        std::vector<HotkeyKind> presses;
        centre.setHandlers([&](const HotkeyAction& a) { presses.push_back(a.kind()); }, nullptr);
        auto taken = keyBinding(HotkeyKind::transition, vkF11, ctrl | shift);
        auto free = keyBinding(HotkeyKind::saveReplay, vkF12, ctrl | shift);
        centre.sync({taken, free}, {});

        const GlobalHotkeyCenter::Failures expected{{taken.id, "In use by another app"}};
        QCOMPARE(centre.registrationFailures(), expected);
        QCOMPARE(centre.registeredBindings(), std::vector{free});
        QVERIFY(other.grab(xF11, xControl | xShift));
        QCOMPARE(xdotool({"key", "ctrl+shift+F12"}), 0);
        QTRY_COMPARE(presses, std::vector{HotkeyKind::saveReplay});
    }

    void aRealModelCarriesTheKeysOut() {
        testing::TempDir folder("divezuz-hotkeys");
        qt::QtMainQueue queue;
        AppModelOptions options;
        options.launch.fresh = true;
        options.dataFolder = folder.path();
        options.renderer = ImageContext::Renderer::cpu;
        auto model = AppModel::make(queue, std::move(options));
        SourceDescriptor tone(Uuid::random(), "Tone", SourceKind::tone);
        tone.push.pushToTalk = true;
        tone.push.releaseDelayMs = 300;
        auto collection = model->collection();
        collection.sources.push_back(tone);
        model->setCollection(collection);

        GlobalHotkeyCenter centre(X11KeyGrabber::open(server_->display()));
        ModelHotkeyHost host(*model);
        host.setCombo(KeyCombo{vkF9, KeyModifiers(ctrl | shift)},
                      *HotkeyAction::make(HotkeyKind::toggleStudioMode), centre);
        host.setCombo(KeyCombo{vkF10, KeyModifiers(ctrl)},
                      *HotkeyAction::make(HotkeyKind::pushToTalk, tone.id), centre);
        QCOMPARE(centre.registeredBindings().size(), std::size_t(2));
        int flips = 0;
        bool studio = model->settings().studioMode;
        QVERIFY(!studio);
        auto observer = model->addObserver([&](ChangeSet) {
            if (model->settings().studioMode != studio) {
                studio = model->settings().studioMode;
                ++flips;
            }
        });

        QCOMPARE(xdotool({"key", "ctrl+shift+F9"}), 0);
        QTRY_VERIFY(model->settings().studioMode);
        QCOMPARE(xdotool({"keydown", "ctrl+shift+F9", "sleep", "1.5", "keyup", "ctrl+shift+F9"}), 0);
        QTRY_VERIFY(!model->settings().studioMode);

        // Push-to-talk held, then Ctrl let go a while before F10: the key drives the model while it
        // runs, so xdotool runs beside the event loop. Its press comes after every repeat of the
        // held combination above: by then a repeat taken for a press would have flipped again.
        AudioMixer& mixer = model->engine().mixer();
        testing::Process keys(
            {"xdotool", "keydown", "ctrl+F10", "sleep", "1", "keyup", "ctrl", "sleep", "0.5", "keyup", "F10"},
            {{"DISPLAY", server_->display()}});
        QTRY_VERIFY(model->pushHeld().contains(tone.id));
        QCOMPARE(flips, 2);
        QVERIFY(mixer.pushToTalkHeld(tone.id));
        QTRY_VERIFY_WITH_TIMEOUT(!model->pushHeld().contains(tone.id), 10000);
        QVERIFY(!mixer.pushToTalkHeld(tone.id));
        QCOMPARE(keys.wait(std::chrono::seconds(10)), std::optional<int>(0));

        model->removeObserver(observer);
        centre.unregisterHotkeys();
        model->shutdown();
    }

    void switchingTheLayoutRenamesKeys() {
        GlobalHotkeyCenter centre(X11KeyGrabber::open(server_->display()));
        QCOMPARE(QString::fromStdString(KeyNames::name(6)), "Z");
        QCOMPARE(server_->runClient({"setxkbmap", "de"}), 0);
        QTRY_COMPARE(QString::fromStdString(KeyNames::name(6)), "Y");
        QCOMPARE(QString::fromStdString(KeyNames::name(41)), "Ö");
        QCOMPARE(server_->runClient({"setxkbmap", "us"}), 0);
        QTRY_COMPARE(QString::fromStdString(KeyNames::name(6)), "Z");
    }

private:
    int xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return server_->runClient(arguments);
    }

    std::unique_ptr<testing::XvfbServer> server_;
};

DIVEZUZ_APP_SUITE(HotkeyCentreIntegration);
#include "HotkeyCentreIntegration.moc"
