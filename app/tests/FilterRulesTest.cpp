// The filter editors' rules apart from any window: the parameter rows' slider maps, texts and typed
// values (also under a German locale), the readout's bar, the shared list mechanics, the plug-in
// editor's status and offer, and the video editors' snapping, presets, counts and checkerboard.
#include "AppTestSupport.h"

#include "app/filters/AudioParamRules.h"
#include "app/filters/AudioSheetRules.h"
#include "app/filters/FilterListRules.h"
#include "app/filters/PluginEditorRules.h"
#include "app/filters/VideoFilterRules.h"

#include <QTest>

#include <clocale>
#include <cmath>

using namespace divezuz;
using namespace divezuz::filters;

namespace {

// U+2212, the sign that formattedValue writes in front of negative decibels. It is several bytes
// in UTF-8, so it is a string and not a char. The reduction readout writes the plain hyphen
// instead.
constexpr const char* minus = "\u2212";

// Builds a row's spec from its bounds and leaves the remaining fields at their defaults. The
// bounds go in unchecked, which lets a test pass an empty range such as 5 to 5.
AudioParamSpec param(double lower, double upper, bool logarithmic = false,
                     AudioParamUnit unit = AudioParamUnit::decibels) {
    AudioParamSpec spec;
    spec.key = "k";
    spec.name = "K";
    spec.unit = unit;
    spec.lowerBound = lower;
    spec.upperBound = upper;
    spec.logarithmic = logarithmic;
    return spec;
}

/// Adds a filter as the sheets do: numbered after the ones of its kind already there.
template <class Spec> void add(std::vector<Spec>& filters, Spec spec) {
    // The name is worked out before the push, so the count of filters of this kind does not yet
    // include the new one.
    spec.name = numberedName(filters, spec);
    filters.push_back(std::move(spec));
}

} // namespace

// QTest runs each private slot as a test of its own. The class has no fields, so no test depends
// on what another left behind.
class FilterRulesTest : public QObject {
    Q_OBJECT
private slots:
    void slidersMapLinearAndLogarithmicRanges() {
        const auto hertz = param(20, 20000, true, AudioParamUnit::hertz);
        // 20 to 20000 spans three decades, so the middle of the slider is the geometric mean: 20 ×
        // 1000^0.5 = 632.46. The two directions must agree on it.
        QCOMPARE(sliderPosition(hertz, 20), 0.0);
        QCOMPARE(sliderPosition(hertz, 20000), 1.0);
        QVERIFY(std::fabs(sliderPosition(hertz, 632.46) - 0.5) < 1e-4);
        QVERIFY(std::fabs(valueForSliderPosition(hertz, 0.5) - 632.46) < 0.01);

        // A logarithmic scale from 0: everything up to 1 sits at the left end, which still reaches 0.
        const auto fromZero = param(0, 1000, true, AudioParamUnit::milliseconds);
        for (double v : {0.0, 0.5, 1.0})
            QCOMPARE(sliderPosition(fromZero, v), 0.0);
        // Above the left end the scale runs from 1 to 1000. Position 0.0006 gives 1000^0.0006,
        // about 1.004, while 0.0004 is near enough to the end to give the true lower bound 0.
        QCOMPARE(valueForSliderPosition(fromZero, 0.0004), 0.0);
        QVERIFY(std::fabs(valueForSliderPosition(fromZero, 0.0006) - 1.004) < 0.001);

        const auto linear = param(-60, 0);
        // A quarter of the way from -60 to 0 is -60 + 0.25 × 60 = -45. Positions outside 0 to 1
        // are held at the nearer bound.
        QCOMPARE(valueForSliderPosition(linear, 0.25), -45.0);
        QCOMPARE(valueForSliderPosition(linear, 1.5), 0.0);
        QCOMPARE(valueForSliderPosition(linear, -1), -60.0);
        QCOMPARE(sliderPosition(param(5, 5), 5), 0.0); // an empty range does not divide by zero
    }

    void valuesPrintPerUnitAndTypedTextReadsOneNumber() {
        using U = AudioParamUnit;
        struct Shown {
            U unit;
            double value;
            std::string text;
        };
        // Decibels carry a sign except when they round to zero: 0.04 prints as "0.0", not "+0.0".
        // At -96 and below the text is minus infinity. Milliseconds keep the half of 12.5 but
        // print 150.4 and 20 as whole numbers. A choice has no number to print.
        const Shown shown[] = {
            {U::decibels, -18, std::string(minus) + "18.0"},
            {U::decibels, 6, "+6.0"},
            {U::decibels, 0.04, "0.0"},
            {U::decibels, -96, std::string(minus) + "\u221E"},
            {U::decibels, -120, std::string(minus) + "\u221E"},
            {U::milliseconds, 12.5, "12.5"},
            {U::milliseconds, 150.4, "150"},
            {U::milliseconds, 20, "20"},
            {U::percent, 99.5, "99.5"},
            {U::ratio, 4, "4.0"},
            {U::choice, 2, ""},
        };
        for (const auto& row : shown)
            QCOMPARE(formattedValue(row.unit, row.value), row.text);
        QCOMPARE(std::string(unitSuffix(U::ratio)), std::string(": 1"));
        QCOMPARE(std::string(unitSuffix(U::choice)), std::string());

        const auto db = param(-60, 24);
        struct Typed {
            std::string text;
            std::optional<double> value;
        };
        // Either minus sign is read and unit letters are ignored. A number outside -60 to 24 is
        // clamped, so "500" becomes 24. Text without digits, with two points or with a sign in the
        // middle gives no value, which is distinct from 0. Minus infinity can be printed but not
        // typed back.
        const Typed typed[] = {
            {std::string(minus) + "12.5", -12.5},
            {"-12.5 dB", -12.5},
            {"+3", 3.0},
            {"5.", 5.0},
            {".5", 0.5},
            {"500", 24.0},
            {"-90", -60.0},
            {std::string(minus) + "\u221E", std::nullopt},
            {"-", std::nullopt},
            {".", std::nullopt},
            {"", std::nullopt},
            {"1.2.3", std::nullopt},
            {"3-4", std::nullopt},
        };
        // The optionals are compared whole, so a row expecting nothing fails if any number comes
        // back. The message names the typed text, as the loop alone would not show which row
        // failed.
        for (const auto& row : typed)
            QVERIFY2(committedValue(db, row.text) == row.value, row.text.c_str());
        QCOMPARE(committedValue(param(0, 1000, true, U::milliseconds), "12 ms"), std::optional(12.0));
        QCOMPARE(committedValue(param(0, 100, false, U::percent), "500"), std::optional(100.0));

        struct Choice {
            double value;
            long index;
        };
        // Rounds to the nearest index with halves going up: 0.5 and 1.4 both give 1, and 1.6 gives
        // 2.
        for (auto [value, index] : {Choice{1.6, 2}, Choice{0.5, 1}, Choice{1.4, 1}, Choice{0, 0}})
            QCOMPARE(choiceIndex(value), index);
    }

    void numbersStayInTheCLocaleUnderAGermanOne() {
        // setlocale returns a pointer to storage that its next call may overwrite, so the name is
        // copied before the locale changes.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        // A failed setlocale leaves the current locale as it was, so the skip has nothing to
        // restore.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) QSKIP("de_DE.UTF-8 is not installed (locales-all)");
        QCOMPARE(formattedValue(AudioParamUnit::milliseconds, 12.5), std::string("12.5"));
        QCOMPARE(committedValue(param(0, 100), "12.5"), std::optional(12.5));
        // Without its comma the text reads 125, which the upper bound cuts to 100.
        QCOMPARE(committedValue(param(0, 100), "12,5"), std::optional(100.0)); // the comma is dropped
        QCOMPARE(reductionText(-6.3f), std::string("-6.3 dB"));
        QCOMPARE(parameterText(0.5f, "dB"), std::string("0.50 dB"));
        // 1024 samples at 48 kHz last 21.33 ms. The point in the text has to survive the German
        // locale too.
        QCOMPARE(*pluginStatus({true, true, 1024, {}}), std::string("Running · 21.3 ms look-ahead"));
        // The locale belongs to the whole process, so the tests that follow would otherwise format
        // under the German one.
        std::setlocale(LC_ALL, previous.c_str());
    }

    void theReductionReadoutFillsFromTheRightAndIgnoresJitter() {
        QCOMPARE(reductionText(-6.3f), std::string("-6.3 dB"));
        // The bar is full at 24 dB of reduction, so -6.3 fills 6.3 / 24. Deeper reduction stays at
        // 1, and zero or a positive value leaves the bar empty.
        QCOMPARE(reductionFraction(-6.3f), 6.3f / 24.0);
        QCOMPARE(reductionFraction(-30), 1.0);
        QCOMPARE(reductionFraction(0), 0.0);
        QCOMPARE(reductionFraction(2), 0.0);
        // A change of 0.04 dB is ignored and one of 0.06 counts. With one decimal in the text,
        // -6.04 would still read -6.0, while -6.06 reads -6.1.
        QVERIFY(!reductionMoved(-6.0f, -6.04f));
        QVERIFY(reductionMoved(-6.0f, -6.06f));
        QCOMPARE(reductionText(-6.06f), std::string("-6.1 dB"));
    }

    void newFiltersAreNumberedPerKindAndNamesMayRepeat() {
        std::vector<AudioFilterSpec> audio;
        for (int i = 0; i < 3; ++i)
            add(audio, newAudioFilter(AudioFilterKind::compressor));
        QCOMPARE(apptest::names(audio),
                 (std::vector<std::string>{"Compressor", "Compressor 2", "Compressor 3"}));
        // Removing the middle one leaves two, so the next is numbered 3 although that name is
        // taken. Names are therefore no key; filters are told apart by id.
        audio = without(audio, audio[1].id);
        add(audio, newAudioFilter(AudioFilterKind::compressor));
        QCOMPARE(apptest::names(audio),
                 (std::vector<std::string>{"Compressor", "Compressor 3", "Compressor 3"}));

        // Every plug-in filter counts, whichever effect it hosts.
        AudioUnitRef amp, delay;
        amp.name = "Amp";
        delay.name = "Delay";
        std::vector<AudioFilterSpec> plugins;
        add(plugins, newAudioFilter(AudioFilterKind::audioUnit, amp));
        add(plugins, newAudioFilter(AudioFilterKind::audioUnit, delay));
        QCOMPARE(apptest::names(plugins), (std::vector<std::string>{"Amp", "Delay 2"}));
        // The kind keeps its general name even though a new filter of that kind is named after the
        // effect it hosts.
        QCOMPARE(std::string(audioKindName(AudioFilterKind::audioUnit)), std::string("Plug-in"));

        std::vector<FilterSpec> video;
        for (int i = 0; i < 3; ++i)
            add(video, FilterSpec(FilterKind::blur));
        QCOMPARE(apptest::names(video), (std::vector<std::string>{"Blur", "Blur 2", "Blur 3"}));
    }

    void copiesGoRightBelowTheOriginalAndMovesKeepOrder() {
        std::vector<FilterSpec> list = {FilterSpec(FilterKind::chromaKey), FilterSpec(FilterKind::blur)};
        // A parameter that was set by hand gives the copy something to carry over, which the
        // comparison of params checks below.
        list[0].params["similarity"] = 300;
        const FilterSpec key = list[0];
        list = withCopy(list, key, Uuid::random());
        // The second copy also goes directly below the original and pushes the first one down.
        // Both get the same name, without a number, but each has its own id.
        list = withCopy(list, key, Uuid::random());
        QCOMPARE(apptest::names(list),
                 (std::vector<std::string>{"Chroma Key", "Chroma Key copy", "Chroma Key copy", "Blur"}));
        QCOMPARE(list[1].params, key.params);
        QVERIFY(list[1].id != key.id && list[2].id != list[1].id);
        list = withCopy(list, FilterSpec(FilterKind::scroll), Uuid::random());
        QCOMPARE(list.back().name, std::string("Scroll copy")); // a vanished original's copy goes last

        std::vector<FilterSpec> three = {FilterSpec(FilterKind::sharpen, "first"),
                                         FilterSpec(FilterKind::sharpen, "second"),
                                         FilterSpec(FilterKind::sharpen, "third")};
        // The second argument is the list of rows to move, the third a gap in the list as it stood
        // before the move: 0 is above the first row and 3 is below the last.
        QCOMPARE(apptest::names(moved(three, {2}, 0)),
                 (std::vector<std::string>{"third", "first", "second"}));
        QCOMPARE(apptest::names(moved(three, {0}, 3)),
                 (std::vector<std::string>{"second", "third", "first"}));
        QCOMPARE(apptest::names(moved(three, {0}, 1)), apptest::names(three)); // dropped where it was

        const Uuid a = three[0].id, b = three[1].id;
        // Removing the selected filter hands the selection to one that remains. Removing another
        // leaves the selection alone, and an empty list selects nothing.
        QCOMPARE(selectionAfterRemoval(without(three, a), a, std::optional(a)), std::optional(b));
        QCOMPARE(selectionAfterRemoval(without(three, b), b, std::optional(a)), std::optional(a));
        QCOMPARE(selectionAfterRemoval(std::vector<FilterSpec>{}, a, std::optional(a)),
                 std::optional<Uuid>());

        // A name of nothing but white space is refused with an empty optional. Otherwise only the
        // ends are trimmed, so the line break inside "two\nlines" stays.
        QCOMPARE(renamed("  \t "), std::optional<std::string>());
        QCOMPARE(renamed("\t Key  "), std::optional<std::string>("Key"));
        QCOMPARE(renamed(" two\nlines "), std::optional<std::string>("two\nlines"));
        QCOMPARE(settingKey("af-", a, "ratio"), "af-" + a.uuidString() + "-ratio");
    }

    void sidechainsAreOtherSourcesWithSound() {
        SceneCollection c;
        // The microphone comes first and is the source being asked about, so it must be missing
        // from its own candidates. The other kinds left out are there to show that silent sources
        // are dropped.
        const SourceKind kinds[] = {SourceKind::microphone, SourceKind::camera, SourceKind::image,
                                    SourceKind::text,       SourceKind::color,  SourceKind::slideshow,
                                    SourceKind::scene,      SourceKind::group,  SourceKind::mediaFile,
                                    SourceKind::tone};
        for (SourceKind kind : kinds)
            c.sources.emplace_back(Uuid::random(), std::string(toString(kind)), kind);
        std::vector<std::string> offered;
        for (const auto* s : sidechainCandidates(c, c.sources[0].id))
            offered.push_back(s->name);
        QCOMPARE(offered, (std::vector<std::string>{"mediaFile", "tone"}));
        // Runs over the full list of kinds, so a newly added kind is expected to show reduction
        // unless it is named as an exception here.
        for (AudioFilterKind kind : allAudioFilterKinds)
            QCOMPARE(showsReduction(kind), kind != AudioFilterKind::gain && kind != AudioFilterKind::eq3 &&
                                               kind != AudioFilterKind::audioUnit);
    }

    void thePluginEditorSaysWhatRunsAndOffersOnlySafeEffects() {
        // The status is an optional and is dereferenced for the cases that must have text. The
        // third value is the look-ahead in samples, and at 0 that part of the text is dropped.
        QCOMPARE(*pluginStatus({true, true, 1024, {}}), std::string("Running · 21.3 ms look-ahead"));
        QCOMPARE(*pluginStatus({true, true, 0, {}}), std::string("Running"));
        QCOMPARE(*pluginStatus({false, false, 0, {}}), std::string("Not loaded"));
        QCOMPARE(*pluginStatus({true, false, 0, std::string("The plug-in has no audio input or output.")}),
                 std::string("Couldn't load: The plug-in has no audio input or output."));
        QVERIFY(!pluginStatus({true, false, 0, {}})); // still loading
        QCOMPARE(parameterText(0.5f, "%"), std::string("0.50 %"));
        // The space before the unit is written even when the unit is empty.
        QCOMPARE(parameterText(2.0f, ""), std::string("2.00 "));
        // An empty range gets a top just above its bottom, so the slider's span is not zero. A
        // proper range keeps its own top.
        QCOMPARE(sliderTop(0, 0), 0.0001f);
        QCOMPARE(sliderTop(-1, 1), 1.0f);
        QCOMPARE(pluginTitle(std::nullopt), std::string("Plug-in"));

        using H = AudioUnitCatalog::SandboxHosting;
        std::vector<AudioUnitCatalog::Entry> installed(3);
        // The first entry keeps the default hosting and is still offered. Of the three, only the
        // unverified one is held back.
        installed[0].ref.name = "Voice";
        installed[1].ref.name = "Crashy";
        installed[1].hosting = H::outOfProcessUnverified;
        installed[2].ref.name = "Amp";
        installed[2].hosting = H::outOfProcess;
        std::vector<std::string> offered;
        for (const auto& ref : hostableEffects(installed))
            offered.push_back(ref.name);
        QCOMPARE(offered, (std::vector<std::string>{"Voice", "Amp"}));
        // The later element is erased first, so the index of the earlier one is still right. What
        // remains is the unverified effect alone, which gives an empty offer.
        installed.erase(installed.begin() + 2);
        installed.erase(installed.begin());
        QVERIFY(hostableEffects(installed).empty());
    }

    void videoSlidersSnapToTheirStepAndPicksFollowPresets() {
        // The value is divided by the step, rounded and multiplied back: 7.3 / 0.5 = 14.6 becomes
        // 15 steps, or 7.5. An exact half goes away from zero, so 7.25 gives 7.5 and -7.25 gives
        // -7.5.
        QCOMPARE(snappedValue(7.3, 0.5), 7.5);
        QCOMPARE(snappedValue(7.25, 0.5), 7.5);
        QCOMPARE(snappedValue(-7.25, 0.5), -7.5);
        QCOMPARE(snappedValue(0.07, 0.01), 0.07);
        QCOMPARE(snappedValue(399.6, 1), 400.0);
        QCOMPARE(decimalsFor(0.5), 2);
        QCOMPARE(decimalsFor(1), 0);

        FilterSpec key(FilterKind::chromaKey);
        // Picking a preset writes its colour as well, so the option and the colour cannot
        // disagree. Picking a colour goes the other way and turns the preset to custom.
        pickOption(key, "keyPreset", "magenta");
        QCOMPARE(key.option("keyPreset"), std::string("magenta"));
        QCOMPARE(key.color("key"), std::string("#FF00FF"));
        pickOption(key, "keyPreset", "custom");
        QCOMPARE(key.color("key"), std::string("#FF00FF")); // custom keeps the colour
        pickColor(key, "key", "#102030FF");
        QCOMPARE(key.option("keyPreset"), std::string("custom"));
        FilterSpec colourKey(FilterKind::colorKey);
        pickColor(colourKey, "key", "#102030FF");
        QVERIFY(colourKey.options.empty()); // a colour key has no preset

        std::vector<FilterSpec> list(3, FilterSpec(FilterKind::blur));
        list[1].enabled = false;
        QCOMPARE(enabledCount(list), std::optional<std::string>("2 of 3 enabled"));
        for (auto& f : list)
            f.enabled = false;
        // With none enabled there is no count at all, rather than "0 of 3 enabled".
        QCOMPARE(enabledCount(list), std::optional<std::string>());

        FilterSpec lut(FilterKind::lut);
        QCOMPARE(fileText(lut), std::string("None"));
        // Just the last part of the path is shown, with its space kept.
        lut.file = FileRef("/home/me/grades/warm look.cube");
        QCOMPARE(fileText(lut), std::string("warm look.cube"));
        QCOMPARE(std::string(*fileRowLabel(FilterKind::imageMask)), std::string("Mask image"));
        QVERIFY(!fileRowLabel(FilterKind::blur));
        QCOMPARE(std::string(helpText(FilterKind::lut)),
                 std::string(
                     "3D LUTs in .cube format (most grading tools write them). 1D LUTs aren't supported."));
        for (FilterKind kind :
             {FilterKind::colorCorrection, FilterKind::sharpen, FilterKind::blur, FilterKind::roundedCorners})
            QVERIFY(helpText(kind).empty());
    }

    void aCheckerboardAlternatesTenPointSquares() {
        // Columns start at 0, 10 and 20 and rows at 0 and 10. Squares whose column and row numbers
        // add up to an even number are light, so the second row starts one square in. A square may
        // reach past the edge, as the one at 20 does in a width of 25.
        QCOMPARE(lightSquares(25, 15), (std::vector<Square>{{0, 0}, {20, 0}, {10, 10}}));
        QVERIFY(lightSquares(0, 10).empty());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so moc's output is included below it, where the
// class is already complete.
DIVEZUZ_APP_SUITE(FilterRulesTest);
#include "FilterRulesTest.moc"
