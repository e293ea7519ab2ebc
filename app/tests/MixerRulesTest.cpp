// The mixer's rules apart from any window: where a fader's thumb stands and what a drag, a click or a
// key gives; where a meter's shapes go and in which colour; the strip and table texts, also under a
// German locale.
#include "AppTestSupport.h"

#include "app/mixer/AudioPropertiesRules.h"
#include "app/mixer/FaderRules.h"
#include "app/mixer/MeterRules.h"
#include "app/mixer/StripRules.h"

#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

using namespace divezuz;
using namespace divezuz::mixer;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Several expected places are computed, such as 0.7 * 192 - 0.25, so all four numbers are compared
// within 1e-9 instead of bit for bit.
bool same(const Rect& a, const Rect& b) {
    auto near = [](double x, double y) { return std::abs(x - y) < 1e-9; };
    return near(a.origin.x, b.origin.x) && near(a.origin.y, b.origin.y) && near(a.size.width, b.size.width) &&
           near(a.size.height, b.size.height);
}

// Runs the checks in the locale the process already has, then in German, where printf writes a
// decimal comma and would give "-3,0". A failed comparison leaves only the lambda, so the locale
// is still put back.
template <typename Checks> void underBothLocales(Checks checks) {
    // setlocale returns storage that its next call may overwrite, so the name is copied before the
    // switch.
    std::string before = std::setlocale(LC_ALL, nullptr);
    checks();
    QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8"), "the German locale is missing (package locales-all)");
    checks();
    std::setlocale(LC_ALL, before.c_str());
}

// The first channel has the higher peak and the second the higher RMS. reading(-3, -12) holds
// peaks -3 and -4 and RMS -13 and -12, so a text with -3.0 and -12.0 must have taken the louder
// channel each time.
MeterReading reading(double peak, double rms, bool clipped = false) {
    MeterReading r;
    r.peak = {peak, peak - 1};
    r.rms = {rms - 1, rms};
    r.clipped = clipped;
    return r;
}

} // namespace

class MixerRulesTest : public QObject {
    Q_OBJECT
private slots:
    void theThumbSitsOnTheTaperAndUnityIsThreeQuartersIn() {
        // A 200 point fader less its 12 point thumb leaves 188 points of travel. Offsets of the
        // thumb's centre therefore start half a thumb, 6, from the end.
        FaderMetrics m = faderMetrics(200, false);
        QCOMPARE(m.thumb, 12.0);
        QCOMPARE(m.travel, 188.0);
        QCOMPARE(unityMarkOffset(m), 6 + 188 * 0.75);
        // The unity mark and the thumb position come from separate functions. This ties them
        // together: at 0 dB the thumb's centre stands on the mark, at 147.
        QCOMPARE(m.travel * thumbPosition(0, 26) + m.thumb / 2, unityMarkOffset(m));
        QCOMPARE(faderMetrics(300, true).thumb, 14.0);
        // Shorter than its thumb: still a point of travel.
        QCOMPARE(faderMetrics(5, false).travel, 1.0);
        // A master stored above its fader's reach shows at the end.
        QCOMPARE(thumbPosition(20, 12), FaderTaper::position(12));
        QCOMPARE(thumbPosition(-inf, 26), 0.0);
    }

    void dragsClicksAndTheFineModifier() {
        struct Row {
            const char* name;
            double db;
            double delta;
            bool fine;
            double maxDB;
            double expected;
        };
        // A delta of 0 is a click without movement. It returns the stored level unchanged, except
        // near the floor, where -98 becomes -100, and above the fader's maximum, where 20 on a
        // fader ending at 12 becomes 12.
        const Row rows[] = {
            {"far left is -100, never -inf", 0, -1000, false, 26, -100},
            {"past the right end is the source's top", 0, 1000, false, 26, 26},
            {"and the master's", 0, 1000, false, 12, 12},
            {"a click keeps a level", -6, 0, false, 26, -6},
            {"a click keeps an odd level exactly", -17.25, 0, false, 26, -17.25},
            {"a click keeps the top", 26, 0, false, 26, 26},
            {"a click at the floor is silence", -98, 0, false, 26, -100},
            {"a click on silence stays silence", -100, 0, false, 26, -100},
            {"a master above +12 comes down on a click", 20, 0, false, 12, 12},
        };
        for (const Row& row : rows) {
            double start = thumbPosition(row.db, row.maxDB);
            double level = dragLevel(start, row.delta, 400, row.fine, row.maxDB, row.db);
            QVERIFY2(std::abs(level - row.expected) < 1e-9, row.name);
        }
        // A click hands back exactly what is stored, so nothing is recorded for it.
        for (double db = -95.5; db <= 26; db += 0.37)
            QCOMPARE(dragLevel(thumbPosition(db, 26), 0, 188, false, 26, db), db);
        // 100 points with the modifier move as far as 25 without it, in either direction.
        double start = thumbPosition(-20, 26);
        for (double delta : {100.0, -100.0})
            QCOMPARE(dragLevel(start, delta, 188, true, 26, -20),
                     dragLevel(start, delta / 4, 188, false, 26, -20));
    }

    void arrowKeysAndAccessibilitySteps() {
        struct Row {
            double db;
            bool up;
            bool shift;
            double maxDB;
            double expected;
        };
        // A plain press is 0.5 dB and Shift makes it 3. Levels near the floor, -inf and NaN count
        // as -60 before the step, so from -100 a press up lands on -59.5 and a press down on
        // -60.5. The result stops at maxDB: 25 plus 3 gives 26.
        const Row rows[] = {
            {-100, true, false, 26, -59.5}, {-100, false, false, 26, -60.5},
            {-inf, true, false, 26, -59.5}, {std::nan(""), true, false, 26, -59.5},
            {-96, true, false, 26, -59.5},  {25, true, true, 26, 26},
            {0, false, true, 26, -3},       {11, true, false, 12, 11.5},
            {12, true, true, 12, 12},
        };
        for (const Row& row : rows)
            QCOMPARE(steppedLevel(row.db, arrowKeyStep(row.up, row.shift), row.maxDB), row.expected);
        // These steps are given directly instead of through a key. -60 less 50 would be -110 and
        // stops at -100, while -100 plus 1 starts from -60 and gives -59.
        QCOMPARE(steppedLevel(-60, -50, 26), -100.0);
        QCOMPARE(steppedLevel(-100, 1, 26), -59.0);
        QCOMPARE(steppedLevel(0, -1, 26), -1.0);
    }

    void meterShapesFollowTheOrientationAndTheClipLight() {
        // The light takes 6 points at the right end and a gap of 2, leaving 192 for the bars. The
        // height of 10 splits into two channels of 4.5 with 1 between them. The reference line is
        // 0.5 wide and centred on 0.7 of the bars' length.
        MeterLayout h = meterLayout(200, 10, false, true);
        QVERIFY(h.clipLight && same(*h.clipLight, Rect(194, 0, 6, 10)));
        QVERIFY(same(h.bars, Rect(0, 0, 192, 10)));
        QVERIFY(same(h.channels[0], Rect(0, 0, 192, 4.5)));
        QVERIFY(same(h.channels[1], Rect(0, 5.5, 192, 4.5)));
        QVERIFY(same(h.reference, Rect(0.7 * 192 - 0.25, 0, 0.5, 10)));

        // Upright, the light moves to the top and the bars run from y = 8 to 100. Levels count
        // from the bottom while y grows downward, so the reference line starts at 100 - 64.4 -
        // 0.25 = 35.35.
        MeterLayout v = meterLayout(22, 100, true, true);
        QVERIFY(v.clipLight && same(*v.clipLight, Rect(0, 0, 22, 6)));
        QVERIFY(same(v.channels[0], Rect(0, 8, 10, 92)));
        QVERIFY(same(v.channels[1], Rect(12, 8, 10, 92)));
        QVERIFY(same(v.reference, Rect(0, 100 - 0.7 * 92 - 0.25, 22, 0.5)));

        MeterLayout plain = meterLayout(200, 12, false, false);
        QVERIFY(!plain.clipLight);
        QVERIFY(same(plain.bars, Rect(0, 0, 200, 12)));

        // Bars grow from the left and from the bottom; -15 dBFS fills three quarters.
        QVERIFY(same(levelBar(h.channels[0], -15, false), Rect(0, 0, 144, 4.5)));
        // -30 is half of the 60 dB scale, so 46 of the 92 points are filled and the bar starts at
        // 8 + 46 = 54.
        QVERIFY(same(levelBar(v.channels[1], -30, true), Rect(12, 54, 10, 46)));
        QVERIFY(same(levelBar(h.channels[0], 3, false), h.channels[0]));
        QCOMPARE(levelBar(h.channels[0], -60, false).size.width, 0.0);
    }

    void levelsZonesHoldAndDimming() {
        // The fraction is (level + 60) / 60, held between 0 and 1. Values that are not finite give
        // 0, so +inf reads as empty although 4 reads as full.
        const std::pair<double, double> fractions[] = {{-60, 0}, {-70, 0},  {-30, 0.5}, {0, 1},
                                                       {4, 1},   {-inf, 0}, {inf, 0},   {std::nan(""), 0}};
        for (auto [level, fraction] : fractions)
            QCOMPARE(meterFraction(level), fraction);
        const std::pair<double, MeterZone> zones[] = {{-3, MeterZone::error},
                                                      {-6, MeterZone::warn},
                                                      {-10, MeterZone::warn},
                                                      {-18, MeterZone::good},
                                                      {-30, MeterZone::good}};
        for (auto [level, zone] : zones)
            QVERIFY(meterZone(level) == zone);

        Rect channel(0, 0, 192, 4.5);
        QVERIFY(!holdMarker(channel, -60, false));
        QVERIFY(!holdMarker(channel, -inf, false));
        QVERIFY(!holdMarker(channel, std::nan(""), false));
        auto right = holdMarker(channel, -30, false);
        // The marker lies inside the filled part with its outer edge at the level: across, it ends
        // at 96, and upright it begins at y = 54 and reaches down 1.5.
        QVERIFY(right && same(*right, Rect(96 - 1.5, 0, 1.5, 4.5)));
        auto top = holdMarker(Rect(0, 8, 10, 92), -30, true);
        QVERIFY(top && same(*top, Rect(0, 100 - 46, 10, 1.5)));
        QCOMPARE(meterDimming(true), 0.35);
        QCOMPARE(meterDimming(false), 1.0);

        // Track numbers start at 1, so track 1 reads index 0. With six tracks, 0, -1 and 7 fall
        // outside and give silence instead of reading past the vector.
        std::vector<MeterReading> tracks(6);
        tracks[0].clipped = true;
        QVERIFY(trackReading(tracks, 1).clipped);
        for (int outside : {0, -1, 7})
            QVERIFY(trackReading(tracks, outside) == MeterReading::silent());
    }

    void textsUseAPointWhateverTheLocale() {
        underBothLocales([] {
            QCOMPARE(levelDescription(reading(-3, -12, true)),
                     std::string("peak -3.0 dBFS, RMS -12.0 dBFS, clipped (click to clear)"));
            QCOMPARE(levelDescription(MeterReading::silent()),
                     std::string("peak \u2212\u221E dBFS, RMS \u2212\u221E dBFS"));
            QCOMPARE(trackMeterHelp(2, reading(-20.26, -30)),
                     std::string("Track 2: peak -20.3 dBFS, RMS -30.0 dBFS"));
            QCOMPARE(trackMeterAccessibleName(1), std::string("Track 1 level"));
            // -0.04 rounds to zero and must lose its minus sign. The reducing flag agrees with the
            // printed figure: false here, true at -0.06, which prints as -0.1.
            QCOMPARE(gainReductionText(-0.04).text, std::string("GR 0.0"));
            QVERIFY(!gainReductionText(-0.04).reducing);
            QCOMPARE(gainReductionText(-0.06).text, std::string("GR -0.1"));
            QCOMPARE(gainReductionText(-3.24).text, std::string("GR -3.2"));
            QVERIFY(gainReductionText(-0.06).reducing);
            QCOMPARE(faderHelp(-6.26), std::string("Volume \u22126.3 dB — drag (Ctrl or Alt for fine), "
                                                   "double-click for 0 dB, ↑/↓ when focused"));
            QCOMPARE(faderAccessibleValue(-100), std::string("\u2212\u221E decibels"));
            QCOMPARE(faderAccessibleValue(3.5), std::string("+3.5 decibels"));
            QCOMPARE(balanceTooltip(0.25), std::string("Balance +25 %"));
            QCOMPARE(balanceTooltip(-0.4), std::string("Balance -40 %"));
            QCOMPARE(balanceTooltip(0), std::string("Balance +0 %"));
            // -0.4 percent rounds to 0 and the sign follows the rounded number, so the text has +0
            // and not -0.
            QCOMPARE(balanceTooltip(-0.004), std::string("Balance +0 %"));
        });
    }

    void stripButtonsAndNames() {
        SourceDescriptor mic(Uuid::random(), "Desk mic", SourceKind::microphone);
        QCOMPARE(enabledAudioFilterCount(mic), 0);
        QCOMPARE(filtersHelp(0),
                 std::string("Audio filters: gate, noise suppression, compressor, EQ, plug-ins"));
        QVERIFY(filtersLook(0).fill == &kit::Palette::cardRaised);
        AudioFilterSpec on;
        AudioFilterSpec off;
        off.enabled = false;
        mic.audioFilters = std::vector{on, off};
        QCOMPARE(enabledAudioFilterCount(mic), 1);
        QCOMPARE(filtersHelp(1), std::string("1 audio filter — edit"));
        QCOMPARE(filtersHelp(3), std::string("3 audio filters — edit"));
        QVERIFY(filtersLook(1).fill == &kit::Palette::text && filtersLook(1).fillOpacity == 0.85);

        QCOMPARE(muteHelp(true), std::string("Muted — click to unmute"));
        QCOMPARE(muteAccessibleName(true, "Desk mic"), std::string("Unmute Desk mic"));
        QCOMPARE(muteAccessibleName(false, "Desk mic"), std::string("Mute Desk mic"));
        QVERIFY(muteLook(true).fill == &kit::Palette::warn && muteLook(true).symbol == "speaker.slash.fill");
        QCOMPARE(monitorHelp(MonitoringMode::off),
                 std::string("Monitor Off — click to change (off → monitor and output → monitor only)"));
        QCOMPARE(monitorAccessibleName(MonitoringMode::monitorOnly),
                 std::string("Monitoring: Monitor Only (mute output)"));
        QCOMPARE(monitorLook(MonitoringMode::monitorOnly).fillOpacity, 0.65);
        QVERIFY(monitorLook(MonitoringMode::monitorAndOutput).fill == &kit::Palette::good);
        QVERIFY(monitorLook(MonitoringMode::off).glyph == &kit::Palette::tertiary);
        QCOMPARE(channelNameHelp("Clip", false), std::string("Clip — not heard: not visible in Program"));
        QCOMPARE(channelNameHelp("Clip", true), std::string("Clip"));
        QCOMPARE(moreAccessibleName("Clip"), std::string("More for Clip"));

        for (SourceKind kind : allSourceKinds) {
            bool input = kind == SourceKind::systemAudio || kind == SourceKind::microphone ||
                         kind == SourceKind::appAudio || kind == SourceKind::tone;
            QCOMPARE(stripOffersRemove(kind), input);
        }
    }

    void theTablesBalanceDetentPushModesAndRows() {
        // The slider runs in thousandths with a detent at the centre: -39 still gives exactly 0,
        // while 40 already gives 0.04. Past 1000 the balance stops at 1.
        const std::pair<int, double> slider[] = {{30, 0},     {-39, 0},  {40, 0.04},  {-40, -0.04},
                                                 {-1000, -1}, {1000, 1}, {250, 0.25}, {5000, 1}};
        for (auto [value, balance] : slider)
            QCOMPARE(balanceFromSlider(value), balance);
        QCOMPARE(balanceSliderValue(-0.4), -400);
        // NaN has to be caught before the conversion to a whole number, because C++ leaves that
        // conversion undefined.
        QCOMPARE(balanceSliderValue(std::nan("")), 0);

        // Mode 1 stands for the first flag and mode 2 for the second; with both set, the first
        // wins. withPushMode leaves at most one flag set and keeps the third value, so 350
        // survives even mode 0.
        PushToSettings both{true, true, 350};
        QCOMPARE(pushMode(both), 1);
        QCOMPARE(pushMode(PushToSettings{false, true, 0}), 2);
        QCOMPARE(pushMode(PushToSettings{}), 0);
        QVERIFY((withPushMode(both, 2) == PushToSettings{false, true, 350}));
        QVERIFY((withPushMode(both, 0) == PushToSettings{false, false, 350}));
        QVERIFY((withPushMode(PushToSettings{}, 1) == PushToSettings{true, false, 0}));

        SceneCollection c;
        for (SourceKind kind : allSourceKinds)
            c.sources.emplace_back(Uuid::random(), std::string(toString(kind)), kind);
        std::vector<std::string> listed;
        for (const SourceDescriptor& s : audioPropertiesSources(c))
            listed.push_back(s.name);
        std::vector<std::string> expected;
        for (SourceKind kind : allSourceKinds)
            if (hasAudio(kind)) expected.emplace_back(toString(kind));
        QVERIFY(listed == expected);
        // Both lists depend on hasAudio, so a kind that gains or loses sound there could still
        // pass the comparison above. The fixed number catches it.
        QCOMPARE(listed.size(), std::size_t(11));
    }
};

DIVEZUZ_APP_SUITE(MixerRulesTest);
#include "MixerRulesTest.moc"
