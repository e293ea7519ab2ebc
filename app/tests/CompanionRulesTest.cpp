// What the companion views decide without a window: the status line's text and colour for every state,
// the picker's phases and where its selection goes, the discovery problem, the source a phone becomes,
// and QR codes that cannot be made.
#include "AppTestSupport.h"

#include "app/companion/QRCodeMatrix.h"
#include "app/companion/ZadudaPickerRules.h"
#include "app/companion/ZadudaStatusText.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::companion;

namespace {

using State = ZadudaSource::State;

ZadudaSource::Stats stats(State state, int decoded = 0) {
    ZadudaSource::Stats s;
    s.state = state;
    s.framesDecoded = decoded;
    s.width = 1920;
    s.height = 1080;
    s.codec = "avc";
    s.connection = "wifi";
    return s;
}

std::vector<Device> phones(std::initializer_list<const char*> names) {
    std::vector<Device> out;
    for (const char* name : names)
        out.push_back({name});
    return out;
}

} // namespace

class CompanionRulesTest : public QObject {
    Q_OBJECT
private slots:
    void statusLine() {
        auto hevcWired = stats({State::Kind::connected}, 30);
        hevcWired.width = 3840;
        hevcWired.height = 2160;
        hevcWired.codec = "hevc";
        hevcWired.connection = "wired";
        auto noLink = stats({State::Kind::connected}, 1);
        noLink.connection.reset();
        auto noCodec = stats({State::Kind::connected}, 1);
        noCodec.codec.reset();
        struct Case {
            std::optional<ZadudaSource::Stats> stats;
            const char* text;
            bool warn;
        };
        const Case cases[] = {
            {std::nullopt, "Not connected", true},
            {stats({State::Kind::idle}), "Not connected", true},
            {stats({State::Kind::connecting}), "Connecting…", true},
            {stats(State::waiting(4, 3.0)), "Reconnecting in 3 s (try 4)", true},
            {stats(State::waiting(2, 1.5)), "Reconnecting in 2 s (try 2)", true},
            {stats({State::Kind::connected}, 0), "Connected, waiting for video…", false},
            {stats({State::Kind::connected}, 1), "1920×1080 AVC · wifi", false},
            {hevcWired, "3840×2160 HEVC · wired", false},
            {noLink, "1920×1080 AVC", false},
            {noCodec, "1920×1080  · wifi", false},
            // Counters keep their last values after a stop; the line does not.
            {stats({State::Kind::stopped}, 900), "Not connected", true},
        };
        for (const Case& c : cases) {
            QCOMPARE(apptest::q(zadudaStatusText(c.stats)), QString::fromUtf8(c.text));
            QCOMPARE(zadudaStatusWarns(c.stats), c.warn);
        }
    }

    void pickerPhasesAndSelection() {
        QVERIFY(pickerPhase({}, false) == PickerPhase::searching);
        QVERIFY(pickerPhase({}, true) == PickerPhase::searchedAWhile);
        QVERIFY(pickerPhase(phones({"A"}), false) == PickerPhase::found);
        QVERIFY(pickerPhase(phones({"A"}), true) == PickerPhase::found);

        using Sel = std::optional<std::string>;
        QCOMPARE(followSelection(phones({"A", "B"}), std::nullopt), Sel("A")); // first phone found
        QCOMPARE(followSelection(phones({"A", "B"}), Sel("B")), Sel("B"));     // kept while listed
        QCOMPARE(followSelection(phones({"A"}), Sel("B")), Sel("A"));          // moves when it goes
        QCOMPARE(followSelection({}, Sel("A")), Sel());

        QCOMPARE(
            apptest::q(discoveryProblem("Daemon not running")),
            QStringLiteral("Can't search the network: Daemon not running. Check that the Avahi daemon is "
                           "running."));
        QCOMPARE(apptest::q(pickerInfo),
                 QStringLiteral("An iPhone streams to one app at a time. If a Zaduda desktop app is "
                                "using it, Divezuz takes over."));

        const SourceDescriptor source = zadudaSourceDescriptor("Anna’s iPhone");
        QVERIFY(source.kind == SourceKind::zaduda);
        QCOMPARE(apptest::q(source.name), QStringLiteral("Anna’s iPhone"));
        QCOMPARE(source.deviceID, std::optional<std::string>("Anna’s iPhone"));
        QVERIFY(!source.colorHex && !source.path && !source.text && !source.avSync);
        QVERIFY(zadudaSourceDescriptor("x").id != zadudaSourceDescriptor("x").id);
    }

    void qrCodes() {
        const auto code = QRCodeMatrix::encode("https://apps.apple.com/app/zaduda/id1234567890");
        QVERIFY(code);
        // A finder pattern in the top-left corner, ten pixels a module.
        QVERIFY(code->isDark(0, 0) && code->isDark(6, 0) && !code->isDark(1, 1) && code->isDark(2, 2));
        const auto pixels = code->pixels(10);
        QCOMPARE(pixels.size(), std::size_t(code->side * 10 * code->side * 10));
        QCOMPARE(int(pixels[0]), 0);
        QCOMPARE(int(pixels[static_cast<std::size_t>(11 * code->side * 10 + 11)]), 255);
        // Nothing to encode, or more than the largest code holds.
        QVERIFY(!QRCodeMatrix::encode(""));
        QVERIFY(!QRCodeMatrix::encode(std::string(8000, 'x')));
    }
};

DIVEZUZ_APP_SUITE(CompanionRulesTest);
#include "CompanionRulesTest.moc"
