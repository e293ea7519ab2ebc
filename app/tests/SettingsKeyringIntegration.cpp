// "Remove all saved keys" against a real keyring: a studio in a normal (not fresh) run keeps its stream
// keys in gnome-keyring on a private session bus; the Privacy page's button removes this profile's
// items and leaves another profile's, as secret-tool reads the keyring.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "app/model/AppModel.h"
#include "app/settings/PrivacySettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/TempDir.h"

#include <QPushButton>
#include <QTest>

using namespace divezuz;

namespace {

const std::string service = "com.maridel.Rurezov.destination";

/// The secret another keyring client finds for a destination; none when there is no item.
std::optional<std::string> stored(testing::KeyringSession& keyring, const Uuid& destination) {
    auto found = keyring.secretTool({"lookup", "xdg:schema", service, "account", destination.uuidString()});
    if (found.exitCode != 0) return std::nullopt;
    return found.output;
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
};

DIVEZUZ_APP_SUITE(SettingsKeyringIntegration);
#include "SettingsKeyringIntegration.moc"
