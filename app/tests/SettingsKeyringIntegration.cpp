// "Remove all saved keys" against a real keyring: a studio in a normal (not fresh) run keeps its stream
// keys in gnome-keyring on a private session bus; the Privacy page's button removes this profile's
// items and leaves another profile's, as secret-tool reads the keyring.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "app/kit/KitButton.h"
#include "app/live/DestinationEditor.h"
#include "app/live/DestinationRow.h"
#include "app/live/LiveRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/PrivacySettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <csignal>

using namespace divezuz;

namespace {

const std::string service = "com.maridel.Rurezov.destination";

/// The secret another keyring client finds for a destination; none when there is no item.
std::optional<std::string> stored(testing::KeyringSession& keyring, const Uuid& destination) {
    auto found = keyring.secretTool({"lookup", "xdg:schema", service, "account", destination.uuidString()});
    if (found.exitCode != 0) return std::nullopt;
    return found.output;
}

/// A studio in a normal run (its keys go to the keyring) on a data folder under `root`.
std::unique_ptr<shell::Studio> keyringStudio(const testing::TempDir& root) {
    shell::Studio::Options options;
    options.dataFolder = root.path() / "data";
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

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
        QCOMPARE(stored(keyring, twitch.id).value_or(""), std::string("live_twitch_key_1234"));
        QCOMPARE(stored(keyring, kick.id).value_or(""), std::string("kick-key-5678"));
        QVERIFY(m.keyStore().isPersisted(twitch.id));

        settings::SettingsWindow& window = studio.openSettings();
        window.selectTab("privacy");
        auto* privacy = qobject_cast<settings::PrivacySettingsTab*>(window.page());
        QVERIFY(privacy);
        privacy->removeKeys()->click();

        QVERIFY(!stored(keyring, twitch.id));
        QVERIFY(!stored(keyring, kick.id));
        QCOMPARE(stored(keyring, elsewhere).value_or(""), std::string("other-profile-key"));
        QVERIFY(!m.keyStore().key(twitch.id));
        QCOMPARE(m.destinations().size(), std::size_t(2));
        // A later run finds nothing either.
        KeychainKeyStore nextRun(service, "Divezuz stream key");
        QVERIFY(!nextRun.key(twitch.id) && !nextRun.key(kick.id));
        QCOMPARE(nextRun.key(elsewhere).value_or(""), std::string("other-profile-key"));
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
        QVERIFY(m.streamKeyUnsaved(twitch.id));
        QVERIFY2(editor.isVisible(), "the editor stays to say the key was not saved");
        QVERIFY(editorNote->isVisible());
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
        QVERIFY(!m.streamKeyUnsaved(twitch.id));
        QCOMPARE(stored(keyring, twitch.id).value_or(""), std::string("live_refused_key_42"));
        row.refresh(); // as the destination list does when its destinations change
        QVERIFY(!row.keyNote()->isVisible());
        QVERIFY(keysNote->text().startsWith(QStringLiteral("Stream keys are stored in your keyring")));
        editor.saveButton()->click();
        QVERIFY(!editor.isVisible());
        m.setStreamKey("", twitch.id);
    }

    void aStalledKeyringNeverHoldsUpTheWindow() {
        testing::KeyringSession& keyring = testing::KeyringSession::shared();
        testing::TempDir root;
        const auto studio = keyringStudio(root);
        AppModel& m = studio->model();
        keyring.stopKeyring();
        Destination twitch = m.addDestination(Platform::twitch);
        m.setStreamKey("live_stalled_key_7", twitch.id);
        QVERIFY(m.streamKeyUnsaved(twitch.id));

        // The keyring is back on the bus but answers nothing, as a busy or prompting one does: the retry
        // made now and then returns at once, with the question still open.
        keyring.startKeyring();
        const pid_t daemon = keyring.pids()[1];
        QVERIFY(daemon > 0);
        QCOMPARE(::kill(daemon, SIGSTOP), 0);
        QElapsedTimer held;
        held.start();
        m.retryUnsavedStreamKeysInBackground();
        // Far below the bus's 25 s reply timeout, which a wait on this thread would sit out.
        const qint64 blockedMs = held.elapsed();
        QVERIFY(m.streamKeyUnsaved(twitch.id));
        QCOMPARE(::kill(daemon, SIGCONT), 0);
        QVERIFY2(blockedMs < 10000,
                 qPrintable(QStringLiteral("the retry held the window %1 ms").arg(blockedMs)));

        // Answered, the key is saved and the model hears of it on its own thread.
        QTRY_VERIFY_WITH_TIMEOUT(!m.streamKeyUnsaved(twitch.id), 60000);
        QCOMPARE(stored(keyring, twitch.id).value_or(""), std::string("live_stalled_key_7"));
        m.setStreamKey("", twitch.id);
    }
};

DIVEZUZ_APP_SUITE(SettingsKeyringIntegration);
#include "SettingsKeyringIntegration.moc"
