// "Remove all saved keys" against a real keyring: a studio in a normal (not fresh) run keeps its stream
// keys in gnome-keyring on a private session bus; the Privacy page's button removes this profile's
// items and leaves another profile's, as secret-tool reads the keyring.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "app/kit/KitButton.h"
#include "app/live/DestinationEditor.h"
#include "app/live/DestinationList.h"
#include "app/live/DestinationRow.h"
#include "app/live/GoLiveButton.h"
#include "app/live/GoLiveChecklist.h"
#include "app/live/LiveRules.h"
#include "app/live/Popover.h"
#include "app/menubar/MenuBarPanel.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/PrivacySettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainWindow.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/ThreadState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <QTimer>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace divezuz;

namespace {

const std::string service = "com.maridel.Rurezov.destination";

/// The secret another keyring client finds for a destination; none when there is no item.
std::optional<std::string> stored(testing::KeyringSession& keyring, const Uuid& destination) {
    auto found = keyring.secretTool({"lookup", "xdg:schema", service, "account", destination.uuidString()});
    if (found.exitCode != 0) return std::nullopt;
    return found.output;
}

/// Whether a document under `folder` holds `text`.
bool documentHolds(const std::filesystem::path& folder, const std::string& text) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        if (std::string(std::istreambuf_iterator<char>(in), {}).find(text) != std::string::npos) return true;
    }
    return false;
}

/// A studio in a normal run (its keys go to the keyring) on a data folder under `root`.
std::unique_ptr<shell::Studio> keyringStudio(const testing::TempDir& root) {
    shell::Studio::Options options;
    options.dataFolder = root.path() / "data";
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

/// The id of a Twitch destination whose key `key` an earlier start under `root` handed to the keyring;
/// that start's quit saved the profile and waited for the keyring to take the key. Its user went past the
/// welcome, as one who keeps keys has: no welcome sheet stands over the later starts' windows.
Uuid twitchKeyedByAnEarlierStart(const testing::TempDir& root, const std::string& key) {
    auto first = keyringStudio(root);
    first->model().updateSettings([](Settings& s) { s.onboardingDone = true; });
    const Destination twitch = first->model().addDestination(Platform::twitch);
    first->model().setStreamKey(key, twitch.id);
    return twitch.id;
}

/// Whether a call to the keyring sits blocked on it, now or within `limit`: each call runs on a thread of
/// its own.
bool keyringCallWaits(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (pid_t tid : testing::threadIDsNamed("k.keyring.call"))
            if (testing::waitUntilBlockedIn(tid, testing::pollCalls(), std::chrono::milliseconds(0)))
                return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

/// Watches, from a thread of its own, whether the window goes on answering while a keyring call waits
/// on a keyring that answers nothing: once `ready` holds and a call sits waiting, a round
/// trip is posted to the window's thread and has to come back while the call still waits. A window that
/// does not answer within a minute gets the keyring resumed, so that the test fails instead of hanging.
class WindowAnswerWatch {
public:
    WindowAnswerWatch(pid_t daemon, std::function<bool()> ready = {})
        : thread_([this, daemon, ready = std::move(ready)] { watch(daemon, ready); }) {}
    ~WindowAnswerWatch() { thread_.join(); }
    WindowAnswerWatch(const WindowAnswerWatch&) = delete;
    WindowAnswerWatch& operator=(const WindowAnswerWatch&) = delete;

    bool done() const { return done_; }
    /// Empty when the window answered while the keyring's call still waited; otherwise what went wrong.
    QString failure() const {
        std::lock_guard guard(lock_);
        return failure_;
    }

private:
    void watch(pid_t daemon, const std::function<bool()>& ready) {
        using namespace std::chrono_literals;
        auto fail = [&](const char* why) {
            {
                std::lock_guard guard(lock_);
                failure_ = QString::fromUtf8(why);
            }
            ::kill(daemon, SIGCONT);
            done_ = true;
        };
        auto until = [](const std::function<bool()>& holds) {
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (!holds()) {
                if (std::chrono::steady_clock::now() >= end) return false;
                std::this_thread::sleep_for(5ms);
            }
            return true;
        };
        if (ready && !until(ready))
            return fail("the window did not get its work done while the keyring waited");
        if (!keyringCallWaits(60s)) return fail("the keyring's thread never waited on the keyring");
        auto answered = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            qApp, [answered] { *answered = true; }, Qt::QueuedConnection);
        if (!until([&] { return answered->load(); }))
            return fail("the window did not answer while the keyring's thread waited on the keyring");
        if (!keyringCallWaits(0ms)) return fail("the window answered only once the keyring's call had ended");
        done_ = true;
    }

    mutable std::mutex lock_;
    QString failure_;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

} // namespace

class SettingsKeyringIntegration : public QObject {
    Q_OBJECT
private slots:
    void removeAllSavedKeysEmptiesThisProfilesItems() {
        // First, so the process's first session-bus connection finds the keyring.
        testing::KeyringSession& keyring = testing::KeyringSession::shared();
        testing::TempDir root;
        shell::Studio::Options options;
        options.dataFolder = root.path() / "data";
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        AppModel& m = studio.model();
        QVERIFY(dynamic_cast<KeychainKeyStore*>(&m.keyStore()));

        Destination twitch = m.addDestination(Platform::twitch);
        Destination kick = m.addDestination(Platform::kick);
        m.setStreamKey("live_twitch_key_1234", twitch.id);
        m.setStreamKey("kick-key-5678", kick.id);
        const Uuid elsewhere = Uuid::random();
        m.keyStore().setKey(std::string("other-profile-key"), elsewhere);
        auto& keys = dynamic_cast<KeychainKeyStore&>(m.keyStore());
        keys.flush(); // written on the store's own thread
        QCOMPARE(stored(keyring, twitch.id).value_or(""), std::string("live_twitch_key_1234"));
        QCOMPARE(stored(keyring, kick.id).value_or(""), std::string("kick-key-5678"));
        QVERIFY(m.keyStore().isPersisted(twitch.id));

        settings::SettingsWindow& window = studio.openSettings();
        window.selectTab("privacy");
        auto* privacy = qobject_cast<settings::PrivacySettingsTab*>(window.page());
        QVERIFY(privacy);
        privacy->removeKeys()->click();
        keys.flush();

        QVERIFY(!stored(keyring, twitch.id));
        QVERIFY(!stored(keyring, kick.id));
        QCOMPARE(stored(keyring, elsewhere).value_or(""), std::string("other-profile-key"));
        QVERIFY(!m.keyStore().key(twitch.id));
        QCOMPARE(m.destinations().size(), std::size_t(2));
        // A later run finds nothing either.
        KeychainKeyStore nextRun(service, "Divezuz stream key");
        QVERIFY(!nextRun.readKey(twitch.id) && !nextRun.readKey(kick.id));
        QCOMPARE(nextRun.readKey(elsewhere).value_or(""), std::string("other-profile-key"));
        nextRun.setKey(std::nullopt, elsewhere);
    }

    void aKeyTheKeyringRefusedIsSaidAndSavedLater() {
        testing::KeyringSession& keyring = testing::KeyringSession::shared();
        testing::TempDir root;
        auto owned = keyringStudio(root);
        shell::Studio& studio = *owned;
        AppModel& m = studio.model();
        Destination twitch = m.addDestination(Platform::twitch);

        // No keyring on the bus: the key works for this run, and every place that shows it says so.
        keyring.stopKeyring();
        const QString note = QString::fromUtf8(live::unsavedKeyText.data(),
                                               static_cast<qsizetype>(live::unsavedKeyText.size()));
        live::DestinationEditor editor(studio.qtModel(), twitch, nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* editorNote = editor.findChild<QLabel*>(QStringLiteral("unsavedKey"));
        QVERIFY(editorNote && !editorNote->isVisible());
        editor.keyField()->setText(QStringLiteral("live_refused_key_42"));
        editor.saveButton()->click();
        QCOMPARE(m.keyStore().key(twitch.id).value_or(""), std::string("live_refused_key_42"));
        // The keyring's answer comes from the store's own thread.
        QTRY_VERIFY_WITH_TIMEOUT(m.streamKeyUnsaved(twitch.id), 60000);
        QVERIFY2(editor.isVisible(), "the editor stays to say the key was not saved");
        QTRY_VERIFY(editorNote->isVisible());
        QVERIFY(editor.saveButton()->isEnabled());
        QCOMPARE(editorNote->text(), note);
        QTest::qWait(200);
        apptest::saveScreenshot(editor, QStringLiteral("keyring-refused-editor"));

        live::DestinationRow row(
            studio.qtModel(), m.destinations().front(), [](const Destination&) {}, false);
        row.resize(420, row.sizeHint().height());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(row.keyNote()->isVisible());
        QVERIFY(row.accessibleName().endsWith(note));
        apptest::saveScreenshot(row, QStringLiteral("keyring-refused-row"));

        settings::SettingsWindow& window = studio.openSettings();
        window.selectTab("privacy");
        auto* keysNote = window.page()->findChild<QLabel*>(QStringLiteral("keysNote"));
        QVERIFY(keysNote);
        QVERIFY2(keysNote->text().startsWith(QStringLiteral("The keyring is locked or missing")),
                 qPrintable(keysNote->text()));

        // The keyring comes back: the refused key is stored at the next try and every note goes.
        keyring.startKeyring();
        m.retryUnsavedStreamKeys();
        QTRY_VERIFY_WITH_TIMEOUT(!m.streamKeyUnsaved(twitch.id), 60000);
        QCOMPARE(stored(keyring, twitch.id).value_or(""), std::string("live_refused_key_42"));
        row.refresh(); // as the destination list does when its destinations change
        QVERIFY(!row.keyNote()->isVisible());
        QTRY_VERIFY(keysNote->text().startsWith(QStringLiteral("Stream keys are stored in your keyring")));
        editor.saveButton()->click();
        QVERIFY(!editor.isVisible());
        m.setStreamKey("", twitch.id);
    }

    void aStalledKeyringNeverHoldsUpTheWindow() {
        testing::KeyringSession& keyring = testing::KeyringSession::shared();
        testing::TempDir root;
        std::unique_ptr<shell::Studio> studio = keyringStudio(root);
        AppModel& m = studio->model();
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        Destination twitch = m.addDestination(Platform::twitch);
        Destination kick = m.addDestination(Platform::kick);

        // A key the keyring refused while it was away, so that every save offers it again.
        keyring.stopKeyring();
        m.setStreamKey("live_refused_key_7", twitch.id);
        QTRY_VERIFY_WITH_TIMEOUT(m.streamKeyUnsaved(twitch.id), 60000);

        // The keyring is back on the bus but answers nothing, as a busy or prompting one does.
        keyring.startKeyring();
        const pid_t daemon = keyring.pids()[1];
        QVERIFY(daemon > 0);
        QCOMPARE(::kill(daemon, SIGSTOP), 0);
        struct Resume {
            pid_t daemon;
            ~Resume() { ::kill(daemon, SIGCONT); }
        } resume{daemon};

        // An edit: its save, 400 ms later on this thread, offers the refused key again. The save is done
        // (the profile names the new name) and the window answers while the keyring's thread still waits
        // for the answer.
        Destination renamed = m.destinations().front();
        renamed.name = "Stalled keyring";
        const auto profiles = m.profiles().root();
        {
            m.updateDestination(renamed);
            WindowAnswerWatch watch(daemon, [&] { return documentHolds(profiles, "Stalled keyring"); });
            QTRY_VERIFY_WITH_TIMEOUT(watch.done(), 180000);
            QVERIFY2(watch.failure().isEmpty(), qPrintable(watch.failure()));
        }
        QVERIFY2(keyringCallWaits(std::chrono::seconds(30)),
                 "the save's retry waits on the keyring's thread");

        // A key saved in the editor: the editor waits for the keyring's answer, the window does not.
        live::DestinationEditor editor(studio->qtModel(), kick, &studio->mainWindow());
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.keyField()->setText(QStringLiteral("live_stalled_key_8"));
        {
            WindowAnswerWatch watch(daemon);
            editor.saveButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(watch.done(), 180000);
            QVERIFY2(watch.failure().isEmpty(), qPrintable(watch.failure()));
        }
        QVERIFY2(m.streamKeyPending(kick.id), "the window went on before the keyring answered");
        QVERIFY(m.streamKeyUnsaved(twitch.id));
        QCOMPARE(m.keyStore().key(kick.id).value_or(""), std::string("live_stalled_key_8"));
        QVERIFY(editor.isVisible());
        QVERIFY(!editor.saveButton()->isEnabled());
        QTest::qWait(100);
        apptest::saveScreen(QStringLiteral("keyring-stalled-editor"),
                            studio->mainWindow().frameGeometry().united(editor.frameGeometry()));

        // Answered, both keys are kept, the model hears of it on its own thread and the editor closes.
        QCOMPARE(::kill(daemon, SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m.streamKeyUnsaved(twitch.id) && !m.streamKeyPending(kick.id), 60000);
        QTRY_VERIFY(!editor.isVisible());
        QCOMPARE(stored(keyring, twitch.id).value_or(""), std::string("live_refused_key_7"));
        QCOMPARE(stored(keyring, kick.id).value_or(""), std::string("live_stalled_key_8"));
        m.setStreamKey("", twitch.id);
        m.setStreamKey("", kick.id);
    }

    void aKeyTheKeyringHandsOverLateFillsTheEditorAndIsKept() {
        testing::KeyringSession& keyring = testing::KeyringSession::shared();
        testing::TempDir root;
        const Uuid id = twitchKeyedByAnEarlierStart(root, "live_read_late_key_9");
        QCOMPARE(stored(keyring, id).value_or(""), std::string("live_read_late_key_9"));

        // The next start finds the keyring on the bus but answering nothing: the window comes up without
        // the key, and the editor opens with an empty field.
        const pid_t daemon = keyring.pids()[1];
        QCOMPARE(::kill(daemon, SIGSTOP), 0);
        struct Resume {
            pid_t daemon;
            ~Resume() { ::kill(daemon, SIGCONT); }
        } resume{daemon};
        auto studio = keyringStudio(root);
        AppModel& m = studio->model();
        QVERIFY(!m.keyStore().key(id));
        live::DestinationEditor editor(studio->qtModel(), m.destinations().front(), nullptr);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(editor.keyField()->text().isEmpty());

        // Answered, the key fills the untouched field, and saving the other fields keeps it.
        QCOMPARE(::kill(daemon, SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(editor.keyField()->text(), QStringLiteral("live_read_late_key_9"), 60000);
        editor.nameField()->setText(QStringLiteral("Read late"));
        editor.saveButton()->click();
        QVERIFY(!editor.isVisible());
        QCOMPARE(m.destinations().front().name, std::string("Read late"));
        QCOMPARE(m.keyStore().key(id).value_or(""), std::string("live_read_late_key_9"));
        dynamic_cast<KeychainKeyStore&>(m.keyStore()).flush();
        QCOMPARE(stored(keyring, id).value_or(""), std::string("live_read_late_key_9"));
        m.setStreamKey("", id);
    }

    // The keyring's unlock prompt up and nobody answering it: the cards and the tray panel say what the
    // keys wait for, and each way out quits, Ctrl+Q, File ▸ Quit and the window's × alike, without waiting
    // for the answer. The prompt is the keyring's and stays up: dismissing it would end gnome-keyring (42
    // aborts on it), so the keyring outlives the studio and the prompt still unlocks it. (The prompt holds
    // the desktop's keyboard and pointer while it is up, so the keys and clicks are handed to the window
    // directly.)
    void aPendingUnlockPromptNeitherHidesTheKeysNorKeepsTheStudio() {
        testing::KeyringSession& keyring = testing::KeyringSession::shared();
        testing::TempDir root;
        const Uuid id = twitchKeyedByAnEarlierStart(root, "live_prompted_key_5");
        // The next test functions find the keyring unlocked, also when this one fails.
        struct UnlockedAfter {
            testing::KeyringSession& keyring;
            ~UnlockedAfter() {
                try {
                    keyring.stopKeyring();
                    keyring.startKeyring();
                } catch (const std::exception& e) {
                    qWarning("the keyring was not restarted: %s", e.what());
                }
            }
        } unlockedAfter{keyring};
        const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
        const auto promptShown = [&] {
            return testing::run({"xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"},
                                std::chrono::seconds(10))
                       .exitCode == 0;
        };
        const QString waiting = QString::fromUtf8(waitingForKeyringText.data(),
                                                  static_cast<qsizetype>(waitingForKeyringText.size()));
        enum class Way { ctrlQ, fileQuit, closeWindow };
        for (Way way : {Way::ctrlQ, Way::fileQuit, Way::closeWindow}) {
            // Locked, as at a start after a login that did not unlock it.
            keyring.stopKeyring();
            keyring.startKeyring(/*locked=*/true);
            auto prompter = keyring.startPrompter(display);
            auto studio = keyringStudio(root);
            AppModel& m = studio->model();
            bool finished = false;
            connect(studio.get(), &shell::Studio::finished, this, [&finished] { finished = true; });
            studio->show();
            QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
            QVERIFY2(
                testing::KeyringSession::waitForPrompt(display, [] { QCoreApplication::processEvents(); }),
                "the keyring did not prompt");
            QTRY_VERIFY_WITH_TIMEOUT(m.keyStore().waitingForUnlock(), 20000);

            live::DestinationRow* row = studio->mainWindow().findChild<live::DestinationList*>()->row(id);
            QVERIFY(row);
            QTRY_COMPARE(int(row->status().kind), int(live::RowStatus::Kind::waiting));
            QVERIFY(row->waitNote()->isVisible());
            QCOMPARE(row->waitNote()->text(), waiting);
            QCOMPARE(row->accessibleName(), QStringLiteral("Twitch: waiting for the keyring to be unlocked"));
            menubar::MenuBarPanel panel(studio->qtModel(), [] {});
            QList<QLabel*> rates = panel.destinations()->findChildren<QLabel*>(QStringLiteral("rate"));
            QCOMPARE(rates.size(), 1);
            QCOMPARE(rates.front()->text(), waiting);
            if (way == Way::ctrlQ) {
                QTest::qWait(200);
                apptest::saveScreen(QStringLiteral("keyring-prompt-waiting"),
                                    QGuiApplication::primaryScreen()->geometry());
                // All of it shows in the panel's width.
                panel.show();
                QVERIFY(QTest::qWaitForWindowExposed(&panel));
                const auto wholeInPanel = [&] {
                    const auto* said = panel.destinations()->findChild<QLabel*>(QStringLiteral("rate"));
                    if (!said || said->text() != waiting) return false;
                    const bool whole =
                        said->wordWrap()
                            ? said->height() >= said->heightForWidth(said->width())
                            : said->width() >= said->fontMetrics().horizontalAdvance(said->text());
                    return whole && said->mapTo(&panel, QPoint(said->width(), 0)).x() <= panel.width();
                };
                QTRY_VERIFY2(wholeInPanel(), "the tray panel cuts what the key waits for");
                apptest::saveScreenshot(panel, QStringLiteral("keyring-prompt-waiting-tray"));
                panel.hide();
            }

            switch (way) {
            case Way::ctrlQ:
                // The window's menu shortcut, in the window the focus is given back to.
                QApplication::setActiveWindow(&studio->mainWindow());
                QVERIFY(studio->mainWindow().isActiveWindow());
                QTest::keyClick(&studio->mainWindow(), Qt::Key_Q, Qt::ControlModifier);
                break;
            case Way::fileQuit:
                apptest::actionNamed(*studio->menus().menu(QStringLiteral("File")), QStringLiteral("Quit"))
                    ->trigger();
                break;
            case Way::closeWindow:
                studio->mainWindow().close();
                break;
            }
            QTRY_VERIFY2_WITH_TIMEOUT(finished, "the studio did not quit while the prompt waited", 60000);

            // The user answers the prompt the studio left up: the keyring is still there, and unlocked.
            QVERIFY2(promptShown(), "the keyring's prompt did not stay up");
            QVERIFY(keyring.answerPrompt(display));
            QTRY_VERIFY2_WITH_TIMEOUT(!promptShown(), "the prompt did not take its answer", 20000);
            QCOMPARE(stored(keyring, id).value_or(""), std::string("live_prompted_key_5"));
        }
    }

    // A desktop that does not unlock the keyring at login: the first read asks the keyring to unlock, and
    // a key it keeps locked is said as a locked keyring, not as a key to add. Last, as it leaves the keyring
    // restarted.
    void aLockedKeyringIsAskedToUnlockAndSaidSo() {
        testing::KeyringSession& keyring = testing::KeyringSession::shared();
        testing::TempDir root;
        const Uuid id = twitchKeyedByAnEarlierStart(root, "live_locked_key_7");
        QCOMPARE(stored(keyring, id).value_or(""), std::string("live_locked_key_7"));
        keyring.stopKeyring();
        keyring.startKeyring(/*locked=*/true);
        // What is asked of the keyring, as its bus carries it; watching once the monitor is in place.
        const auto asked = root / "bus.log";
        testing::Process monitor({"dbus-monitor", "--address", keyring.busAddress()}, {}, asked);
        QTRY_VERIFY_WITH_TIMEOUT(testing::readFile(asked).find("NameLost") != std::string::npos, 20000);

        auto studio = keyringStudio(root);
        AppModel& m = studio->model();
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));
        live::DestinationRow* row = studio->mainWindow().findChild<live::DestinationList*>()->row(id);
        QVERIFY(row);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(row->status().text),
                                  QStringLiteral("Unlock Keyring"), 60000);
        QVERIFY2(testing::readFile(asked).find("member=Unlock") != std::string::npos,
                 "the keyring was not asked to unlock");
        QVERIFY(m.keyStore().keysLocked());
        QCOMPARE(row->accessibleName(), QStringLiteral("Twitch: the keyring is locked"));
        QTest::qWait(200);
        apptest::saveScreenshot(*row, QStringLiteral("keyring-locked-row"));
        // Only the first read asks: the rows drawn since have not prompted again.
        const auto unlocks = [&] {
            const std::string log = testing::readFile(asked);
            std::size_t count = 0;
            for (auto at = log.find("member=Unlock"); at != std::string::npos;
                 at = log.find("member=Unlock", at + 1))
                ++count;
            return count;
        };
        const std::size_t once = unlocks();
        m.addDestination(Platform::kick);
        QTest::qWait(500);
        QCOMPARE(unlocks(), once);

        // The Go Live checklist says so too, and offers the card's unlock: no "Stream key is missing" for
        // a key the keyring keeps (Kick's included: whether it has one, only the keyring knows).
        auto* goLive = studio->mainWindow().findChild<live::GoLiveButton*>();
        QVERIFY(goLive);
        QTest::mouseClick(goLive->button(), Qt::LeftButton);
        QTRY_VERIFY(goLive->checklist() && goLive->checklistPopover()->isVisible());
        const auto details = [&] { return goLive->checklist()->itemDetails(); };
        QTRY_COMPARE(details().filter(QStringLiteral("The keyring is locked")).size(), 2);
        QVERIFY2(details().filter(QStringLiteral("Stream key is missing")).isEmpty(),
                 qPrintable(details().join('|')));
        const auto unlockButtons = [&] {
            return goLive->checklist()->findChildren<kit::RowActionButton*>(QStringLiteral("unlockKeyring"));
        };
        QTRY_COMPARE(unlockButtons().size(), 2);
        QCOMPARE(unlockButtons().front()->text(), QStringLiteral("Unlock Keyring"));
        QTest::qWait(200);
        apptest::saveScreen(
            QStringLiteral("keyring-locked-checklist"),
            studio->mainWindow().frameGeometry().united(goLive->checklistPopover()->frameGeometry()));
        // Its button asks the keyring again, which no one here answers: still locked, still said so.
        QTest::mouseClick(unlockButtons().front(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(unlocks() > once, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m.keyStore().keysLocked(), 20000);
        QTRY_COMPARE(details().filter(QStringLiteral("The keyring is locked")).size(), 2);
        goLive->hideChecklist();
        QTRY_VERIFY(!goLive->checklistPopover());

        // Unlocked meanwhile (here by a restart), the row's button reads the key.
        keyring.stopKeyring();
        keyring.startKeyring();
        QTest::mouseClick(row->stepButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m.keyStore().key(id).value_or(""), std::string("live_locked_key_7"), 60000);
        QVERIFY(!m.keyStore().keysLocked());
        QTRY_COMPARE(int(row->status().kind), int(live::RowStatus::Kind::ready));
        // Open, the keyring gives Twitch its key, and Kick has none to give.
        QTest::mouseClick(goLive->button(), Qt::LeftButton);
        QTRY_VERIFY(goLive->checklist() && goLive->checklistPopover()->isVisible());
        QTRY_VERIFY2(details().contains(QStringLiteral("Key and server set")) &&
                         details().filter(QStringLiteral("Stream key is missing")).size() == 1 &&
                         details().filter(QStringLiteral("keyring")).isEmpty(),
                     qPrintable(details().join('|')));
        QTRY_VERIFY(unlockButtons().isEmpty());
        goLive->hideChecklist();
        m.setStreamKey("", id);
    }
};

DIVEZUZ_APP_SUITE(SettingsKeyringIntegration);
#include "SettingsKeyringIntegration.moc"
