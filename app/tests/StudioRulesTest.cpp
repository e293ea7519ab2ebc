// What studio mode decides without a window: pane headers, the on-air badge and the borders, whether
// the preview already is the program, choosing a transition kind, field rounding, the bar's texts and
// the quick list; and the statistics window's figures, also under a German locale.
#include "AppTestSupport.h"

#include "app/stats/StatsRules.h"
#include "app/studio/StudioRules.h"

#include <QTest>

#include <clocale>

using namespace divezuz;
using namespace divezuz::studio;
using namespace divezuz::stats;

namespace {

// The random id keeps scenes apart, so two scenes with the same name would still be different to
// code that looks them up by id.
StudioScene namedScene(const std::string& name) {
    StudioScene s;
    s.id = Uuid::random();
    s.name = name;
    return s;
}

// Each call makes a new random id, which statisticsFigures later uses as the map key. Two outputs
// with the same name therefore never replace each other there.
OutputStats output(std::string name, OutputState state) {
    OutputStats s(Uuid::random().uuidString(), std::move(name), "custom");
    s.state = std::move(state);
    return s;
}

// There is one take key and four quick keys, so index 3 is the last quick transition with a
// shortcut. The tests use index 4 to reach the case without one.
BarKeys keys() {
    return {"Ctrl+Return", {"Ctrl+Super+1", "Ctrl+Super+2", "Ctrl+Super+3", "Ctrl+Super+4"}};
}

/// Runs `checks` under the C locale and again under a German one (comma decimals).
template <typename Checks> void underBothLocales(Checks checks) {
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    std::string before = std::setlocale(LC_ALL, nullptr);
    checks();
    // If the locale is missing, QVERIFY2 leaves this helper before the second run, with the
    // earlier locale still in force. A check that fails inside the lambda returns from the lambda
    // only, so the restore below still runs.
    QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8"), "the German locale is missing (package locales-all)");
    checks();
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace

// There are no fields and no set-up slot: each test builds its own collection, settings and
// figures, so the slots don't depend on the order they run in.
class StudioRulesTest : public QObject {
    Q_OBJECT
private slots:
    void headersBadgeAndBorder() {
        SceneCollection c;
        StudioScene a = namedScene("A"), b = namedScene("B");
        c.scenes = {a, b};
        // The program pane takes its name from the active scene and the preview pane from the
        // preview scene, so different names show whether the two ids get swapped.
        c.activeSceneID = a.id;
        c.previewSceneID = b.id;
        AirState idle;
        QCOMPARE(headerValues(PaneRole::preview, CanvasID::landscape, c, idle),
                 (HeaderValues{"Preview", "B", false, std::nullopt}));
        // The vertical canvas adds the tag "9:16" to the header, while landscape has no tag at
        // all, which is nullopt and not an empty string.
        QCOMPARE(headerValues(PaneRole::program, CanvasID::vertical, c, idle),
                 (HeaderValues{"Program", "A", false, std::string("9:16")}));

        struct Case {
            const char* name;
            bool live, fake;
            CanvasID editing;
            std::vector<OutputStats> outputs;
            // The expected onAir value of the landscape program pane, whichever canvas is being
            // edited.
            bool badge;
            // The expected colour of the program border, which is asked for without naming a
            // canvas.
            BorderColor border;
        };
        // The badge needs three things at once: live or fake set, the pane's canvas being the
        // edited one, and an output that is live or congested. The border needs only the first, so
        // it stays live while an output connects or reconnects, and also when the other canvas is
        // edited.
        std::vector<Case> cases = {
            {"idle", false, false, CanvasID::landscape, {}, false, BorderColor::edge},
            {"live, connecting",
             true,
             false,
             CanvasID::landscape,
             {output("x", OutputState::connecting())},
             false,
             BorderColor::live},
            {"live",
             true,
             false,
             CanvasID::landscape,
             {output("x", OutputState::live())},
             true,
             BorderColor::live},
            {"congested",
             true,
             false,
             CanvasID::landscape,
             {output("x", OutputState::congested())},
             true,
             BorderColor::live},
            {"reconnecting: badge off, border stays",
             true,
             false,
             CanvasID::landscape,
             {output("x", OutputState::reconnecting(2, 1))},
             false,
             BorderColor::live},
            {"fake live",
             false,
             true,
             CanvasID::landscape,
             {output("x", OutputState::live())},
             true,
             BorderColor::live},
            {"other canvas edited",
             true,
             false,
             CanvasID::vertical,
             {output("x", OutputState::live())},
             false,
             BorderColor::live},
            {"outputs without live",
             false,
             false,
             CanvasID::landscape,
             {output("x", OutputState::live())},
             false,
             BorderColor::edge},
        };
        for (const Case& k : cases) {
            AirState air{k.live, k.fake, k.editing, k.outputs};
            QVERIFY2(headerValues(PaneRole::program, CanvasID::landscape, c, air).onAir == k.badge, k.name);
            QVERIFY2(borderStyle(PaneRole::program, air).color == k.border, k.name);
            // The preview pane never carries the badge, not even in the rows where the program
            // pane does.
            QVERIFY2(!headerValues(PaneRole::preview, CanvasID::landscape, c, air).onAir, k.name);
        }
        QCOMPARE(borderStyle(PaneRole::preview, idle), (BorderStyle{BorderColor::accent, 0.6, 0.5}));
        // The output list is empty here, yet the border is live: the flag alone decides it.
        QCOMPARE(borderStyle(PaneRole::program, {true, false, CanvasID::landscape, {}}),
                 (BorderStyle{BorderColor::live, 0.85, 1.5}));
    }

    void nameFallbacksAndPreviewIsProgram() {
        SceneCollection c;
        // No scenes: both sides are empty and count as the same.
        QCOMPARE(headerValues(PaneRole::preview, CanvasID::landscape, c, {}).detail, std::string());
        // An empty scene name still leaves the prefix with its colon and space.
        QCOMPARE(accessibleName(PaneRole::program, ""), std::string("Program: "));
        QVERIFY(previewIsProgram(c));
        StudioScene a = namedScene("A"), b = namedScene("B");
        c.scenes = {a, b};
        c.activeSceneID = a.id;
        QVERIFY(previewIsProgram(c)); // no preview id
        c.previewSceneID = Uuid::random();
        QVERIFY(previewIsProgram(c)); // names no scene: the program's name
        QCOMPARE(headerValues(PaneRole::preview, CanvasID::landscape, c, {}).detail, std::string("A"));
        // Only an id that belongs to a scene in the list, and differs from the active one, makes
        // the preview a picture of its own.
        c.previewSceneID = b.id;
        QVERIFY(!previewIsProgram(c));
    }

    void choosingKinds() {
        // 199 ms is one below the shortest duration that slide, swipe and luma wipe keep. Each of
        // them replaces it with its own default, 500 or 800 ms.
        TransitionSpec t = TransitionSpec::fade(199);
        QCOMPARE(selectKind(t, TransitionKind::slide).durationMs, std::int64_t(500));
        QCOMPARE(selectKind(t, TransitionKind::swipe).durationMs, std::int64_t(500));
        QCOMPARE(selectKind(t, TransitionKind::lumaWipe).durationMs, std::int64_t(800));
        // Exactly 200 ms is kept, so the limit is inclusive.
        t.durationMs = 200;
        QCOMPARE(selectKind(t, TransitionKind::slide).durationMs, std::int64_t(200));
        // Fade has no such minimum: even 0 passes through unchanged.
        t.durationMs = 0;
        QCOMPARE(selectKind(t, TransitionKind::fade).durationMs, std::int64_t(0));
        // Choosing a stinger opens the details as long as no file is set. Once the reference below
        // is filled in, choosing it again leaves them closed.
        QVERIFY(opensDetails(selectKind(t, TransitionKind::stinger)));
        t.stinger = FileRef("/tmp/s.mov");
        QVERIFY(!opensDetails(selectKind(t, TransitionKind::stinger)));
        // Halves round up. Rounding to the nearest even number would turn 312.5 into 312, so this
        // value tells the two methods apart.
        QCOMPARE(wholeMilliseconds(312.5), std::int64_t(313));
        QCOMPARE(wholeMilliseconds(99.5), std::int64_t(100));
        QVERIFY(!showsDuration(TransitionKind::cut) && !showsDuration(TransitionKind::stinger));
        QVERIFY(!showsDetailsButton(TransitionKind::fade) && showsDetailsButton(TransitionKind::stinger));
        QCOMPARE(settingsTitle(TransitionKind::lumaWipe), std::string("Luma Wipe settings"));
        underBothLocales([] {
            QCOMPARE(softnessText(0.01), std::string("1%"));
            QCOMPARE(softnessText(1.0), std::string("100%"));
            // Under the German locale, printf-style formatting would give "2,50", so the text must
            // not depend on the C locale.
            QCOMPARE(stingerLengthText(2.5), std::string("of 2.50 s"));
        });
    }

    void barTextsAndQuickList() {
        TransitionSpec fade = TransitionSpec::fade(300);
        QCOMPARE(takeHelp(fade, keys()),
                 std::string("Send Preview to Program with Fade 0.3 s (Ctrl+Return)"));
        QCOMPARE(quickHelp(fade, 0, keys()), std::string("Fade 0.3 s (Ctrl+Super+1)"));
        // Index 4 lies past the four quick keys. The text then drops the whole shortcut part,
        // brackets included, and the menu title below drops its spacing too.
        QCOMPARE(quickHelp(fade, 4, keys()), std::string("Fade 0.3 s"));
        QCOMPARE(quickMenuTitle(fade, 1, keys()), std::string("Fade 0.3 s   Ctrl+Super+2"));
        QCOMPARE(quickMenuTitle(fade, 4, keys()), std::string("Fade 0.3 s"));

        TransitionSettings settings;
        // Cleared so that the sizes below count only what this test adds, whatever the defaults
        // hold.
        settings.quick.clear();
        // The same current transition is added twice. Duplicates are allowed, and each entry gets
        // a new id that differs from the other entry's and from the current transition's, so
        // removal by id takes out exactly one.
        settings = addingCurrentAsQuick(addingCurrentAsQuick(settings));
        QCOMPARE(settings.quick.size(), std::size_t(2));
        QVERIFY(settings.quick[0].id != settings.quick[1].id);
        QVERIFY(settings.quick[0].id != settings.current.id);
        QCOMPARE(settings.quick[0].durationMs, settings.quick[1].durationMs);
        Uuid first = settings.quick[0].id;
        settings = removingQuick(settings, first);
        QCOMPARE(settings.quick.size(), std::size_t(1));
        // Removing an id that is no longer in the list changes nothing.
        QVERIFY(removingQuick(settings, first) == settings);
    }

    void statisticsFigures() {
        underBothLocales([] {
            CompositorStats s;
            // The warning starts above half a frame: at 60 fps that is 1000 / 60 / 2 = 8.333 ms,
            // so 8.33 is still plain text and 8.34 warns.
            s.avgRenderMs["landscape"] = 8.33;
            QCOMPARE(canvasRow(CanvasID::landscape, s, 60)[2], (Cell{"8.33 ms", Tone::text}));
            s.avgRenderMs["landscape"] = 8.34;
            QVERIFY(canvasRow(CanvasID::landscape, s, 60)[2].tone == Tone::warn);
            // With a rate of 0 the limit is worked out as if for 1 fps, 1000 / 1 / 2 = 500 ms,
            // which avoids dividing by zero and leaves 400 ms plain.
            s.avgRenderMs["landscape"] = 400;
            QVERIFY(canvasRow(CanvasID::landscape, s, 0)[2].tone == Tone::text); // 500 ms threshold
            // Nothing has been stored for the vertical canvas yet, so its missing figures read as
            // zero.
            auto vertical = canvasRow(CanvasID::vertical, s, 30);
            QCOMPARE(vertical[0].text, std::string("9:16 30 fps"));
            QCOMPARE(vertical[2].text, std::string("0.00 ms"));
            QCOMPARE(vertical[3].text, std::string("0.0 ms"));
            // A single frame is enough for either tone: a repeated one is a warning, a skipped one
            // an error.
            s.duplicatedFrames["vertical"] = 1;
            s.lateFramesSkipped["vertical"] = 1;
            QVERIFY(canvasRow(CanvasID::vertical, s, 30)[4].tone == Tone::warn);
            QVERIFY(canvasRow(CanvasID::vertical, s, 30)[5].tone == Tone::error);
            QVERIFY(canvasNote({}).ends_with("Tick jitter p99 0.00 ms."));
            // "Lagged" counts the canvas's own frames, of which a lower-rate encode takes only some.
            QVERIFY(
                canvasNote({}).starts_with("Lagged: canvas frames, at the canvas's own rate, that repeated "
                                           "the previous picture because a render was late"));
            QVERIFY(
                canvasNote({}).find("An encode at a lower rate than the canvas takes only some of them.") !=
                std::string::npos);
            // The processor draws a canvas whose thread has no graphics context, filters included.
            const std::string noContext =
                gpuProblemText("A rendering thread could not get an OpenGL ES context.");
            QVERIFY(noContext.starts_with("A rendering thread could not get an OpenGL ES context. "));
            QVERIFY(noContext.find("drawn on the processor instead, filters and effects included") !=
                    std::string::npos);
            QVERIFY(noContext.find("not drawn") == std::string::npos);
            // A missing reading shows a dash, while a measured 0 shows "0 %", so the two can't be
            // confused.
            QCOMPARE(gpuText(std::nullopt), std::string("\u2014"));
            QCOMPARE(gpuText(0.0), std::string("0 %"));
            QCOMPARE(percentText(12.3), std::string("12 %"));

            EncoderStats e;
            // 5960 / 1000 = 5.96, which one decimal rounds to 6.0.
            e.outputKbps = 5960;
            // A queue of 4 is the largest that stays plain; 5 warns. A single frame dropped before
            // encoding is already an error.
            e.queueDepth = 4;
            QCOMPARE(encoderRow(e)[6].text, std::string("6.0 Mb/s"));
            QVERIFY(encoderRow(e)[3].tone == Tone::text);
            e.queueDepth = 5;
            e.droppedBeforeEncode = 1;
            QVERIFY(encoderRow(e)[3].tone == Tone::warn);
            QVERIFY(encoderRow(e)[4].tone == Tone::error);
            QCOMPARE(mbpsText(0), std::string("0.0 Mb/s"));
            QCOMPARE(encodersEmptyText(true), std::string("Starting\u2026"));
            QCOMPARE(recordingText(true, false, 0), std::string("0 MB"));
            // Paused takes the place of the size, even though bytes have been written.
            QCOMPARE(recordingText(true, true, 5'000'000), std::string("Paused"));
            // Seconds are cut off, not rounded: 30.9 shows as 30.
            QCOMPARE(replayText(true, 30.9), std::string("30 s"));
            QCOMPARE(replayText(false, 30), std::string("Off"));
            QCOMPARE(monitoringText(std::nullopt), std::string("Off"));
            QCOMPARE(soundLostText(0), std::string("None"));
            // The argument counts samples at 48 per millisecond, so 5,760 is 120 ms. One sample is
            // about 0.02 ms but shows as 1 ms, so a loss never reads as zero.
            QCOMPARE(soundLostText(1), std::string("1 ms"));
            QCOMPARE(soundLostText(5'760), std::string("120 ms"));
            // 479,975 / 48 = 9999.48, which rounds to 9999 and stays in milliseconds. 479,999 / 48
            // = 9999.98 rounds to 10000 and switches to seconds, so rounding comes before the
            // choice of unit and "10000 ms" never appears.
            QCOMPARE(soundLostText(479'975), std::string("9999 ms"));
            QCOMPARE(soundLostText(479'999), std::string("10.0 s"));
            QCOMPARE(soundLostText(590'400), std::string("12.3 s"));
            // Both destinations fold into one "stream", and the record entry comes first although
            // it was given second.
            QCOMPARE(audioUsersText({"dest:a", "rec", "dest:b"}), std::string("record, stream"));
            QCOMPARE(kHzText(48000), std::string("48.0 kHz"));

            std::map<std::string, OutputStats> outputs;
            // The map is ordered by random ids, so the fixed result "Aab" can only come from
            // sorting the rows by name.
            for (const char* name : {"b", "A", "a"}) {
                OutputStats o = output(name, OutputState::live());
                outputs[o.id] = o;
            }
            auto rows = destinationRows(outputs);
            QCOMPARE(rows[0].name + rows[1].name + rows[2].name, std::string("Aab"));
            OutputStats o = output("x", OutputState::live());
            // Both limits are exclusive: 1.0 percent and 500 ms stay plain, 1.05 and 501 warn.
            // Frames skipped before a key frame keep the secondary tone even at 61.
            o.droppedPercent = 1.0;
            o.queueMs = 500;
            o.skippedBeforeKeyFrame = 61;
            QCOMPARE(destinationRow(o)[3], (Cell{"0 (1.0%)", Tone::text}));
            QCOMPARE(destinationRow(o)[4], (Cell{"61", Tone::secondary}));
            QVERIFY(destinationRow(o)[6].tone == Tone::text);
            o.droppedPercent = 1.05;
            o.queueMs = 501;
            QVERIFY(destinationRow(o)[3].tone == Tone::warn);
            QVERIFY(destinationRow(o)[6].tone == Tone::warn);
            // The retry number is the first argument of reconnecting.
            QCOMPARE(destinationRow(output("x", OutputState::reconnecting(3, 1)))[1],
                     (Cell{"Retry 3", Tone::error}));
            QVERIFY(destinationRow(output("x", OutputState::connecting()))[1].tone == Tone::warn);
            QVERIFY(destinationRow(output("x", OutputState::stopped()))[1].tone == Tone::secondary);

            // 100,000,000,000 bytes are 800,000,000 kbit; divided by 6160 kbit/s that is 129,870
            // s, or 36:04:30. The next case comes to 1000 s and leaves out the hours.
            QCOMPARE(timeLeftText(100'000'000'000, 6160), std::string("36:04:30"));
            QCOMPARE(timeLeftText(1'000'000'000, 8000), std::string("16:40"));
            QCOMPARE(timeLeftText(std::nullopt, 8000), std::string("\u2014"));
            QCOMPARE(freeText(std::nullopt), std::string("\u2014"));
            QVERIFY(timeLeftText(1000, 0) != "\u2014"); // divided as 1 kbit/s
            EncodingSettings encoding;
            encoding.landscape.bitrateKbps = 6000;
            encoding.vertical.bitrateKbps = 4000;
            encoding.audioKbps = 160;
            // With false the estimate adds the settings: 6000 + 4000 + 160 = 10160. With true it
            // takes the encoder's measured 5960 in place of both video rates and adds the audio
            // setting, giving 6120.
            QCOMPARE(estimatedKbps(false, {e}, encoding), 10160.0);
            QCOMPARE(estimatedKbps(true, {e}, encoding), 6120.0);
            // Megabytes are decimal, 1,000,000 bytes each.
            QCOMPARE(byteCountText(1'500'000), std::string("1.5 MB"));
        });
    }
};

DIVEZUZ_APP_SUITE(StudioRulesTest);
#include "StudioRulesTest.moc"
