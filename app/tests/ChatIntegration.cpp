// The chat window on a real X server: live to a private nginx-rtmp with both platforms signed in (the
// fake platform server playing YouTube's chat and Twitch's EventSub), the merged list, the statuses and
// what a stop leaves; then the panel alone on a feed the test fills, for how it follows new messages.
#include "AppTestSupport.h"

#include "app/chat/ChatListModel.h"
#include "app/chat/ChatPanelView.h"
#include "app/chat/ChatWindow.h"
#include "app/kit/Appearance.h"
#include "app/model/AppModel.h"
#ifndef Q_MOC_RUN
#include "app/model/AccountsController.h"
#endif
#include "app/qt/QtMainQueue.h"

#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "VavirAzozuzOda/services/AccountKeyID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "tests/support/FakeAccountsPlatform.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"

#include <QListView>
#include <QScrollBar>
#include <QTest>

using namespace divezuz;
using namespace divezuz::chat;
using divezuz::testing::FakeAccountsPlatform;
using divezuz::testing::FakeResponse;

namespace {

// Expires an hour from now, so its age alone gives no reason to refresh it during the test. The
// account ID is optional because the two sign-ins below differ: the YouTube one is stored without
// an ID, the Twitch one with "1234".
OAuthToken signedIn(std::string name, std::optional<std::string> accountID) {
    OAuthToken token;
    token.accessToken = "stored-access";
    token.refreshToken = "stored-refresh";
    token.expiresAt = Date::now().addingTimeInterval(3600);
    token.accountID = std::move(accountID);
    token.accountName = std::move(name);
    return token;
}

// Reads the rows top to bottom through the display role, so one comparison checks order and
// wording together: "Theo  first" is the name, two spaces, then the text.
QStringList rows(const ChatListModel& model) {
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row)
        lines << model.index(row).data(Qt::DisplayRole).toString();
    return lines;
}

// The caller picks `at` to decide where the message falls in the merged list; the second test
// relies on this to put one message between two batches.
ChatMessage said(std::string id, double at, std::string text = "hello") {
    return ChatMessage{std::move(id), ChatPlatform::twitch,  "Viewer", std::move(text),
                       Date{at},      std::string("#1E90FF")};
}

} // namespace

class ChatIntegration : public QObject {
    Q_OBJECT
private slots:
    // Runs the whole path in the order the app needs: stored sign-ins, a broadcast, the window,
    // the start, the Twitch handshake, messages, the stop. Nearly all answers come asynchronously,
    // so the checks wait with the event loop running instead of looking once.
    void liveWithBothPlatformsMergesTheirChat() {
        testing::KeyringSession::shared();
        FakeAccountsPlatform fake;
        testing::NginxRtmp nginx(testing::NginxRtmp::Options{false, "live", false});
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        fake.youTubeIngest = nginx.serverURL(false);
        // The first poll brings Yara's message and the next an empty page, so YouTube adds one row
        // to the three expected later.
        fake.server.routeSequence(
            "GET", "/youtube/v3/liveChat/messages",
            {FakeResponse::json(200, FakeAccountsPlatform::youTubeChatPage("y1", "Yara", "hi from YouTube",
                                                                           "2026-01-01T10:00:02Z")),
             FakeResponse::json(200, R"({"items":[],"pollingIntervalMillis":300})")});

        testing::TempDir folder("divezuz-chat");
        std::filesystem::create_directories(folder / "data");
        Settings small;
        // Written before the model is made on this folder, so that the stream is encoded at 320 by
        // 180 and stays cheap.
        small.encoding.landscape = CanvasOutputSettings{320, 180, 30, 600};
        testing::writeFile(folder / "data" / "settings.json", *encodeSettingsFile(small));
        // The random suffix gives each run its own entries in the keyring, so it neither reads nor
        // overwrites what another run left there.
        auto keys = std::make_shared<KeychainKeyStore>(
            "com.maridel.Rurezov.test-" + Uuid::random().uuidString(), "Divezuz test key");
        // Both sign-ins are in the store before the model exists; the wait for the two accounts
        // further down depends on the model finding them by itself.
        keys->setKey(signedIn("Studio Channel", std::nullopt).encoded(),
                     AccountKeyID::token(PlatformAccount::youtube, "current"));
        keys->setKey(signedIn("streamer", "1234").encoded(),
                     AccountKeyID::token(PlatformAccount::twitch, "current"));

        // Declared before the model, which is given a reference to it, so the queue is destroyed
        // after the model.
        qt::QtMainQueue queue;
        AppModelOptions options;
        options.launch.fresh = true;
        options.dataFolder = folder / "data";
        options.renderer = ImageContext::Renderer::cpu;
        options.keyStore = keys;
        options.accounts.clientIDs =
            PlatformClientIDs("yt-client.apps.googleusercontent.com", "twitch-client");
        options.accounts.google = GoogleServices::at(fake.server.baseURL());
        options.accounts.twitch = TwitchServices::at(fake.server.baseURL());
        HttpClientOptions http;
        // The services above point at the fake server, so the client is given that server's own
        // certificate to accept.
        http.loopbackPinDER = Bytes(fake.server.certificateDER());
        options.accounts.session = std::make_shared<HttpClient>(http);
        auto model = AppModel::make(queue, std::move(options));
        AccountsController& accounts = model->accounts();
        QTRY_VERIFY_WITH_TIMEOUT(accounts.youTubeAccount() && accounts.twitchAccount(), 10000);

        // The broadcast's key and chat come from the fake; its ingest is the private nginx.
        std::optional<AccountsResult<std::string>> made;
        accounts.actions().youTubeCreateBroadcast(
            [&](AccountsResult<std::string> r) { made = std::move(r); });
        // The outer optional says that an answer has come, the result inside it whether the
        // broadcast was made; the next line checks the second.
        QTRY_VERIFY_WITH_TIMEOUT(made.has_value(), 10000);
        QVERIFY2(*made, made->error().message.c_str());

        auto window = std::make_unique<ChatWindow>(*model);
        window->resize(360, 560);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ChatPanelView& panel = window->panel();
        // Before the start there is neither a list nor a status, so what appears later comes from
        // the stream.
        QVERIFY(!panel.showsList());
        QVERIFY(panel.statusTexts().isEmpty());

        QVERIFY(model->startStreaming());
        // The reader is made on the main queue once the token has been read: keep the loop running.
        QTRY_COMPARE_WITH_TIMEOUT(fake.server.webSocketCount(), std::size_t(1), 10000);
        auto peer = fake.server.nextWebSocket();
        QVERIFY(peer);
        // EventSub gives the session ID in its welcome, and a subscription has to name that
        // session, so the POST counted below can only follow this message.
        peer->send(FakeAccountsPlatform::welcome("S1"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.statusTexts(), (QStringList{"Live", "connected"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(fake.server.count("POST", "/helix/eventsub/subscriptions"), std::size_t(1),
                                  10000);
        // Tess's message is sent first but dated 10:00:03, Theo's second but dated 10:00:01, and
        // Yara's 10:00:02 comes from the poll. The expected rows therefore show sorting by time,
        // not by arrival. The tags in Tess's text have to come through as plain characters.
        peer->send(
            FakeAccountsPlatform::twitchChat("t3", "Tess", "<b>x</b>", "2026-01-01T10:00:03Z", "#1E90FF"));
        peer->send(FakeAccountsPlatform::twitchChat("t1", "Theo", "first", "2026-01-01T10:00:01Z"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.listModel().rowCount(), 3, 10000);
        QCOMPARE(rows(panel.listModel()),
                 (QStringList{"Theo  first", "Yara  hi from YouTube", "Tess  <b>x</b>"}));
        QVERIFY(panel.showsList());
        QVERIFY(model->isLive());
        // Gives the window time to paint before the picture is taken.
        QTest::qWait(300);
        apptest::saveScreenshot(*window, QStringLiteral("chat"));
        {
            UserDefaults defaults(folder / "defaults.json");
            kit::Appearance appearance(defaults);
            appearance.apply(kit::AppearanceSetting::dark);
            window->update();
            QTest::qWait(100);
            apptest::saveScreenshot(*window, QStringLiteral("chat-dark"));
            // Set back to light before the block ends, while the defaults it was built on still
            // exist, so the rest of the test is not drawn dark.
            appearance.apply(kit::AppearanceSetting::light);
        }

        // Stopping clears the statuses and ends the EventSub link; the messages stay until the next start.
        model->stopStreaming();
        // Checked without waiting: the statuses have to be gone by the time stopStreaming returns,
        // not at some later turn of the loop.
        QCOMPARE(panel.statusTexts(), QStringList());
        QVERIFY(peer->waitClosed());
        // The YouTube reader's last word is posted before it ends: none may bring a status back.
        QTRY_COMPARE_WITH_TIMEOUT(model->accounts().runningJobs(), std::size_t(0), 10000);
        // With the jobs over, something they posted may still sit in the queue. It is run first,
        // or the second look at the statuses could pass too early.
        QVERIFY(apptest::drained(queue));
        QCOMPARE(panel.statusTexts(), QStringList());
        QCOMPARE(panel.listModel().rowCount(), 3);
        // The window was built on the model, so it goes before the model shuts down.
        window.reset();
        model->shutdown();
    }

    // Feeds the hub directly, with no network or model. Scrolls are compared with the count taken
    // after the first fill, so how many the opening needed does not matter.
    void thePanelFollowsTheNewestMessageOncePerChange() {
        qt::QtMainQueue queue;
        auto hub = std::make_shared<ChatHub>(500);
        auto feed = ChatFeed::make(hub, queue);
        feed->setStatus(ChatPlatform::twitch, "connected");
        ChatPanelView panel(feed, true);
        panel.resize(360, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.statusTexts(), QStringList{"connected"});
        QVERIFY(!panel.showsList());

        std::vector<ChatMessage> first;
        // Times 100 to 129; the next batch takes 200 to 209, which leaves a gap for the older
        // message.
        for (int i = 0; i < 30; ++i)
            first.push_back(said("m" + std::to_string(i), 100 + i));
        hub->ingest(first);
        QTRY_COMPARE(panel.listModel().rowCount(), 30);
        QVERIFY(panel.showsList());
        QScrollBar* bar = panel.listView().verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        const int scrolls = panel.followScrolls();

        std::vector<ChatMessage> ten;
        for (int i = 0; i < 10; ++i)
            ten.push_back(said("n" + std::to_string(i), 200 + i));
        // Ten messages in one call have to cost a single scroll, not one for each row.
        hub->ingest(ten);
        QTRY_COMPARE(panel.listModel().rowCount(), 40);
        QCOMPARE(panel.followScrolls(), scrolls + 1);
        QTRY_COMPARE(bar->value(), bar->maximum());

        // An older message lands above the newest: no scroll. The list takes its rows and follows
        // in one frame, so the count is final once the row is there.
        hub->ingest({said("old", 150)});
        QTRY_COMPARE(panel.listModel().rowCount(), 41);
        QCOMPARE(panel.followScrolls(), scrolls + 1);

        // A long message wraps under itself.
        const QRect one = panel.listView().visualRect(panel.listModel().index(0));
        // 400 letters without a space cannot break between words, so the row only grows if the
        // text is also broken inside a word. At time 300 it is the newest of 42, hence index 41
        // below.
        hub->ingest({said("long", 300, std::string(400, 'w') + " end")});
        QTRY_COMPARE(panel.listModel().rowCount(), 42);
        const QRect tall = panel.listView().visualRect(panel.listModel().index(41));
        QVERIFY2(tall.height() > 2 * one.height(), qPrintable(QString::number(tall.height())));

        hub->clear();
        // Emptying the hub also has to take the list off the panel, as before the first message.
        QTRY_VERIFY(!panel.showsList());
        QCOMPARE(panel.listModel().rowCount(), 0);
    }
};

DIVEZUZ_APP_SUITE(ChatIntegration);
#include "ChatIntegration.moc"
