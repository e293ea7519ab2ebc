// The accounts page on a real X server over the real model in a fresh folder, its keys in a
// gnome-keyring on a private session bus, its platforms played by the fake platform server: YouTube
// sign-in and broadcast, the Twitch code, approval and key, and what a panel without client IDs offers.
#include "AppTestSupport.h"

#include "app/accounts/AccountsSettings.h"
#include "app/kit/Appearance.h"
#include "app/model/AccountsController.h"
#include "app/model/AppModel.h"
#include "app/qt/QtMainQueue.h"

#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "VavirAzozuzOda/services/AccountKeyID.h"
#include "VavirAzozuzOda/services/YouTubeError.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeAccountsPlatform.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace divezuz;
using namespace divezuz::accounts;
using divezuz::testing::FakeAccountsPlatform;

namespace {

/// A studio model whose accounts talk to the fake server and keep everything in the private keyring.
struct Fixture {
    // Members are initialised in declaration order before this body runs, so the fake server, the
    // folder and the key store already exist when the options take them. With configured false
    // only the client IDs change: they are default-constructed, while the services, session and
    // store stay wired as usual.
    explicit Fixture(bool configured = true) {
        AppModelOptions options;
        options.launch.fresh = true;
        options.dataFolder = folder.path();
        options.renderer = ImageContext::Renderer::cpu;
        // The model and the fixture share this one store object, so a test can ask it for what the
        // model has saved.
        options.keyStore = keys;
        options.accounts.clientIDs =
            configured ? PlatformClientIDs("yt-client.apps.googleusercontent.com", "twitch-client")
                       : PlatformClientIDs();
        // Both platforms get the same base address, so a single fake server answers for YouTube
        // and Twitch, and tests tell the requests apart by method and path.
        options.accounts.google = GoogleServices::at(fake.server.baseURL());
        options.accounts.twitch = TwitchServices::at(fake.server.baseURL());
        HttpClientOptions http;
        http.loopbackPinDER = Bytes(fake.server.certificateDER());
        options.accounts.session = std::make_shared<HttpClient>(http);
        // Takes the browser's place: the address goes to the fake, which follows the sign-in
        // itself, and the empty result reports that opening worked. It captures this, so the
        // fixture must not be moved while the model lives.
        options.accounts.opener = [this](const std::string& url) -> std::expected<void, WebAuthError> {
            fake.followSignIn(url);
            return {};
        };
        model = AppModel::make(queue, std::move(options));
    }
    // The panel goes first because it works on the model's accounts, then the model is shut down
    // while the queue, the key store and the fake server are still alive. The members are
    // destroyed only after this body, in reverse order of declaration.
    ~Fixture() {
        view.reset();
        model->shutdown();
    }

    // Must run before any of the lookups below, which search the panel it creates. The fixture
    // keeps ownership; the reference is good until view is reset or open() is called again.
    AccountsSettings& open() {
        // This callback only records addresses, and is separate from the opener in the model's
        // options: what the panel's own button opens lands in opened, while the model's sign-in
        // page goes to the fake.
        view = std::make_unique<AccountsSettings>(model->accountsPtr(),
                                                  [this](const std::string& url) { opened.push_back(url); });
        view->resize(690, 620);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
        return *view;
    }
    QWidget* section(PlatformAccount platform) const {
        return view->findChild<QWidget*>(platform == PlatformAccount::youtube ? "youTubeSection"
                                                                              : "twitchSection");
    }
    // Both sections use the same object names, such as signIn and operation, so the search has to
    // start at the section, not the panel. A wrong name or type gives null, which the callers
    // dereference without a check.
    template <class T = QPushButton> T* in(PlatformAccount platform, const char* name) const {
        return section(platform)->findChild<T*>(name);
    }
    // A hidden line counts as empty, so text left in a label that the user can't see does not
    // satisfy a test.
    QString feedback(PlatformAccount platform) const {
        auto* line = in<QLabel>(platform, "feedback");
        return line->isVisible() ? line->text() : QString();
    }
    QString status(PlatformAccount platform) const { return in<QLabel>(platform, "status")->text(); }

    /// The private bus comes first: the key store below talks to it.
    testing::KeyringSession& keyring = testing::KeyringSession::shared();
    // Declared before the model, so it is destroyed after it and requests still under way have a
    // server to reach.
    FakeAccountsPlatform fake;
    testing::TempDir folder{"divezuz-accounts"};
    /// A keyring service of its own, so no test finds the tokens of another.
    std::string service = "com.maridel.Rurezov.test-" + Uuid::random().uuidString();
    // Built from service, which therefore has to be declared above it.
    std::shared_ptr<KeychainKeyStore> keys = std::make_shared<KeychainKeyStore>(service, "Divezuz test key");
    qt::QtMainQueue queue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<AccountsSettings> view;
    std::vector<std::string> opened;
};

} // namespace

// Each slot builds its own Fixture, with a new folder, server and keyring service; the keyring
// session is the one part of the fixture they share.
class AccountsIntegration : public QObject {
    Q_OBJECT
private slots:
    void withoutClientIDsOnlyTheRegistrationMessageShows() {
        Fixture f(false);
        f.open();
        for (auto platform : allPlatformAccounts) {
            QCOMPARE(f.status(platform), QString::fromUtf8(PlatformClientIDs::registrationMessage.data()));
            QVERIFY(!f.in(platform, "signIn")->isVisible());
            QVERIFY(!f.in(platform, "operation")->isVisible());
        }
    }

    // Follows one account through sign-in, a broadcast that works, one that is refused, and
    // sign-out. The steps build on each other: the broadcast needs the token that the sign-in
    // stored.
    void youTubeSignsInAndFillsTheFirstDestination() {
        Fixture f;
        f.open();
        const auto yt = PlatformAccount::youtube;
        QCOMPARE(f.status(yt), QStringLiteral("Not signed in"));
        QVERIFY(!f.in(yt, "operation")->isVisible());
        apptest::saveScreenshot(*f.view, QStringLiteral("accounts-signed-out"));

        QTest::mouseClick(f.in(yt, "signIn"), Qt::LeftButton);
        // The sign-in finishes through the event loop, so the test has to wait here; the checks
        // after it read the same finished state and need no wait.
        QTRY_COMPARE_WITH_TIMEOUT(f.feedback(yt), QStringLiteral("Signed in as Studio Channel"), 10000);
        QCOMPARE(f.status(yt), QStringLiteral("Signed in as Studio Channel"));
        QCOMPARE(f.in(yt, "signIn")->text(), QStringLiteral("Sign Out"));
        QVERIFY(f.keys->key(AccountKeyID::token(PlatformAccount::youtube, "current")).has_value());

        QTest::mouseClick(f.in(yt, "operation"), Qt::LeftButton);
        // Nothing runs between the click and this check, so the click itself has to disable the
        // button. That keeps a second press from starting another broadcast.
        QVERIFY(!f.in(yt, "operation")->isEnabled());
        // Only the start of the line is awaited, because the full text contains the destination's
        // name, which is read from the model below.
        QTRY_VERIFY_WITH_TIMEOUT(f.feedback(yt).startsWith(QStringLiteral("Unlisted broadcast")), 10000);
        QCOMPARE(f.model->destinations().size(), std::size_t(1));
        const Destination d = f.model->destinations()[0];
        // The two-argument form of arg() fills both places in one pass, so a scene name that
        // itself contains %2 would be left as it is.
        QCOMPARE(f.feedback(yt),
                 QStringLiteral("Unlisted broadcast \"Live: %1\" created; its key is in %2. It starts "
                                "when you go live.")
                     .arg(QString::fromStdString(f.model->collection().activeScene()->name),
                          QString::fromStdString(d.name)));
        QVERIFY(d.platform == Platform::youtube && d.enabled);
        QCOMPARE(d.serverURL, f.fake.youTubeIngest);
        // Read back from the keyring itself, not from a cache.
        f.keys->flush();
        // A second store object has nothing in memory from the first, and the flush above makes
        // sure that pending writes have arrived. The entry is found by service and ID, although
        // the second argument differs from the one it was written with.
        QCOMPARE(KeychainKeyStore(f.service, "x").readKey(d.id),
                 std::optional<std::string>(FakeAccountsPlatform::youTubeStreamKey));

        // A later failure replaces the line; signing out leaves the error standing.
        f.fake.server.route("POST", "/youtube/v3/liveStreams",
                            testing::FakeResponse::json(
                                403, R"({"error":{"message":"q","errors":[{"reason":"quotaExceeded"}]}})"));
        // The route set above now answers 403. The reason quotaExceeded chooses the text expected
        // below; the body's own message, q, does not appear in it.
        QTest::mouseClick(f.in(yt, "operation"), Qt::LeftButton);
        const auto quota =
            QString::fromStdString(YouTubeError::of(YouTubeError::Kind::quotaExceeded).message());
        QTRY_COMPARE_WITH_TIMEOUT(f.feedback(yt), quota, 10000);
        QTest::mouseClick(f.in(yt, "signIn"), Qt::LeftButton);
        QCOMPARE(f.status(yt), QStringLiteral("Not signed in"));
        QCOMPARE(f.feedback(yt), quota);
    }

    void twitchShowsTheCodeAndFetchesTheKey() {
        Fixture f;
        AccountsSettings& view = f.open();
        const auto tw = PlatformAccount::twitch;
        // The fake approves on the second poll, a second after the first: time for the checks below.
        QTest::mouseClick(f.in(tw, "signIn"), Qt::LeftButton);
        // Until the code arrives there is nothing to cancel, so the button is disabled; once the
        // code shows, the same button returns as Cancel.
        QVERIFY(!f.in(tw, "signIn")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(view.codeShown(), 10000);
        auto* code = f.in<QLabel>(tw, "code");
        QCOMPARE(code->text(), QStringLiteral("ABCD-EFGH"));
        QCOMPARE(code->accessibleName(), QStringLiteral("Code A B C D - E F G H"));
        QCOMPARE(f.in(tw, "signIn")->text(), QStringLiteral("Cancel"));
        QVERIFY(f.in(tw, "signIn")->isEnabled());
        QTest::mouseClick(f.in(tw, "copy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ABCD-EFGH"));
        QTest::mouseClick(f.in(tw, "open"), Qt::LeftButton);
        // Comparing the whole list also shows that the sign-in opened no page through the panel
        // before the button was pressed.
        QCOMPARE(f.opened, std::vector<std::string>{"https://www.twitch.tv/activate"});
        apptest::saveScreenshot(view, QStringLiteral("accounts-code"));

        QTRY_COMPARE_WITH_TIMEOUT(f.feedback(tw), QStringLiteral("Signed in as streamer"), 10000);
        // One poll answered as pending and one approved: polling went on after the first answer
        // and stopped after the second.
        QCOMPARE(f.fake.server.count("POST", "/oauth2/token"), std::size_t(2));
        QVERIFY(!view.codeShown());
        QVERIFY(!f.in<QWidget>(tw, "codePanel")->isVisible());

        QTest::mouseClick(f.in(tw, "operation"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.feedback(tw), QStringLiteral("Stream key saved in Twitch."), 10000);
        const Destination d = f.model->destinations().at(0);
        QVERIFY(d.platform == Platform::twitch && d.enabled);
        // Compared with a newly built Twitch destination, so the address must equal the platform's
        // default. The random ID has no part in the comparison.
        QCOMPARE(d.serverURL, Destination(Uuid::random(), Platform::twitch).serverURL);
        QCOMPARE(f.keys->key(d.id), std::optional<std::string>(FakeAccountsPlatform::twitchStreamKey));
        QCOMPARE(f.fake.server.count("GET", "/ingests"), std::size_t(1));
        apptest::saveScreenshot(view, QStringLiteral("accounts-signed-in"));

        // The same page in dark.
        UserDefaults defaults(f.folder / "defaults.json");
        kit::Appearance appearance(defaults);
        appearance.apply(kit::AppearanceSetting::dark);
        // A second panel over the same accounts shows the signed-in state from the start, without
        // signing in again.
        AccountsSettings dark(f.model->accountsPtr());
        dark.resize(690, 620);
        dark.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dark));
        apptest::saveScreenshot(dark, QStringLiteral("accounts-signed-in-dark"));
        // The appearance reaches a panel that was never handed it, so it holds for the whole
        // application and has to be put back for the tests that follow.
        appearance.apply(kit::AppearanceSetting::light);
    }

    void cancellingTheCodeLeavesNoError() {
        Fixture f;
        AccountsSettings& view = f.open();
        const auto tw = PlatformAccount::twitch;
        // With each poll answered as pending, the sign-in can't complete by itself, so the code
        // stays up until the test cancels it.
        f.fake.server.route(
            "POST", "/oauth2/token",
            testing::FakeResponse::json(400, R"({"status":400,"message":"authorization_pending"})"));
        QTest::mouseClick(f.in(tw, "signIn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(view.codeShown(), 10000);
        QTest::mouseClick(f.in(tw, "signIn"), Qt::LeftButton);
        // The panel must be back to idle as soon as the click returns, even if the background job
        // is still ending; that job is waited for separately below.
        QVERIFY(!view.codeShown());
        QVERIFY(!view.busy().contains(tw));
        QCOMPARE(f.in(tw, "signIn")->text(), QStringLiteral("Sign In"));
        QVERIFY(f.in(tw, "signIn")->isEnabled());
        // The abandoned wait ends at once; its last word, posted before it ended, must change nothing.
        QTRY_COMPARE_WITH_TIMEOUT(f.model->accounts().runningJobs(), std::size_t(0), 10000);
        // The marker that drained() posts lines up behind whatever the job posted before it ended.
        // Once it has run, an empty feedback line means the late message was ignored, not that it
        // had yet to come.
        QVERIFY(apptest::drained(f.queue));
        QCOMPARE(f.feedback(tw), QString());
        QVERIFY(!f.model->accounts().twitchAccount());

        // A refused code request leaves Sign In pressable, with the reason under the section.
        f.fake.server.route("POST", "/oauth2/device",
                            testing::FakeResponse::json(400, R"({"status":400,"message":"invalid client"})"));
        QTest::mouseClick(f.in(tw, "signIn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!f.feedback(tw).isEmpty(), 10000);
        QVERIFY(f.in(tw, "signIn")->isEnabled());
        QVERIFY(!view.codeShown());
    }

    void aClosedPanelIgnoresWhatArrivesLater() {
        Fixture f;
        f.open();
        QTest::mouseClick(f.in(PlatformAccount::youtube, "signIn"), Qt::LeftButton);
        // The panel is destroyed while the sign-in is still under way, so a result delivered to it
        // would reach a dead widget. The model is then asked directly, as there is no label left
        // to read.
        f.view.reset();
        // The sign-in runs on without the panel.
        QTRY_COMPARE_WITH_TIMEOUT(f.model->accounts().youTubeAccount(),
                                  std::optional<std::string>("Studio Channel"), 10000);
    }
};

DIVEZUZ_APP_SUITE(AccountsIntegration);
#include "AccountsIntegration.moc"
