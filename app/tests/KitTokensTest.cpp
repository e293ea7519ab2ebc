// The design tokens as the generated header carries them, the direction choice, the appearance rule and
// the kit's plain view logic.
#include "AppTestSupport.h"

#include "app/kit/AddDestinationGrid.h"
#include "app/kit/Appearance.h"
#include "app/kit/Direction.h"
#include "app/kit/LiveViews.h"
#include "app/kit/StatePill.h"
#include "app/kit/Theme.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

#include <QTest>

using namespace divezuz;
using namespace divezuz::kit;

class KitTokensTest : public QObject {
    Q_OBJECT
private slots:
    void directionChoice_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QString() << false << "departures";
        QTest::newRow("marquee") << "marquee" << true << "marquee";
        QTest::newRow("feed") << "feed" << true << "feed";
        QTest::newRow("display name") << "Marquee" << true << "departures";
        QTest::newRow("capitals") << "FEED" << true << "departures";
        QTest::newRow("leading blank") << " feed" << true << "departures";
        QTest::newRow("layout name") << "rail" << true << "departures";
    }

    void directionChoice() {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        QFETCH(QString, expected);
        testing::TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        if (present) {
            QVERIFY(defaults.setString("RurezovDirection", stored.toStdString()).has_value());
        }
        QCOMPARE(QString::fromLatin1(toString(Direction::chosenIn(defaults).id).data()), expected);
    }

    void directionIDsAreExact() {
        QVERIFY(!directionIDFromString("rail"));
        QVERIFY(!directionIDFromString("board"));
        QVERIFY(directionIDFromString("marquee") == std::optional(DirectionID::marquee));
    }

    void tokensMatchTheTables() {
        const Direction& marquee = Direction::marquee();
        QVERIFY(marquee.name == std::string_view("Marquee"));
        QVERIFY(marquee.layout == DirectionLayout::marquee);
        QVERIFY(marquee.type.statusUppercase);
        QVERIFY(marquee.type.statusWidth == FontWidth::condensed);
        QVERIFY(marquee.type.statusWeight == StatusWeight::heavy);
        QCOMPARE(marquee.space.button, 44.0);
        QCOMPARE(marquee.radius.s, 3.0);
        QVERIFY(Direction::feed().layout == DirectionLayout::rail);
        QCOMPARE(Direction::feed().radius.l, 20.0);
        QCOMPARE(Direction::feed().type.display, 30.0);
        QCOMPARE(Direction::departures().light.accent, 0x7A5600u);
        QCOMPARE(Direction::departures().dark.liveFill, 0xD32A20u);
        QCOMPARE(Direction::marquee().dark.accentFill, 0xF2A007u);
        QCOMPARE(Direction::feed().dark.shadowOpacity, 0.40);
        // In every light palette live equals its fill; in every dark one live is the lighter.
        for (DirectionID id : allDirectionIDs) {
            const Direction& d = Direction::byID(id);
            QCOMPARE(d.light.live, d.light.liveFill);
            QVERIFY(colorFromToken(d.dark.live).lightness() > colorFromToken(d.dark.liveFill).lightness());
        }
    }

    void colourResolution() {
        const Direction& d = Direction::departures();
        QCOMPARE(Theme::color(ThemeColor::accent, d, true), QColor(255, 210, 63));
        QCOMPARE(Theme::color(ThemeColor::accent, d, false), QColor(0x7A, 0x56, 0x00));
        QCOMPARE(colorFromToken(0xAAFFD23F), colorFromToken(0xFFD23F));
        QCOMPARE(Theme::color(ThemeColor::border, d, true), Theme::color(ThemeColor::hairline, d, true));
        QColor edgeDark = Theme::color(ThemeColor::edge, d, true);
        QCOMPARE(edgeDark.rgb() & 0xFFFFFF, 0xFFFFFFu);
        QCOMPARE(qRound(edgeDark.alphaF() * 100), 8);
        QColor edgeLight = Theme::color(ThemeColor::edge, d, false);
        QCOMPARE(edgeLight.rgb() & 0xFFFFFF, 0u);
        QCOMPARE(qRound(edgeLight.alphaF() * 100), 10);
        QCOMPARE(qRound(Theme::color(ThemeColor::shadow, d, true).alphaF() * 100), 35);
    }

    void appearanceRule_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("desktop"); // -1 none, 0 light, 1 dark
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark stored") << "dark" << 0 << true;
        QTest::newRow("light stored, dark desktop") << "light" << 1 << false;
        QTest::newRow("system, dark desktop") << "system" << 1 << true;
        QTest::newRow("system, no portal") << "system" << -1 << false;
        QTest::newRow("unknown, dark desktop") << "sepia" << 1 << true;
        QTest::newRow("missing, light desktop") << "" << 0 << false;
    }

    void appearanceRule() {
        QFETCH(QString, stored);
        QFETCH(int, desktop);
        QFETCH(bool, dark);
        testing::TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        if (!stored.isEmpty()) {
            QVERIFY(defaults.setString("RurezovAppearance", stored.toStdString()).has_value());
        }
        std::optional<bool> prefers = desktop < 0 ? std::nullopt : std::optional(desktop == 1);
        QCOMPARE(resolvesDark(storedAppearance(defaults), prefers), dark);
    }

    void portalColourScheme() {
        QVERIFY(DesktopPortalScheme(1u) == std::optional(true));
        QVERIFY(DesktopPortalScheme(2u) == std::optional(false));
        QVERIFY(DesktopPortalScheme(0u) == std::optional<bool>());
    }

    void appearanceTitles() {
        QVERIFY(title(AppearanceSetting::system) == std::string_view("Match System"));
        QVERIFY(appearanceSettingFromString("Dark") == std::optional<AppearanceSetting>());
    }

    void timerText_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "0:00";
        QTest::newRow("minutes") << qint64(247) << "4:07";
        QTest::newRow("one hour") << qint64(3600) << "1:00:00";
        QTest::newRow("fake live") << qint64(3725) << "1:02:05";
        QTest::newRow("clock skew") << qint64(-5) << "0:00";
    }

    void timerText() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(liveTimerText(seconds), text);
    }

    void statePillLooks() {
        StatePillLook retry = statePillLook(OutputState::reconnecting(3, 2.0));
        QCOMPARE(retry.text, QStringLiteral("Retry 3"));
        QVERIFY(retry.backing == PillBacking::dashedOutline);
        QVERIFY(retry.tint == ThemeColor::warn);
        StatePillLook failed = statePillLook(OutputState::failed("key expired"));
        QCOMPARE(failed.text, QStringLiteral("Failed"));
        QVERIFY(failed.backing == PillBacking::solidOutline);
        QCOMPARE(statePillLook(OutputState::congested()).fillOpacity, 0.14);
        QVERIFY(statePillLook(OutputState::stalled()).tint == ThemeColor::warn);
        QCOMPARE(statePillLook(OutputState::idle()).symbol, statePillLook(OutputState::stopped()).symbol);
        QCOMPARE(statePillLook(OutputState::stopped()).text, QStringLiteral("Stopped"));
        QVERIFY(statePillLook(OutputState::live()).symbol.isEmpty());
    }

    void destinationTiles() {
        QCOMPARE(offeredPlatforms.size(), std::size_t(7));
        QCOMPARE(tileTitle(Platform::custom), QStringLiteral("Custom"));
        QCOMPARE(tileHint(Platform::custom), QStringLiteral("Any RTMP server"));
        QCOMPARE(tileHint(Platform::tiktok), QStringLiteral("Best in portrait"));
        QCOMPARE(tileHint(Platform::twitch), QStringLiteral("Best in landscape"));
    }

private:
    static std::optional<bool> DesktopPortalScheme(uint value);
};

#include "app/kit/DesktopPortal.h"

std::optional<bool> KitTokensTest::DesktopPortalScheme(uint value) {
    return DesktopPortal::darkFromColorScheme(QVariant(value));
}

DIVEZUZ_APP_SUITE(KitTokensTest);
#include "KitTokensTest.moc"
