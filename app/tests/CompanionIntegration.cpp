// The companion views with the real model in a fresh folder, on the test's X server: the picker over a
// scripted discovery (searching, the promo card after 4 s, phones found, the selection following the
// list, a discovery error, adding, closing), the status line under a phone's layer against the test peer
// that plays the phone on loopback, the QR code read back from the screen by zbarimg, and the promo
// card's hide button surviving a restart.
#include "AppTestSupport.h"

#include "app/companion/QRCodeView.h"
#include "app/companion/ZadudaPickerSheet.h"
#include "app/companion/ZadudaPromoCard.h"
#include "app/companion/ZadudaStatusText.h"
#include "app/companion/ZadudaStoreURL.h"
#include "app/kit/Appearance.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/qt/QtMainQueue.h"
#include "app/sidebar/LayerTreeModel.h"
#include "app/sidebar/SidebarView.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include "VavirAzozuzOda/companion/ZadudaBrowser.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "platform/discovery/BrowseBackend.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace divezuz;
using namespace divezuz::companion;
using namespace std::chrono_literals;

namespace {

/// Discovery the test scripts: it fires the browser's events itself.
class ScriptedBrowse final : public BrowseBackend {
public:
    // Keeps the callbacks and reports nothing by itself, so a phone appears only when the test
    // calls add. The two search strings are ignored.
    void start(const std::string&, const std::string&, Events e) override {
        std::lock_guard lock(mutex_);
        ++starts;
        events_ = std::move(e);
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        ++stops;
        // Once stopped there is nobody to tell: with the callbacks emptied, a later add, remove or
        // fail does nothing.
        events_ = {};
    }
    void add(const std::string& name) {
        fire([&](Events& e) { e.added({name, 1, 0}); });
    }
    void remove(const std::string& name) {
        // Carries the same name and numbers as add does, so both events describe the same entry.
        fire([&](Events& e) { e.removed({name, 1, 0}); });
    }
    void fail(const std::string& why) {
        fire([&](Events& e) { e.failed(why); });
    }
    // Atomic because the test reads the counts without taking the mutex.
    std::atomic<int> starts = 0, stops = 0;

private:
    // Copies the callbacks under the lock and calls them after releasing it. A callback that led
    // back into start or stop would otherwise deadlock, since the mutex is not recursive. An empty
    // added callback means not started, or already stopped, and the event is dropped.
    template <typename F> void fire(F f) {
        Events e;
        {
            std::lock_guard lock(mutex_);
            e = events_;
        }
        if (e.added) f(e);
    }
    std::mutex mutex_;
    Events events_;
};

/// Companion sources dial 127.0.0.1 at the port their device name is given here.
class LoopbackPhones final : public SourceFactory {
public:
    // Filled before the factory goes to the model, which holds it as const; lookups take no lock.
    std::map<std::string, std::uint16_t> ports;
    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& d) const override {
        // Other kinds of source and phones without a port get no source. Checking contains first
        // also keeps ports.at below from throwing.
        if (d.kind != SourceKind::zaduda || !ports.contains(d.deviceID.value_or(""))) return nullptr;
        return std::make_shared<ZadudaSource>(
            d.id, ZadudaSource::Target::hostPort("127.0.0.1", ports.at(*d.deviceID)), "rurezov-macos", "1.0");
    }
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor&) const override { return nullptr; }
};

// An application model with its Qt wrapper over a given data folder. Member order matters: the
// queue is declared first, so it exists before the model is made on it and is destroyed after the
// model.
struct FreshModel {
    explicit FreshModel(std::filesystem::path folder, std::shared_ptr<const SourceFactory> factory = {}) {
        std::filesystem::create_directories(folder);
        AppModelOptions options;
        // Settings already saved in the folder are still expected to load with this flag:
        // promoHiddenForGood opens one folder twice and looks for the first run's change in the
        // second.
        options.launch.fresh = true;
        options.dataFolder = std::move(folder);
        // Drawing on the CPU keeps the tests from needing a graphics device.
        options.renderer = ImageContext::Renderer::cpu;
        options.captureFactory = std::move(factory);
        model = AppModel::make(queue, std::move(options));
        qtModel = std::make_unique<qt::QtAppModel>(model);
    }
    ~FreshModel() {
        // The wrapper was built on the model, so it goes first, while the model is still running;
        // only then is the model shut down.
        qtModel.reset();
        model->shutdown();
    }
    qt::QtMainQueue queue;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<qt::QtAppModel> qtModel;
};

// Returns the row texts in display order, so comparing the result checks the sorting as well as
// the names.
QStringList listed(QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

/// A listener whose queue is full: a new connection stays unanswered, so the phone stays "Connecting…".
class UnansweredPort {
public:
    UnansweredPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port stays 0 and bind lets the system pick a free one.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener_, 0);
        // Reads the address back to learn which port the system picked.
        socklen_t length = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
        // With a backlog of 0, Linux still queues one finished connection. This socket takes that
        // place and nothing ever calls accept, so a later connection attempt gets no answer
        // instead of a refusal. Both sockets must stay open for as long as the port has to behave
        // this way.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    ~UnansweredPort() {
        ::close(filler_);
        ::close(listener_);
    }
    std::uint16_t port = 0;

private:
    int listener_ = -1;
    int filler_ = -1;
};

} // namespace

class CompanionIntegration : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test slot. A failed check returns from its slot at once,
    // possibly while the look is still dark, so the light look is set again here.
    void init() { drawAs(false); }

    void pickerOverDiscovery() {
        testing::TempDir root;
        // Declared after the folder, so the model is shut down before the folder is removed.
        FreshModel fresh(root / "data");
        AppModel& m = *fresh.model;
        auto backend = std::make_shared<ScriptedBrowse>();
        // Every browser gets the same backend, so the start and stop counts add up over the
        // sheets: 1 after the first, 2 after the second.
        auto makeBrowser = [backend] { return std::make_shared<ZadudaBrowser>(backend); };
        // Starts out false, so the check after the sheet opens proves that browsing set it.
        QVERIFY(!m.settings().zadudaBrowsedOnce);

        auto* sheet = new ZadudaPickerSheet(*fresh.qtModel, makeBrowser);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The sheet deletes itself on closing, which is why it is made with new. This pointer
        // turns null at that moment and shows that the sheet is gone.
        QPointer<ZadudaPickerSheet> alive(sheet);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // Polled, which keeps the event loop running until the sheet has started its browser.
        QTRY_COMPARE(backend->starts.load(), 1);
        QVERIFY(m.settings().zadudaBrowsedOnce);

        // Nothing yet: the spinner's line, no list, nothing to add, no card.
        QVERIFY(sheet->phase() == PickerPhase::searching);
        QVERIFY(sheet->searchingLabel()->isVisible());
        QCOMPARE(sheet->searchingLabel()->text(), QStringLiteral("Looking for iPhones…"));
        QVERIFY(!sheet->deviceList()->isVisible());
        QVERIFY(!sheet->addButton()->isEnabled());
        QVERIFY(!sheet->promoCard());
        apptest::saveScreenshot(*sheet, QStringLiteral("companion-picker-searching"));
        // After four seconds the promo card joins, without "I have it" and without the hide button.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->promoCard(), 6000);
        QVERIFY(sheet->phase() == PickerPhase::searchedAWhile);
        QVERIFY(sheet->promoCard()->getButton() && !sheet->promoCard()->haveItButton());
        QVERIFY(!sheet->promoCard()->hideButton());
        QTest::qWait(500); // the card has faded in
        apptest::saveScreenshot(*sheet, QStringLiteral("companion-picker-promo"));

        // A discovery problem takes the line's place while no phone is listed.
        backend->fail("Daemon not running");
        // The backend's own words are set into the middle of the sentence, followed by the advice
        // about the daemon.
        QTRY_COMPARE(
            sheet->searchingLabel()->text(),
            QStringLiteral("Can't search the network: Daemon not running. Check that the Avahi daemon is "
                           "running."));

        // Phones: the first found is selected, the selection stays while listed and moves when it goes.
        backend->add("Studio iPhone");
        // The first check after each scripted event is polled because the sheet may take the event
        // in later, through the event loop. The checks after it look once, as the same update is
        // expected to have settled them.
        QTRY_VERIFY(sheet->phase() == PickerPhase::found);
        QVERIFY(sheet->deviceList()->isVisible() && !sheet->searchingLabel()->isVisible() &&
                !sheet->promoCard());
        QCOMPARE(sheet->selection(), std::optional<std::string>("Studio iPhone"));
        QVERIFY(sheet->addButton()->isEnabled());
        backend->add("Anna’s iPhone");
        // The rows are in name order, not in order of arrival: the phone added second comes first.
        // Studio iPhone moves from row 0 to row 1 and must stay selected, so the selection has to
        // follow the name and not the row.
        QTRY_COMPARE(listed(sheet->deviceList()), (QStringList{"Anna’s iPhone", "Studio iPhone"}));
        QCOMPARE(sheet->selection(), std::optional<std::string>("Studio iPhone"));
        // The click goes to the viewport because a list receives its mouse events there, and
        // visualItemRect is given in the viewport's coordinates.
        QTest::mouseClick(sheet->deviceList()->viewport(), Qt::LeftButton, {},
                          sheet->deviceList()->visualItemRect(sheet->deviceList()->item(0)).center());
        QCOMPARE(sheet->selection(), std::optional<std::string>("Anna’s iPhone"));
        backend->add("Zoe’s iPhone");
        QTRY_COMPARE(sheet->deviceList()->count(), 3);
        QCOMPARE(sheet->selection(), std::optional<std::string>("Anna’s iPhone"));
        apptest::saveScreenshot(*sheet, QStringLiteral("companion-picker"));
        backend->remove("Anna’s iPhone");
        QTRY_COMPARE(sheet->deviceList()->count(), 2);
        // Removing the selected first row of Anna’s, Studio, Zoe’s leaves Studio, Zoe’s, and the
        // selection passes to the phone that is now first.
        QCOMPARE(sheet->selection(), std::optional<std::string>("Studio iPhone"));
        QCOMPARE(sheet->deviceList()->selectedItems().front()->text(), QStringLiteral("Studio iPhone"));
        // The last phone gone: back to searching, with the card at once.
        backend->remove("Studio iPhone");
        // Two phones were still listed, so the list is empty only after both removals have been
        // handled.
        backend->remove("Zoe’s iPhone");
        QTRY_VERIFY(sheet->phase() == PickerPhase::searchedAWhile);
        QVERIFY(sheet->promoCard() && !sheet->addButton()->isEnabled());
        // Puts one phone back, so that Return has something to add.
        backend->add("Studio iPhone");
        QTRY_VERIFY(sheet->addButton()->isEnabled());

        // Return adds the phone: fitted on the landscape canvas, filling the vertical one; the sheet
        // closes and stops looking.
        QTest::keyClick(sheet, Qt::Key_Return);
        // Deletion on close goes through the event loop, so it is waited for. From here the sheet
        // pointer must not be used until it is assigned again below.
        QTRY_VERIFY(!alive);
        QTRY_COMPARE(backend->stops.load(), 1);
        const SceneCollection& collection = m.collection();
        // The new source is expected at the end of the collection.
        const SourceDescriptor& added = collection.sources.back();
        QVERIFY(added.kind == SourceKind::zaduda);
        QCOMPARE(apptest::q(added.name), QStringLiteral("Studio iPhone"));
        QCOMPARE(added.deviceID, std::optional<std::string>("Studio iPhone"));
        // Adding also selects the new layer, so the selection leads to it.
        const auto layer = m.item(m.selectedItemID());
        QVERIFY(layer && layer->sourceID == added.id);
        QVERIFY(layer->layout(CanvasID::landscape) == ItemLayout::fitted());
        QVERIFY(layer->layout(CanvasID::vertical) == ItemLayout::full());

        // Cancel adds nothing and stops looking too.
        const std::size_t sources = m.collection().sources.size();
        sheet = new ZadudaPickerSheet(*fresh.qtModel, makeBrowser);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        alive = sheet;
        sheet->show();
        QTRY_COMPARE(backend->starts.load(), 2);
        // Cancelling only once a phone is selected and Add is enabled shows that the unchanged
        // source count comes from the cancel and not from an empty list.
        backend->add("Studio iPhone");
        QTRY_VERIFY(sheet->addButton()->isEnabled());
        sheet->reject();
        QTRY_VERIFY(!alive);
        QTRY_COMPARE(backend->stops.load(), 2);
        QCOMPARE(m.collection().sources.size(), sources);

        // Sample phones (drawn dark): the first selected, nothing searched, the setting left alone.
        m.updateSettings([](Settings& s) { s.zadudaBrowsedOnce = false; });
        drawAs(true);
        {
            // Given its devices up front, this sheet must not touch the backend. It lives on the
            // stack and so does not get the delete-on-close attribute.
            ZadudaPickerSheet demo(*fresh.qtModel, makeBrowser,
                                   std::vector<Device>{{"Anna’s iPhone"}, {"B"}});
            demo.show();
            QVERIFY(QTest::qWaitForWindowExposed(&demo));
            QCOMPARE(demo.selection(), std::optional<std::string>("Anna’s iPhone"));
            QVERIFY(!demo.isBrowsing());
            // Still the two starts from the sheets before.
            QCOMPARE(backend->starts.load(), 2);
            // The flag was put back to false just above; a sheet that browsed would have set it
            // again, as the first one did.
            QVERIFY(!m.settings().zadudaBrowsedOnce);
            apptest::saveScreenshot(demo, QStringLiteral("companion-picker-dark"));
        }
        drawAs(false);
    }

    void statusLineAgainstThePeer() {
        testing::TempDir root;
        makeClip(root);
        const std::string clip = (root / "small.h264").string();
        // The phone: greets, sends a few pictures, then goes away; later connections are closed at once.
        testing::writeFile(root / "script", "hello info:wifi clip:" + clip +
                                                ":avc:landscapeLeft:30 sleep:2500 "
                                                "close\nclose\n");
        testing::Process peer({DIVEZUZ_ZADUDA_PEER, "--port-file", (root / "port").string(), "--log",
                               (root / "peer.log").string(), "--script", (root / "script").string()});
        std::uint16_t port = 0;
        // Waits at most 500 × 10 ms = 5 s for the peer to write its port. While the file is
        // missing or empty the port stays 0 and the loop goes on.
        for (int i = 0; i < 500 && port == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream(root / "port") >> port;
        }
        QVERIFY(port != 0);
        // Declared before the model, so the port stays unanswered until the model has been shut
        // down.
        UnansweredPort unanswered;
        auto phones = std::make_shared<LoopbackPhones>();
        // The device name decides which end a source reaches: the scripted peer or the port that
        // stays silent.
        phones->ports = {{"Studio iPhone", port}, {"Desk iPhone", unanswered.port}};
        FreshModel fresh(root / "data", phones);
        AppModel& m = *fresh.model;

        sidebar::SidebarHooks hooks;
        // An empty device list keeps the machine's real cameras and microphones out of the view.
        hooks.devices = [](SourceKind) { return std::vector<CaptureDeviceInfo>{}; };
        // The sidebar asks for a phone's status through this hook, by source ID. It holds the
        // model by reference, so the view is declared after the model and is destroyed before it.
        hooks.phoneStatus = [&m](const Uuid& source) -> std::optional<sidebar::PhoneStatus> {
            ZadudaStatus status = zadudaStatus(m, source);
            return sidebar::PhoneStatus{status.text, status.warn};
        };
        sidebar::SidebarView view(*fresh.qtModel, std::move(hooks), sidebar::SidebarView::Part::sources);
        view.resize(300, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // No source made yet for a layer: "Not connected", a warning.
        QCOMPARE(apptest::q(zadudaStatus(m, Uuid::random()).text), QStringLiteral("Not connected"));
        const SourceDescriptor desk = zadudaSourceDescriptor("Desk iPhone");
        const SourceDescriptor studio = zadudaSourceDescriptor("Studio iPhone");
        // The two layouts are for the landscape and the vertical canvas, in that order. What comes
        // back is the new layer's ID, which finds the row below.
        const Uuid deskLayer = *m.addSource(desk, ItemLayout::fitted(), ItemLayout::full());
        const Uuid studioLayer = *m.addSource(studio, ItemLayout::fitted(), ItemLayout::full());
        // Finds the row by layer ID on every call, because adding another layer can shift the
        // indexes.
        auto rowLook = [&view](const Uuid& layer) {
            return view.layerRows()->look(view.layerRows()->indexOf(layer));
        };
        // A missing row or a row without a status counts as not yet, so the polling goes on. The
        // patterns are anchored and must match the whole text; the one for reconnecting leaves the
        // try number open, as several tries may have passed before a poll sees the row.
        auto shows = [&](const Uuid& layer, const QString& pattern, bool warn) {
            const sidebar::SourceRowLook* look = rowLook(layer);
            return look && look->status &&
                   QRegularExpression(pattern).match(apptest::q(*look->status)).hasMatch() &&
                   look->statusWarn == warn;
        };
        // The row follows on its own, within a second of each change.
        QTRY_VERIFY_WITH_TIMEOUT(shows(deskLayer, QStringLiteral("^Connecting…$"), true), 4000);
        // 320×180 is the size of the clip from makeClip, and wifi comes from the script's hello
        // step. The script sleeps for 2500 and then closes, so a poll has to catch this state
        // before the connection ends.
        QTRY_VERIFY_WITH_TIMEOUT(shows(studioLayer, QStringLiteral("^320×180 AVC · wifi$"), false), 8000);
        apptest::saveScreenshot(view, QStringLiteral("companion-status-line"));
        // Every later connection is closed at once: the tick lands on one of the waits.
        QTRY_VERIFY_WITH_TIMEOUT(
            shows(studioLayer, QStringLiteral("^Reconnecting in 1 s \\(try \\d+\\)$"), true), 8000);
        apptest::saveScreenshot(view, QStringLiteral("companion-status-line-reconnecting"));
    }

    void qrCodeReadsBack() {
        const auto& url = zadudaStoreURL();
        // The address is optional: a bundle without one fails here with a message, before it is
        // dereferenced below.
        QVERIFY2(url && url->starts_with("https://"), "resources/bundle.json names the store page");
        testing::TempDir dir;
        QRCodeView code(apptest::q(*url), 76);
        code.show();
        QVERIFY(QTest::qWaitForWindowExposed(&code));
        // The code's 76 pixels plus 6 on each side make 88. The loop below covers pixels 6 to 81,
        // which is exactly the inner square.
        QCOMPARE(code.size(), QSize(88, 88));
        const QImage drawn = apptest::saveScreenshot(code, QStringLiteral("companion-qr"));
        // Every pixel pure black or white: no smoothing between modules.
        for (int y = 6; y < 82; ++y)
            for (int x = 6; x < 82; ++x) {
                const QRgb p = drawn.pixel(x, y);
                // On failure the message gives the offending colour in hexadecimal.
                QVERIFY2(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255), qPrintable(QString::number(p, 16)));
            }
        // zbar reads what was drawn (made larger the way the screen would, pixel by pixel).
        drawn.scaled(drawn.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(QString::fromStdString((dir / "qr.png").string()));
        // The raw option prints the decoded text without the symbol type in front, so it can be
        // compared with the address directly.
        const auto read = testing::run({"zbarimg", "--quiet", "--raw", (dir / "qr.png").string()});
        // zbarimg exits with a non-zero code when it finds no symbol in the picture.
        QCOMPARE(read.exitCode, 0);
        // The decoded text is the last line; zbar may complain about the missing system bus before it.
        QCOMPARE(QString::fromStdString(read.output).trimmed().split(QLatin1Char('\n')).last(),
                 apptest::q(*url));

        // An address that makes no code: a white tile of the same size.
        QRCodeView blank(QString(), 76);
        blank.show();
        QVERIFY(QTest::qWaitForWindowExposed(&blank));
        const QImage white = blank.grab().toImage();
        QCOMPARE(white.size(), QSize(88, 88));
        QCOMPARE(white.pixel(44, 44), qRgb(255, 255, 255));
        // The first pixel is the middle of the tile; this one lies just inside the inner square,
        // near the corner where a code would be drawn.
        QCOMPARE(white.pixel(8, 8), qRgb(255, 255, 255));
    }

    void promoHiddenForGood() {
        testing::TempDir root;
        {
            // The inner block ends this model before the second one opens the same folder.
            FreshModel fresh(root / "data");
            AppModel& m = *fresh.model;
            int findPhone = 0;
            // Dark comes first and is only drawn. The light pass does the clicking, so the card is
            // hidden only after both pictures have been taken.
            for (bool dark : {true, false}) {
                drawAs(dark);
                // Made with true as its last argument, the card is expected to show all three
                // buttons, unlike the one inside the picker. The callback counts presses of the
                // button for people who already have the app.
                ZadudaPromoCard card(
                    *fresh.qtModel, [&] { ++findPhone; }, true);
                // The width is fixed at 520 and the height is the card's own preferred one.
                card.resize(520, card.sizeHint().height());
                card.show();
                QVERIFY(QTest::qWaitForWindowExposed(&card));
                QVERIFY(card.getButton() && card.haveItButton() && card.hideButton());
                QCOMPARE(card.hideButton()->accessibleName(), QStringLiteral("Hide this suggestion"));
                apptest::saveScreenshot(card, dark ? QStringLiteral("companion-promo-dark")
                                                   : QStringLiteral("companion-promo-light"));
                if (dark) continue;
                QUrl opened;
                // Replaces the opening of the address, so the click records it and starts no web
                // browser.
                card.openURL = [&](const QUrl& url) { opened = url; };
                card.getButton()->click();
                QCOMPARE(opened.toString(), apptest::q(*zadudaStoreURL()));
                card.haveItButton()->click();
                QCOMPARE(findPhone, 1);
                // The other two buttons must leave the card's setting alone; only the hide button,
                // pressed next, may change it.
                QVERIFY(!m.settings().zadudaPromoHidden);
                QTest::mouseClick(card.hideButton(), Qt::LeftButton);
                // The setting changes in memory during the click, so this check needs no wait,
                // unlike the file below.
                QVERIFY(m.settings().zadudaPromoHidden);
            }
            const auto settingsFile = m.persistence().settingsFile();
            const QRegularExpression saved(QStringLiteral("\"zadudaPromoHidden\"\\s*:\\s*true"));
            // The file may be written later than the change, so it is read again until the flag
            // appears. The pattern accepts any spacing around the colon.
            QTRY_VERIFY(saved.match(QString::fromStdString(testing::readFile(settingsFile))).hasMatch());
        }
        // A second model over the same folder stands for the restart: it can know of the flag only
        // from what the first one saved.
        FreshModel again(root / "data");
        QVERIFY(again.model->settings().zadudaPromoHidden);
    }

private:
    // Makes a test picture of 60 frames at 30 a second, so 2 s of video, as a bare H.264 stream.
    // There is a key frame at least every 15 frames, or half a second, and no B-frames, so
    // pictures are decoded in the order they are shown.
    static void makeClip(const testing::TempDir& dir) {
        const auto made = testing::run({"ffmpeg",
                                        "-v",
                                        "error",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "testsrc2=size=320x180:rate=30",
                                        "-frames:v",
                                        "60",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "ultrafast",
                                        "-bf",
                                        "0",
                                        "-g",
                                        "15",
                                        "-f",
                                        "h264",
                                        (dir / "small.h264").string()});
        // A missing libx264 encoder shows up here as a non-zero exit code.
        QCOMPARE(made.exitCode, 0);
    }

    /// The whole application light or dark (palette, style sheet and tokens), as the studio draws it.
    void drawAs(bool dark) {
        appearance_.apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
    }
    // These three are built in this order, each from the one before, and destroyed in reverse. The
    // look has a folder of its own, so switching it does not touch the data folders of the models
    // under test.
    testing::TempDir lookFolder_;
    UserDefaults lookDefaults_{lookFolder_ / "defaults.json"};
    kit::Appearance appearance_{lookDefaults_};
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// below, after the class.
DIVEZUZ_APP_SUITE(CompanionIntegration);
#include "CompanionIntegration.moc"
