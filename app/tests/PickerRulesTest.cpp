// What the pickers decide without a window: the screen picker's kinds, answers, handler fallback and
// alert texts; the device picker's selection, phone search and phone part; the application list
// (order, our own streams, one row per program, the scripted demo row); the browser sheet's address
// rule (a typed file:// address taken as its file, or refused with the reason), names and sizes.
#include "AppTestSupport.h"

#include "app/pickers/AppAudioRules.h"
#include "app/pickers/BrowserSheetRules.h"
#include "app/pickers/DevicePickerRules.h"
#include "app/pickers/ScreenPickerController.h"
#include "app/pickers/ScreenPickerRules.h"

#include "VavirAzozuzOda/model/BrowserSettings.h"
#include "tests/support/TempDir.h"

#include <QTest>

#include <thread>

using namespace divezuz;
using namespace divezuz::pickers;

namespace {

using Kind = ScreenCaptureTarget::Kind;

// Fills just the five fields the rules below are tried on; whatever else a node has keeps its
// default, which is why the icon name of one row is set separately later. The media class defaults
// to a playing stream, so a row that passes its own is one that is not playing sound.
PipeWireNode stream(std::uint32_t id, std::string binary, std::string appName, std::uint32_t client,
                    std::string mediaClass = "Stream/Output/Audio") {
    PipeWireNode n;
    n.id = id;
    n.mediaClass = std::move(mediaClass);
    n.binary = std::move(binary);
    n.appName = std::move(appName);
    n.clientId = client;
    return n;
}

// Keeps the order of the entries, so one comparison checks sorting, merging and naming together.
QStringList names(const std::vector<AppAudioEntry>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out << QString::fromStdString(e.name);
    return out;
}

} // namespace

// Most slots call plain rule functions and compare the results at once. The first two drive a
// ScreenPickerController, whose answers arrive later through the event loop, so they wait with
// QTRY before reading what a handler stored. The second also sets handlers on the shared instance
// and takes them off again, which matters because a controller without handlers of its own falls
// back to them.
class PickerRulesTest : public QObject {
    Q_OBJECT
private slots:
    // Works through the controller's own record: deliveries() gains one text per answer, and the
    // handlers fill two local lists. Comparing the record with the lists shows both that an answer
    // was handled and which handler had it.
    void screenAnswersReachTheirHandlers() {
        struct Case {
            ScreenCaptureTarget target;
            SourceKind kind;
            const char* delivery;
        };
        const Case cases[] = {
            {ScreenCaptureTarget::forWindow(7), SourceKind::window, "picked:window"},
            {ScreenCaptureTarget::application("painter"), SourceKind::application, "picked:application"},
            {ScreenCaptureTarget::display("right"), SourceKind::screen, "picked:screen"},
            {ScreenCaptureTarget::display(), SourceKind::screen, "picked:screen"},
        };
        ScreenPickerController controller;
        std::vector<std::pair<ScreenCaptureTarget, SourceKind>> added;
        std::vector<std::string> errors;
        // Both handlers write to locals by reference, so each answer is waited for before the
        // method goes on to its end.
        controller.setOnPicked([&](const ScreenCaptureTarget& t, SourceKind k) { added.emplace_back(t, k); });
        controller.setOnError([&](const std::string& e) { errors.push_back(e); });
        std::vector<std::string> expected;
        for (const Case& c : cases) {
            // Answers may come from any thread; they are handled later, on this one.
            std::thread([&] { controller.picked(c.target); }).join();
            // The expected list grows by one per case, so waiting for equal sizes means waiting
            // for exactly this answer: 1 after the first case, 4 after the last. Only then does
            // added.back() exist and belong to this case.
            expected.emplace_back(c.delivery);
            QTRY_COMPARE(controller.deliveries().size(), expected.size());
            QCOMPARE(added.back().first, c.target);
            QVERIFY(added.back().second == c.kind);
        }
        // After the four picks these make six records. Cancelling reaches neither handler, so
        // added stays at four, and the error handler receives the reason as given, without the
        // sentence that screenPickerFailed puts around it.
        controller.cancelled();
        controller.failedToStart("no X11 display is in use");
        expected.insert(expected.end(), {"cancelled", "failed"});
        QTRY_COMPARE(controller.deliveries(), expected);
        QCOMPARE(added.size(), std::size(cases));
        QCOMPARE(errors, std::vector<std::string>{"no X11 display is in use"});
    }

    // The first controller has no handlers, so its pick and its failure must each raise a counter
    // through the shared instance, while the two deliveries are still recorded on the controller
    // that received them.
    void handlersFallBackToTheSharedInstance() {
        ScreenPickerController own;
        ScreenPickerController& shared = ScreenPickerController::shared();
        int sharedPicks = 0, sharedErrors = 0;
        shared.setOnPicked([&](const ScreenCaptureTarget&, SourceKind) { ++sharedPicks; });
        shared.setOnError([&](const std::string&) { ++sharedErrors; });
        own.picked(ScreenCaptureTarget::forWindow(1));
        own.failedToStart("gone");
        QTRY_COMPARE(own.deliveries().size(), std::size_t(2));
        QCOMPARE(sharedPicks, 1);
        QCOMPARE(sharedErrors, 1);

        // With no handler anywhere, only the record changes.
        shared.setOnPicked({});
        // The handlers hold references to the two local counters, and the shared instance lives on
        // after this method, so both are taken off here and not just the one under test.
        shared.setOnError({});
        // The shared record may already hold entries, so the check counts from its present size:
        // two more are expected, while both counters stay at 1.
        const auto before = shared.deliveries().size();
        shared.picked(ScreenCaptureTarget::display());
        shared.failedToStart("gone");
        QTRY_COMPARE(shared.deliveries().size(), before + 2);
        QCOMPARE(sharedPicks, 1);
        QCOMPARE(sharedErrors, 1);
        QVERIFY(!shared.repickSource());
    }

    // The platform name decides: xcb gives no reason, and a longer name such as wayland-egl still
    // counts as Wayland. The alert then puts its own opening before a reason and closes it with a
    // single period.
    void screenPickerTexts() {
        QVERIFY(!pickerUnavailable("xcb"));
        QCOMPARE(pickerUnavailable("offscreen").value_or(""), std::string("no X11 display is in use"));
        QCOMPARE(pickerUnavailable("wayland-egl").value_or(""), std::string("this is a Wayland session"));
        const std::string alert = "The screen picker couldn't open: no X11 display is in use. Display and "
                                  "window capture needs an X11 session.";
        // The advice comes from the constant here but is written out in the alert above, so
        // rewording x11CaptureAdvice means changing that text too.
        const std::string reason = "no X11 display is in use. " + std::string(x11CaptureAdvice);
        QCOMPARE(screenPickerFailed(reason), alert);
        // An error that ends its own sentence does not make two periods.
        QCOMPARE(screenPickerFailed(reason + "."), alert);
    }

    void devicePickerChoices() {
        const std::vector<CaptureDeviceInfo> cameras{{"usb-a", "Desk Cam", "uvcvideo"},
                                                     {"usb-b", "Room Cam", "uvcvideo"},
                                                     {"usb-c", "Wide Cam", "uvcvideo"}};
        QCOMPARE(devicePickerTitle(SourceKind::camera), std::string_view("Choose a camera"));
        QCOMPARE(devicePickerTitle(SourceKind::microphone), std::string_view("Choose an audio input"));
        // The first in list order is the initial choice, with no sorting by name; an empty list
        // has none.
        QCOMPARE(firstDeviceID(cameras).value_or(""), std::string("usb-a"));
        QVERIFY(!firstDeviceID({}));
        QCOMPARE(chosenDevice(cameras, firstDeviceID(cameras)), std::optional(cameras[0]));
        // Looked up by ID and returned as the whole record, so a caller gets the name along with
        // the ID.
        QCOMPARE(chosenDevice(cameras, std::string("usb-c")), std::optional(cameras[2]));
        // A device unplugged since the list was taken, and no selection at all, add nothing.
        QVERIFY(!chosenDevice(cameras, std::string("usb-gone")));
        QVERIFY(!chosenDevice(cameras, std::nullopt));
    }

    void phoneSearchAndPhonePart() {
        struct Case {
            SourceKind kind;
            bool openedBefore, scripted, searches;
        };
        // A search needs all three: a camera picker, opened before, in a run that is not scripted.
        // Only the first row meets them; each later row breaks at least one.
        const Case cases[] = {
            {SourceKind::camera, true, false, true},      {SourceKind::camera, false, false, false},
            {SourceKind::camera, true, true, false},      {SourceKind::camera, false, true, false},
            {SourceKind::microphone, true, false, false},
        };
        for (const Case& c : cases)
            QCOMPARE(searchesForPhones(c.kind, c.openedBefore, c.scripted), c.searches);

        // The first flag wins: with it set, a camera picker shows the phones even if the second is
        // set too. The second flag matters only without it, where it turns the promo card into
        // nothing. A microphone picker shows no phone part, even with the first flag set.
        QCOMPARE(phonePart(SourceKind::camera, false, false), PhonePart::promoCard);
        QCOMPARE(phonePart(SourceKind::camera, false, true), PhonePart::nothing);
        QCOMPARE(phonePart(SourceKind::camera, true, true), PhonePart::phones);
        QCOMPARE(phonePart(SourceKind::microphone, true, false), PhonePart::nothing);

        // The one string serves as both the source's name and its device ID. The two layouts
        // differ: fitted in landscape, full in vertical, where a browser source is fitted in both.
        sidebar::NewSource phone = phoneSource("Studio iPhone");
        QVERIFY(phone.descriptor.kind == SourceKind::zaduda);
        QCOMPARE(phone.descriptor.name, std::string("Studio iPhone"));
        QCOMPARE(phone.descriptor.deviceID.value_or(""), std::string("Studio iPhone"));
        QCOMPARE(phone.landscape, ItemLayout::fitted());
        QCOMPARE(phone.vertical, std::optional(ItemLayout::full()));
    }

    // Eleven streams go in and five rows come out. Streams 1, 2, 3, 9 and 10 make the rows, 4
    // merges into 2, and 5, 6, 7, 8 and 11 are dropped for the reasons noted beside them.
    void applicationList() {
        const int ours = 4242;
        std::vector<PipeWireClient> clients(5);
        // Clients get IDs 100 to 104 and process IDs 1000 to 1004. Then 103 is given our process
        // ID, and 104 the binary and name that stream 9 lacks. Stream 6 sits on client 102, which
        // is not our process, so only its binary gives it away.
        for (std::uint32_t i = 0; i < clients.size(); ++i) {
            clients[i].id = 100 + i;
            clients[i].pid = 1000 + int(i);
        }
        clients[3].pid = ours;
        clients[3].binary = "divezuz";
        clients[4].binary = "speaker-test";
        clients[4].appName = "Speaker Test";
        std::vector<PipeWireNode> nodes{
            stream(1, "zeta-player", "zeta", 100),
            stream(2, "beta", "Beta", 101),
            stream(3, "alpha-radio", "alpha", 102),
            // A second stream of one program is one row.
            stream(4, "beta", "Beta (2)", 101),
            // Our own streams, and their binary wherever it plays.
            stream(5, "divezuz", "Divezuz", 103),
            stream(6, "divezuz", "Divezuz", 102),
            // Not playing sound: a microphone and a recorder.
            stream(7, "arecord", "arecord", 102, "Stream/Input/Audio"),
            stream(8, "mic", "Mic", 102, "Audio/Source"),
            // Names from the client, then the binary.
            stream(9, "", "", 104),
            stream(10, "toneapp", "", 102),
            // No binary anywhere: nothing to bind a capture to.
            stream(11, "", "Mystery", 101),
        };
        // This is stream 11, the one without a binary: having a name and an icon is still not
        // enough for a row.
        nodes[10].iconName = "audio-x-generic";
        auto entries = appAudioEntries(nodes, clients, ours, false);
        // Sorting ignores case; by plain character codes "Beta" and "Speaker Test" would come
        // before "alpha". The merged row keeps the name of its first stream, "Beta", not "Beta
        // (2)".
        QCOMPARE(names(entries), (QStringList{"alpha", "Beta", "Speaker Test", "toneapp", "zeta"}));
        // The binary is what a choice is bound to, and it can differ from the name shown: the row
        // "zeta" stands for "zeta-player". Row 2 has its binary from the client.
        QCOMPARE(entries[1].binary, std::string("beta"));
        QCOMPARE(entries[2].binary, std::string("speaker-test"));
        QCOMPARE(entries[4].binary, std::string("zeta-player"));

        // Only a scripted or fresh run with nothing playing shows the demo row.
        QVERIFY(appAudioEntries({}, {}, ours, false).empty());
        const auto demo = appAudioEntries({}, {}, ours, true);
        QCOMPARE(demo.size(), std::size_t(1));
        QCOMPARE(demo[0].name, std::string("Music"));
        QCOMPARE(demo[0].binary, std::string("com.example.music"));
        // With the same flag but real streams, the demo row stays out: still five rows.
        QCOMPARE(appAudioEntries(nodes, clients, ours, true).size(), entries.size());

        // The selection is a binary, not a shown name. A program that has quit since, or no
        // selection, gives nothing.
        QCOMPARE(chosenApp(entries, std::string("beta")).value_or(AppAudioEntry{}).name, std::string("Beta"));
        QVERIFY(!chosenApp(entries, std::string("quit-meanwhile")));
        QVERIFY(!chosenApp(entries, std::nullopt));
    }

    void browserAddress() {
        struct Case {
            const char* typed;
            std::optional<std::string> host;
        };
        // A host comes back only for http and https with something after the slashes. The scheme
        // is matched in any case while the host keeps its own; the port goes, and so do the
        // brackets of an IPv6 address. A leading space is not trimmed but makes the address no
        // match.
        const Case cases[] = {
            {"https://", std::nullopt},
            {"http://127.0.0.1:8080/box.html?x=1", "127.0.0.1"},
            {"HTTPS://Example.com/alerts", "Example.com"},
            {"https://[::1]:8443/", "::1"},
            {"example.com", std::nullopt},
            {" https://example.com", std::nullopt},
            {"file:///tmp/page.html", std::nullopt},
            {"divezuz-audio://bridge/frame", std::nullopt},
            {"javascript:alert(1)", std::nullopt},
            {"", std::nullopt},
        };
        for (const Case& c : cases)
            QVERIFY2(webPageHost(c.typed) == c.host, c.typed);

        BrowserSheetState state;
        QVERIFY(!canAddBrowserSource(state));
        state.file = FileRef("/tmp/overlay.html");
        QVERIFY(canAddBrowserSource(state));
    }

    void typedFileAddresses() {
        testing::TempDir dir;
        // The space in the name is deliberate input: it has to arrive both as %20 and as a plain
        // space. The file must exist before the table is run, since a missing one is refused.
        testing::writeFile(dir / "chat box.html", "<p>hi</p>");
        const std::string page = (dir / "chat box.html").string();
        const std::string escaped = "file://" + dir.path().string() + "/chat%20box.html";
        struct Case {
            std::string typed;
            std::optional<std::string> file;
            std::string problem; ///< a part of the reason shown; empty when none is
        };
        const Case cases[] = {
            {escaped, page, {}},
            {"FILE://localhost" + page, page, {}},
            {"file:" + page, page, {}},
            {"file://", std::nullopt, {}},
            {"file:///", std::nullopt, {}},
            {"file://" + dir.path().string() + "/gone.html", std::nullopt, "There is no file at "},
            {"file://" + dir.path().string(), std::nullopt, "is a folder"},
            {"file://otherhost" + page, std::nullopt, "Only files on this computer"},
            {"ftp://example.com/page.html", std::nullopt, "Local File…"},
            {"divezuz-audio://bridge/frame", std::nullopt, "Only web addresses"},
            {"https://", std::nullopt, {}},
            {"example.com", std::nullopt, {}},
            {"https://example.com/a", std::nullopt, {}},
        };
        for (const Case& c : cases) {
            const TypedAddress typed = readTypedAddress(c.typed);
            const auto file = typed.localFile ? std::optional(typed.localFile->string()) : std::nullopt;
            QVERIFY2(file == c.file, c.typed.c_str());
            // An empty expectation demands that no reason is shown at all; otherwise a part is
            // looked for, as the full text can contain the temporary path.
            QVERIFY2(c.problem.empty() ? typed.problem.empty()
                                       : typed.problem.find(c.problem) != std::string::npos,
                     (c.typed + " → " + typed.problem).c_str());
            BrowserSheetState state;
            state.url = c.typed;
            QCOMPARE(canAddBrowserSource(state), c.file.has_value() || typed.host.has_value());
        }

        // Added as the file it names: named after it, the typed address kept beside it.
        BrowserSheetState byAddress;
        byAddress.url = escaped;
        const sidebar::NewSource local = browserSource(byAddress);
        QCOMPARE(local.descriptor.name, std::string("chat box.html"));
        QCOMPARE(local.descriptor.browser->localFile.value_or(FileRef()).path, page);
        QCOMPARE(local.descriptor.browser->url, escaped);
    }

    void browserSources() {
        BrowserSheetState byURL;
        // The name is the host alone: port 8443 and the path are left out of it but stay in the
        // URL.
        byURL.url = "https://example.com:8443/widgets/alerts";
        sidebar::NewSource web = browserSource(byURL);
        QVERIFY(web.descriptor.kind == SourceKind::browser);
        QCOMPARE(web.descriptor.name, std::string("example.com"));
        QCOMPARE(web.landscape, ItemLayout::fitted());
        QCOMPARE(web.vertical, std::optional(ItemLayout::fitted()));
        QVERIFY(web.descriptor.browser);
        const BrowserSettings& settings = *web.descriptor.browser;
        QCOMPARE(settings.url, byURL.url);
        QCOMPARE(settings.width, std::int64_t(1280));
        QCOMPARE(settings.height, std::int64_t(720));
        QCOMPARE(settings.fps, std::int64_t(30));
        QVERIFY(settings.pageAudio);
        QCOMPARE(settings.css, std::string(BrowserSettings::defaultCSS));
        QVERIFY(!settings.localFile);

        // A file names the source, extension and all, and the typed address is kept beside it.
        BrowserSheetState byFile;
        byFile.file = FileRef("/home/me/overlays/chat box.html");
        byFile.pageAudio = false;
        byFile.fps = 60;
        sidebar::NewSource local = browserSource(byFile);
        QCOMPARE(local.descriptor.name, std::string("chat box.html"));
        QCOMPARE(local.descriptor.browser->url, std::string("https://"));
        QCOMPARE(local.descriptor.browser->localFile, byFile.file);
        QVERIFY(!local.descriptor.browser->pageAudio);
        QCOMPARE(local.descriptor.browser->fps, std::int64_t(60));

        // With neither a host nor a file the name falls back to "Browser", though
        // canAddBrowserSource refuses such a state.
        BrowserSheetState nothing;
        QCOMPARE(browserSource(nothing).descriptor.name, std::string("Browser"));
        // The fraction is cut, not rounded: 1280.9 becomes 1280, not 1281.
        QCOMPARE(wholePixels(1280.9), std::int64_t(1280));
        QCOMPARE(wholePixels(64), std::int64_t(64));
    }
};

DIVEZUZ_APP_SUITE(PickerRulesTest);
#include "PickerRulesTest.moc"
