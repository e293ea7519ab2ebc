// The settings window on a real X server over the real model in a fresh folder: the tab list and
// requests, and each page's controls changing "settings.json" and the running studio.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/model/TransitionSpec.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "app/kit/DBField.h"
#include "app/kit/FilePanel.h"
#include "app/kit/Theme.h"
#include "app/kit/TrackToggles.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/AdvancedSettingsTab.h"
#include "app/settings/AudioSettingsTab.h"
#include "app/settings/GeneralSettingsTab.h"
#include "app/settings/OutputSettingsTab.h"
#include "app/settings/PrivacySettingsTab.h"
#include "app/settings/RecordingSettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainWindow.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/IngestSimulator.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <fstream>
#include <sstream>

using namespace divezuz;
using namespace divezuz::settings;

namespace {

/// The settings file as the model last wrote it.
std::optional<Settings> savedSettings(AppModel& model) {
    // The file is opened anew on each call, so a polling check sees the latest write. Until the
    // file can be opened the result is empty, which is why callers test it before reading a field.
    std::ifstream in(model.persistence().folder() / "settings.json");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return decodeSettingsFile(text.str());
}

/// Chooses the option showing `text`, as a click in the open list does.
void chooseItem(QComboBox* picker, const QString& text) {
    // findText gives -1 for a text that is not listed. The check then records the failure with
    // that text and leaves this helper before the picker is touched.
    int index = picker->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // Setting the index from code emits currentIndexChanged but not activated, which Qt keeps for
    // the user's own choice. The signal is therefore sent by hand, after the index, so that a
    // handler reads the new item.
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

/// A window the test drives, with its own record of the screens it reported.
struct Fixture {
    // The order of the members matters, because they are destroyed from the last to the first. The
    // window goes before the screen list its callback writes to and before the studio whose model
    // it points at, and the folder goes last.
    testing::TempDir root;
    std::unique_ptr<shell::Studio> studio = apptest::freshStudio(root);
    std::vector<TelemetryScreen> screens;
    std::unique_ptr<SettingsWindow> window;

    SettingsContext context() {
        SettingsContext c;
        c.model = &studio->qtModel();
        // The studio keeps ownership of its defaults. The empty deleter makes this shared pointer
        // a plain reference, so every holder of the context has to be gone before the studio is.
        c.defaults = std::shared_ptr<UserDefaults>(&studio->defaults(), [](UserDefaults*) {});
        c.appearance = &studio->appearance();
        c.hotkeys = &studio->hotkeys();
        // The callback captures this fixture's address, so the fixture must stay where it is for
        // as long as a window made from the context lives.
        c.screenViewed = [this](TelemetryScreen s) { screens.push_back(s); };
        // A fixed list stands in for the machine's sound devices, so the audio page offers "Test
        // Sink" wherever the test runs.
        c.outputDevices = [] {
            return std::vector<AudioOutputDevice>{{"divezuz_test_sink", "Test Sink", 7}};
        };
        return c;
    }
    // Calling this again replaces the window, and page pointers taken from the earlier one are
    // then dangling.
    SettingsWindow& open() {
        window = std::make_unique<SettingsWindow>(context());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        // Xvfb has no window manager to hand the keyboard over.
        QApplication::setActiveWindow(window.get());
        return *window;
    }
    // The cast gives null when the current page is of another type, so a non-null result also
    // proves which page is showing. Select the tab before asking for its page.
    template <class Page> Page* page() { return qobject_cast<Page*>(window->page()); }
    AppModel& model() { return studio->model(); }
};

/// Picks the folder the test names, or cancels when it names none.
class ScriptedFilePanel final : public kit::FilePanel {
public:
    // Empty means the user cancels. The test holds the panel through a shared pointer and can set
    // this between two clicks.
    std::optional<std::filesystem::path> folder;
    // Counts the folder requests, cancelled ones included. It lets a test tell a cancelled dialog
    // from one that was never opened.
    int asked = 0;
    std::optional<std::filesystem::path> chooseFolder(QWidget*, const QString&) override {
        ++asked;
        return folder;
    }
    // The two file choosers answer as if cancelled and are not counted, since the tests here ask
    // only for folders.
    std::optional<std::filesystem::path> chooseFile(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseSaveFile(QWidget*, const QString&, const QString&,
                                                        const QString&) override {
        return std::nullopt;
    }
};

} // namespace

// Each slot builds its own studio over its own temporary folder, so no slot depends on settings
// left by another. Plain checks cover what a control must change before its handler returns. The
// QTRY checks run the event loop, and are used for what arrives later, such as the saved file, a
// deleted window or a finished recording. A plain check in their place would fail on timing alone.
class SettingsIntegration : public QObject {
    Q_OBJECT
private slots:
    void tabsRequestsAndScreens() {
        Fixture f;
        SettingsWindow& window = f.open();
        QCOMPARE(window.size(), QSize(880, 620));
        QCOMPARE(window.sidebar()->count(), 9);
        // Rows count from 0, so row 7 is the eighth of nine. The settings pictures below rely on
        // the same order, with About in the last row.
        QCOMPARE(window.sidebar()->item(7)->text(), QStringLiteral("Advanced"));
        QCOMPARE(window.tab(), std::string("general"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Settings — General"));
        // Opening the window reports its first tab exactly once, without a selection by the user.
        QVERIFY(f.screens == std::vector{TelemetryScreen::settingsGeneral});

        window.sidebar()->setCurrentRow(1);
        QCOMPARE(window.tab(), std::string("output"));
        QVERIFY(f.page<OutputSettingsTab>());
        // A request names a tab: switched, reported, consumed.
        f.model().setSettingsPane(std::string("hotkeys"));
        // The switch is checked without running the event loop, so the window has to act on the
        // request inside setSettingsPane.
        QCOMPARE(window.tab(), std::string("hotkeys"));
        QVERIFY(!f.model().settingsPane());
        QVERIFY(f.screens.back() == TelemetryScreen::settingsHotkeys);
        // A request naming no tab is consumed all the same.
        f.model().setSettingsPane(std::string("settingsOutput"));
        QCOMPARE(window.tab(), std::string("hotkeys"));
        QVERIFY(!f.model().settingsPane());
        // Clicking below the last row keeps the tab.
        std::size_t reported = f.screens.size();
        // The point lies 5 pixels above the bottom of the list, in the empty space under the nine
        // rows. The number of reports is compared too, so reporting the same tab a second time
        // would also fail.
        QTest::mouseClick(window.sidebar()->viewport(), Qt::LeftButton, {},
                          QPoint(20, window.sidebar()->viewport()->height() - 5));
        QCOMPARE(window.tab(), std::string("hotkeys"));
        QCOMPARE(f.screens.size(), reported);
        // The developer tools change nothing in the list.
        (void)f.studio->defaults().setBool("RurezovDeveloperTools", true);
        QCOMPARE(window.sidebar()->count(), 9);

        // One picture per tab, in the light appearance.
        for (int row = 0; row < window.sidebar()->count(); ++row) {
            window.sidebar()->setCurrentRow(row);
            QTest::qWait(50);
            apptest::saveScreenshot(window,
                                    QStringLiteral("settings-%1").arg(QString::fromStdString(window.tab())));
        }
        // The loop ended on the last row, so the last screen reported has to be the one for About.
        QVERIFY(f.screens.back() == TelemetryScreen::settingsAbout);
    }

    void menuItemOpensTheWindow() {
        Fixture f;
        QAction* item = nullptr;
        // The item is found by its object name, so a change to its visible text does not break the
        // lookup.
        for (QAction* a : f.studio->menus().menu(QStringLiteral("File"))->actions())
            if (a->objectName() == QStringLiteral("openSettings")) item = a;
        QVERIFY(item);
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        item->trigger();
        QVERIFY(f.studio->settingsWindow() && f.studio->settingsWindow()->isVisible());
        // A request made while it is closed opens it on that tab.
        f.studio->settingsWindow()->close();
        // The studio lets go of a closed window only once the event loop has run. Without this
        // wait the request below could meet the old window, and the test would not show that a new
        // one is opened.
        QTRY_VERIFY(!f.studio->settingsWindow());
        f.model().setSettingsPane(std::string("privacy"));
        QTRY_VERIFY(f.studio->settingsWindow());
        QTRY_COMPARE(f.studio->settingsWindow()->tab(), std::string("privacy"));
        // The request is consumed on this path as well. If it were kept, it would still be pending
        // after the tab it names had been opened.
        QVERIFY(!f.model().settingsPane());
        QCOMPARE(f.studio->settingsWindow()->windowTitle(), QStringLiteral("Settings — Privacy"));
        // Escape closes it as it does a dialog.
        QTest::keyClick(f.studio->settingsWindow(), Qt::Key_Escape);
        QTRY_VERIFY(!f.studio->settingsWindow());
    }

    void launchRouteOpensItsPage() {
        testing::TempDir root;
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        // A launch route carries the "settings" prefix and opens the tab "audio". A pane request
        // uses the bare tab name, which is why "settingsOutput" matches no tab in
        // tabsRequestsAndScreens.
        options.launch.route = "settingsAudio";
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        studio.show();
        // There is no polling here: show() itself has to have opened the settings window by the
        // time it returns.
        QVERIFY(studio.settingsWindow());
        QCOMPARE(studio.settingsWindow()->tab(), std::string("audio"));
        QVERIFY(qobject_cast<AudioSettingsTab*>(studio.settingsWindow()->page()));
    }

    void outputPresetReachesTheCanvases() {
        Fixture f;
        f.open();
        f.window->selectTab("output");
        auto* output = f.page<OutputSettingsTab>();
        QCOMPARE(output->presetPicker()->currentText(), QStringLiteral("Best quality"));
        QCOMPARE(output->presetNoteLabel()->text(),
                 QStringLiteral("1080p60 + 1080×1920@30 · about 10 Mb/s per pair"));
        // "Custom" is not offered while the settings match a preset. It comes into the list only
        // after the bitrate step further down.
        QCOMPARE(output->presetPicker()->findText(QStringLiteral("Custom")), -1);
        chooseItem(output->presetPicker(), QStringLiteral("Balanced"));
        Compositor& compositor = f.model().engine().compositor();
        // One choice sets both canvases: 1280 by 720 at 60 for landscape and 720 by 1280 at 30 for
        // vertical. Only the first check polls, so both have to change in the same step.
        QTRY_VERIFY(compositor.canvas(CanvasID::landscape) == (CanvasConfig{1280, 720, 60}));
        QVERIFY(compositor.canvas(CanvasID::vertical) == (CanvasConfig{720, 1280, 30}));
        QCOMPARE(f.model().undoLabel().value_or(""), std::string("Change Output Settings"));
        QTRY_VERIFY(savedSettings(f.model()) &&
                    savedSettings(f.model())->encoding.landscape.bitrateKbps == 4500);

        // Without a name findChild returns the first label it meets. That is enough while the list
        // is empty and holds just its hint.
        QVERIFY(output->plannedEncodes()->findChild<QLabel*>()->text() ==
                QStringLiteral("Enable a destination to see its encode."));

        // Two destinations the planner shares one encode between; Twitch takes no HEVC, so the codec is
        // fixed.
        f.model().addDestination(Platform::twitch);
        // This is a local copy, so the new server address means nothing to the model until
        // updateDestination hands it back.
        Destination kick = f.model().addDestination(Platform::kick);
        kick.serverURL = "rtmps://fa723fc1b171.global-contribute.live-video.net:443/app";
        f.model().updateDestination(kick);
        auto planned = f.model().plannedEncodes();
        QCOMPARE(planned.size(), std::size_t(1));
        QCOMPARE(planned[0].destinations.size(), std::size_t(2));
        // The rows are rebuilt through the event loop. Waiting for the named label first matters,
        // because the next lines read its text and findChild gives null while no row exists.
        QTRY_VERIFY(output->plannedEncodes()->findChild<QLabel*>(QStringLiteral("encodeID")));
        QCOMPARE(output->plannedEncodes()->findChild<QLabel*>(QStringLiteral("encodeID"))->text(),
                 QStringLiteral("E1"));
        QTRY_COMPARE(
            output->plannedEncodes()->findChild<QLabel*>(QStringLiteral("encodeDestinations"))->text(),
            QStringLiteral("Twitch, Kick"));
        // Rows of the earlier lists go once the event loop has run.
        QTRY_COMPARE(output->plannedEncodes()->findChildren<QLabel*>(QStringLiteral("encodeID")).size(), 1);
        QCOMPARE(output->plannedEncodes()->findChild<QLabel*>(QStringLiteral("encodeID"))->text(),
                 QStringLiteral("E1"));
        // The pointer is tested before its text is read, so a row without a codec label fails the
        // check instead of crashing the run.
        auto* codec = output->plannedEncodes()->findChild<QLabel*>(QStringLiteral("encodeCodec"));
        QVERIFY(codec && codec->text() == QStringLiteral("H.264"));

        // One step up leaves the presets: "Custom" appears and the note goes.
        auto& landscape = output->canvas(CanvasID::landscape);
        // One step is 250 kb/s: the 4500 of the "Balanced" preset becomes 4750, which the row
        // label shows as 4.75 Mb/s.
        landscape.bitrate->stepUp();
        QCOMPARE(f.model().settings().encoding.landscape.bitrateKbps, 4750);
        QCOMPARE(output->presetPicker()->currentText(), QStringLiteral("Custom"));
        // isHidden looks at the widget's own hidden state, not at whether its window is on screen.
        // The row checks in this class use it for that reason.
        QVERIFY(output->presetNoteLabel()->isHidden());
        QCOMPARE(SettingsForm::rowLabel(landscape.bitrateRow)->text(), QStringLiteral("Bitrate 4.75 Mb/s"));
        chooseItem(landscape.rateControl, QStringLiteral("Quality (CRF-like)"));
        QVERIFY(!landscape.qualityRow->isHidden());
        QCOMPARE(landscape.qualityValue->text(), QStringLiteral("65"));
        // Only the size changes with this choice. The canvas keeps the 60 frames per second it had
        // from the preset.
        chooseItem(landscape.resolution, QStringLiteral("2560 × 1440"));
        QTRY_VERIFY(compositor.canvas(CanvasID::landscape) == (CanvasConfig{2560, 1440, 60}));
        // The two canvases have separate size lists, so a landscape size must not turn up in the
        // vertical one.
        QCOMPARE(output->canvas(CanvasID::vertical).resolution->findText(QStringLiteral("2560 × 1440")), -1);

        apptest::saveScreenshot(*f.window, QStringLiteral("settings-output-custom"));
    }

    void aSizeOrRateOutsideTheListIsShownAsItIs() {
        Fixture f;
        // These values are set before the window opens, so the page has to cope with them while it
        // is being built. The change further down tests the same for a page already on screen.
        f.model().updateSettings([](Settings& s) {
            s.encoding.landscape.width = 1600;
            s.encoding.landscape.height = 900;
            s.encoding.landscape.fps = 48;
        });
        f.open();
        f.window->selectTab("output");
        auto* output = f.page<OutputSettingsTab>();
        auto& landscape = output->canvas(CanvasID::landscape);
        QCOMPARE(landscape.resolution->currentText(), QStringLiteral("1600 × 900"));
        QCOMPARE(landscape.frameRate->currentText(), QStringLiteral("48 fps"));

        // A size set while the page is open shows too, and the listed ones are still offered.
        f.model().updateSettings([](Settings& s) {
            s.encoding.landscape.width = 320;
            s.encoding.landscape.height = 180;
        });
        QTRY_COMPARE(landscape.resolution->currentText(), QStringLiteral("320 × 180"));
        // Going back to a listed size must touch the size alone. The width becomes 1280 while the
        // rate stays at the unlisted 48, as the last check shows.
        chooseItem(landscape.resolution, QStringLiteral("1280 × 720"));
        QTRY_COMPARE(f.model().settings().encoding.landscape.width, 1280);
        QCOMPARE(f.model().settings().encoding.landscape.fps, 48);
    }

    void audioReachesTheMixer() {
        Fixture f;
        f.open();
        f.window->selectTab("audio");
        auto* audio = f.page<AudioSettingsTab>();
        QCOMPARE(audio->masterLevel()->text(), QStringLiteral("0.0 dB"));
        QCOMPARE(audio->ceiling()->text(), QStringLiteral("−1.0 dB"));
        QCOMPARE(audio->releaseValue()->text(), QStringLiteral("60 ms"));
        QCOMPARE(audio->monitoringDevice()->currentText(), QStringLiteral("System default"));
        QCOMPARE(audio->peakFall()->currentText(), QStringLiteral("Fast (23.5 dB/s)"));

        audio->masterLevel()->setFocus();
        // The field already holds "0.0 dB", so its text is selected first and the typed value
        // replaces it. Return then commits the entry.
        audio->masterLevel()->selectAll();
        QTest::keyClicks(audio->masterLevel(), QStringLiteral("-6"));
        QTest::keyClick(audio->masterLevel(), Qt::Key_Return);
        QCOMPARE(f.model().engine().mixer().master().gainDB, -6.0);
        // The field takes a typed hyphen but shows a true minus sign, so the expected texts on
        // this page use that character too.
        QCOMPARE(audio->masterLevel()->text(), QStringLiteral("−6.0 dB"));
        QCOMPARE(f.model().undoLabel().value_or(""), std::string("Change Master Bus"));

        audio->limiter()->click();
        QVERIFY(audio->ceilingRow()->isHidden() && audio->releaseRow()->isHidden());
        QVERIFY(!f.model().engine().mixer().master().limiterEnabled);
        // Switching the limiter off hides its rows but must not reset them: after the second click
        // the ceiling is still −1.0 dB.
        audio->limiter()->click();
        QCOMPARE(audio->ceiling()->text(), QStringLiteral("−1.0 dB"));

        chooseItem(audio->peakFall(), QStringLiteral("Slow (8.6 dB/s, PPM type II)"));
        QVERIFY(f.model().meterBank().decay() == MeterBallistics::Decay::slow);
        chooseItem(audio->monitoringDevice(), QStringLiteral("Test Sink"));
        // The setting keeps the device's identifier, not the name shown in the list. "System
        // default" is stored as no value at all, as the next choice proves.
        QCOMPARE(f.model().settings().monitoringDeviceUID.value_or(""), std::string("divezuz_test_sink"));
        chooseItem(audio->monitoringDevice(), QStringLiteral("System default"));
        QVERIFY(!f.model().settings().monitoringDeviceUID);
        QTRY_VERIFY(savedSettings(f.model()) && savedSettings(f.model())->meterDecay == "slow" &&
                    savedSettings(f.model())->master.gainDB == -6.0);
    }

    void recordingFieldsAndFolder() {
        Fixture f;
        auto panel = std::make_shared<ScriptedFilePanel>();
        // The panel is installed for the whole process, not for this window, so it has to be in
        // place before the button is clicked and taken out again before the slot ends.
        kit::FilePanel::install(panel);
        f.open();
        f.window->selectTab("recording");
        auto* recording = f.page<RecordingSettingsTab>();
        QCOMPARE(recording->split()->currentText(), QStringLiteral("Never"));
        QCOMPARE(recording->replayLength()->currentText(), QStringLiteral("30 s"));
        QVERIFY(recording->codecRow()->isHidden());
        QCOMPARE(recording->tracks()->chip(1)->accessibleName(), QStringLiteral("Track 1 on"));

        chooseItem(recording->split(), QStringLiteral("Every 2 GB"));
        // "2 GB" is counted in decimal units and stored as 2000 megabytes. Splitting by time stays
        // at 0, so only one of the two limits is in force.
        QCOMPARE(f.model().settings().recording.splitMegabytes, 2000.0);
        QCOMPARE(f.model().settings().recording.splitMinutes, 0.0);
        QCOMPARE(f.model().undoLabel().value_or(""), std::string("Change Recording Settings"));

        chooseItem(recording->mode(), QStringLiteral("Separate high-quality encode"));
        // The codec row was hidden in the mode the page started with and appears only once the
        // recording has an encode of its own.
        QVERIFY(!recording->codecRow()->isHidden());
        QCOMPARE(recording->qualityValue()->text(), QStringLiteral("75"));
        chooseItem(recording->codec(), QStringLiteral("ProRes 422 (editing, large)"));
        // ProRes leaves no rate control or quality to choose, so those rows go and the container
        // is locked. Choosing HEVC next gives the later steps a codec with a bitrate.
        QVERIFY(recording->rateControlRow()->isHidden() && recording->qualityRow()->isHidden());
        QVERIFY(!recording->container()->isEnabled());
        chooseItem(recording->codec(), QStringLiteral("HEVC"));
        chooseItem(recording->rateControl(), QStringLiteral("CBR (constant bitrate)"));
        QCOMPARE(SettingsForm::rowLabel(recording->bitrateRow())->text(), QStringLiteral("Bitrate 20 Mb/s"));

        // Chips are numbered from 1, like the tracks. Track 1 starts on, so adding track 3 gives a
        // mask of exactly those two.
        QTest::mouseClick(recording->tracks()->chip(3), Qt::LeftButton);
        QVERIFY(f.model().settings().recording.tracks ==
                (TrackMask{TrackMask::track(1), TrackMask::track(3)}));

        recording->fileName()->setFocus();
        // This moves the cursor to the end without selecting anything. Typing over a selection
        // would replace the template instead of adding to it.
        recording->fileName()->end(false);
        QTest::keyClicks(recording->fileName(), QStringLiteral(" take"));
        // The template follows each key, with no Return needed. The example note expands it at
        // once: "%canvas take" is shown ending in "16x9 take".
        QVERIFY(f.model().settings().recording.filenameTemplate.ends_with("%canvas take"));
        QVERIFY(recording->exampleNote()->text().endsWith(QStringLiteral(" 16x9 take”")));

        // Cancelled: nothing changes.
        recording->chooseButton()->click();
        // The count proves that the panel was asked and its empty answer respected, rather than
        // the click having done nothing.
        QCOMPARE(panel->asked, 1);
        QVERIFY(!f.model().settings().recordingFolderBookmark);
        testing::TempDir chosen;
        panel->folder = chosen.path();
        recording->chooseButton()->click();
        QCOMPARE(f.model().recordingFolder(), chosen.path());
        QCOMPARE(recording->folderPath()->toolTip(), QString::fromStdString(chosen.path().string()));
        QTRY_VERIFY(savedSettings(f.model()) && savedSettings(f.model())->recording.splitMegabytes == 2000 &&
                    savedSettings(f.model())->recordingFolderBookmark);
        apptest::saveScreenshot(*f.window, QStringLiteral("settings-recording-separate"));
        // The real panel must not stay replaced for the slots that follow. The recording below
        // does not need a panel.
        kit::FilePanel::install(nullptr);

        // The next recording goes to the chosen folder, named by the template.
        chooseItem(recording->mode(), QStringLiteral("Same as stream (no re-encode)"));
        apptest::useSmallCanvases(f.model());
        // The name is worked out before the recording starts and from its own reading of the
        // clock, so its time may be slightly earlier than the one in the file name.
        std::string expected = f.model().recordingBaseName(
            f.model().settings().orientation, f.model().settings().recording.filenameTemplate, Date::now());
        f.model().startRecording();
        QVERIFY2(f.model().isRecording(), f.model().alertMessage().value_or("").c_str());
        // The whole page is locked while a recording runs. It opens again only when the session is
        // gone, which is checked at the end of this slot.
        QVERIFY(!recording->widget()->isEnabled());
        // Stopped once the file has video, however long the first frames take on this machine.
        auto encodedFrames = [&] {
            // Frames are summed over all encodes of the session. Without a session the sum is 0,
            // so the wait below simply goes on.
            int frames = 0;
            if (const auto& session = f.model().session())
                for (const auto& encode : session->encoderStats())
                    frames += encode.framesOut;
            return frames;
        };
        QTRY_VERIFY_WITH_TIMEOUT(encodedFrames() >= 3, 60000);
        f.model().stopRecording();
        // Stopping finishes in the background. The list of recordings is read only when no stop is
        // pending and the recording flag is off.
        QTRY_VERIFY_WITH_TIMEOUT(!f.model().pendingRecordingStops() && !f.model().isRecording(), 30000);
        // The folder's contents are gathered only for the failure message, to show what was
        // written if no recording was listed.
        std::string listing;
        for (const auto& entry : std::filesystem::directory_iterator(chosen.path()))
            listing += entry.path().filename().string() + "; ";
        QVERIFY2(!f.model().lastRecordings().empty(),
                 (listing + f.model().alertMessage().value_or("")).c_str());
        const auto& file = f.model().lastRecordings().front();
        QCOMPARE(file.parent_path(), chosen.path());
        // The clock may have ticked a second between the two expansions.
        QVERIFY2(file.filename().string().starts_with(expected.substr(0, expected.size() - 14)),
                 file.filename().string().c_str());
        // The comparison above leaves off the last 14 characters, and " 16x9 take" already fills
        // ten of them. The word from the template therefore needs a check of its own.
        QVERIFY(file.filename().string().find("take") != std::string::npos);
        auto probe = testing::probeMedia(file);
        QVERIFY(probe.ok && probe.stream("video"));
        // The session can outlast the recording flag, so the page is tested only after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(!f.model().hasSession(), 10000);
        QVERIFY(recording->widget()->isEnabled());
    }

    void recordingNoteNamesTheRemuxItemWhereTheMenuBarHasIt() {
        Fixture f;
        // The item as the menu bar shows it: its menu's title, then its own.
        QString path;
        // The expected path is read from the live menus instead of being written out here. If the
        // item is moved or renamed, this test fails until the note on the page follows.
        for (QAction* menu : f.studio->mainWindow().menuBar()->actions())
            if (menu->menu())
                for (QAction* item : menu->menu()->actions())
                    if (apptest::shown(item).startsWith(QStringLiteral("Remux")))
                        path = apptest::shown(menu) + QStringLiteral(" ▸ ") + apptest::shown(item);
        QVERIFY(!path.isEmpty());
        f.open();
        f.window->selectTab("recording");
        QStringList notes;
        for (QLabel* label : f.window->page()->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("Remux"))) notes << label->text();
        // Exactly one note may mention the item. A wrong count also ends the slot here, before
        // front() is called on an empty list.
        QCOMPARE(notes.size(), qsizetype(1));
        QVERIFY2(notes.front().contains(path), qPrintable(notes.front() + QStringLiteral(" / ") + path));
    }

    void generalAppearanceAndSceneChange() {
        Fixture f;
        f.open();
        auto* general = f.page<GeneralSettingsTab>();
        QVERIFY(general);
        QCOMPARE(general->sceneChange()->currentText(), QStringLiteral("Fade 0.3 s"));
        for (QAbstractButton* segment : general->appearance()->buttons())
            if (segment->text() == QStringLiteral("Dark")) segment->click();
        // The appearance is kept in the studio's defaults, not in the settings file the other
        // pages write to.
        QCOMPARE(f.studio->defaults().string("RurezovAppearance").value_or(""), std::string("dark"));
        QVERIFY(kit::Theme::isDark());
        // Every segment is checked, so a second one left checked beside "Dark" would fail.
        for (QAbstractButton* segment : general->appearance()->buttons())
            QCOMPARE(segment->isChecked(), segment->text() == QStringLiteral("Dark"));
        apptest::saveScreenshot(*f.window, QStringLiteral("settings-general-dark"));
        // A transition none of the choices stands for selects none, and the field names it.
        TransitionSpec wipe = TransitionSpec::fade(800);
        wipe.kind = TransitionKind::lumaWipe;
        f.model().setTransition(wipe);
        QCOMPARE(general->sceneChange()->currentIndex(), -1);
        // The count stays at four because no item is added for an unlisted transition. The
        // resolution picker behaves differently and does show an unlisted size as its current
        // item.
        QCOMPARE(general->sceneChange()->count(), 4);
        QCOMPARE(general->sceneChange()->placeholderText(), QStringLiteral("Luma Wipe 0.8 s"));
        QTest::qWait(100);
        apptest::saveScreenshot(*f.window, QStringLiteral("settings-general-scene-change-wipe"));
        // Kinds the picker does not offer, chosen where a user chooses them, keep the fade's 0.3 s: the
        // field names them, selects no fade and says where they are set.
        f.model().setTransitionDuration(300);
        // isVisibleTo tells whether the note would show if the window did. It is still hidden
        // here, so its appearance below comes from the kinds chosen in the menu.
        QVERIFY(!general->sceneChangeNote()->isVisibleTo(f.window.get()));
        QMenu* kinds = nullptr;
        for (QAction* item : f.studio->menus().menu(QStringLiteral("Scene"))->actions())
            if (apptest::shown(item) == QStringLiteral("Transition")) kinds = item->menu();
        QVERIFY(kinds);
        for (const char* kind : {"Stinger", "Slide"}) {
            apptest::actionNamed(*kinds, QString::fromLatin1(kind))->trigger();
            // The length is still that of "Fade 0.3 s". A picker that matched on length alone
            // would select that fade for a stinger or a slide, which the next check rules out.
            QCOMPARE(f.model().collection().transitions.current.durationMs, std::int64_t(300));
            QCOMPARE(general->sceneChange()->currentIndex(), -1);
            QCOMPARE(general->sceneChange()->currentText(), QString());
            QVERIFY(general->sceneChange()->placeholderText().startsWith(QString::fromLatin1(kind)));
            QVERIFY(general->sceneChangeNote()->isVisibleTo(f.window.get()));
            QCOMPARE(general->sceneChangeNote()->text(),
                     QString::fromLatin1(kind) +
                         QStringLiteral(" is set under Scene ▸ Transition; choosing here replaces it."));
        }
        QTest::qWait(100);
        apptest::saveScreenshot(*f.window, QStringLiteral("settings-general-scene-change-slide"));
        // Choosing here replaces the slide set through the menu. The length becomes 600 ms, the
        // note goes, and the change gets its own undo step.
        chooseItem(general->sceneChange(), QStringLiteral("Fade 0.6 s"));
        QCOMPARE(f.model().transitionDurationMs(), std::int64_t(600));
        QVERIFY(!general->sceneChangeNote()->isVisibleTo(f.window.get()));
        QCOMPARE(f.model().undoLabel().value_or(""), std::string("Change Transition"));
        chooseItem(general->sceneChange(), QStringLiteral("Cut"));
        // A cut is expressed as a transition of length 0.
        QCOMPARE(f.model().transitionDurationMs(), std::int64_t(0));
        QVERIFY(general->orientation()->isEnabled());
        chooseItem(general->orientation(), QStringLiteral("Portrait 9:16"));
        QVERIFY(f.model().settings().orientation == CanvasID::vertical);
        // The theme is read through a static call and not through the fixture, so the slot puts it
        // back to light before it ends.
        for (QAbstractButton* segment : general->appearance()->buttons())
            if (segment->text() == QStringLiteral("Light")) segment->click();
        QVERIFY(!kit::Theme::isDark());
    }

    void privacyStreamerModeAndKeys() {
        Fixture f;
        AppModel& m = f.model();
        Destination twitch = m.addDestination(Platform::twitch);
        Destination kick = m.addDestination(Platform::kick);
        m.setStreamKey("live_twitch_key", twitch.id);
        m.setStreamKey("kick-key", kick.id);
        // This identifier belongs to none of the model's destinations, so its key stands for one
        // kept by another profile in the same store.
        Uuid elsewhere = Uuid::random();
        m.keyStore().setKey(std::string("other-profile-key"), elsewhere);
        f.open();
        f.window->selectTab("privacy");
        auto* privacy = f.page<PrivacySettingsTab>();
        QVERIFY(!privacy->shareStatistics()->isChecked());
        privacy->streamerMode()->click();
        QVERIFY(m.settings().streamerMode);
        QTRY_VERIFY(savedSettings(m) && savedSettings(m)->streamerMode);
        // Only the keys of this model's own destinations go. The foreign key survives, and both
        // destinations stay in the list without their keys.
        privacy->removeKeys()->click();
        QVERIFY(!m.keyStore().key(twitch.id));
        QVERIFY(!m.keyStore().key(kick.id));
        QCOMPARE(m.keyStore().key(elsewhere).value_or(""), std::string("other-profile-key"));
        QCOMPARE(m.destinations().size(), std::size_t(2));
    }

    void advancedRenderer() {
        Fixture f;
        f.open();
        f.window->selectTab("advanced");
        auto* advanced = f.page<AdvancedSettingsTab>();
        QCOMPARE(advanced->renderer()->currentText(), QStringLiteral("Automatic"));
        // rowLabel takes the row and not the control in it, hence the step up to the picker's
        // parent.
        QCOMPARE(SettingsForm::rowLabel(advanced->renderer()->parentWidget())->text(),
                 QStringLiteral("Renderer"));
        chooseItem(advanced->renderer(), QStringLiteral("CPU"));
        // The stored choice changes at once, while requestedRenderer keeps the value this process
        // started with. The two differ until the next start.
        QVERIFY(f.model().settings().renderer == RendererPreference::cpu);
        // It applies from the next start.
        QVERIFY(f.model().requestedRenderer() == RendererPreference::automatic);
        QTRY_VERIFY(savedSettings(f.model()) &&
                    savedSettings(f.model())->renderer == RendererPreference::cpu);
        bool noted = false;
        for (QLabel* label : advanced->findChildren<QLabel*>())
            noted = noted || label->text().contains(QStringLiteral("Applies from the next start"));
        QVERIFY(noted);
        apptest::saveScreenshot(*f.window, QStringLiteral("settings-advanced-renderer"));

        // Automatic again is the default: nothing is written for it.
        chooseItem(advanced->renderer(), QStringLiteral("Automatic"));
        QVERIFY(!f.model().settings().renderer);
        // A change made elsewhere shows in the picker.
        f.model().updateSettings([](Settings& s) { s.renderer = RendererPreference::gpu; });
        // The picker is read straight after the update, so the page has to refresh itself inside
        // updateSettings.
        QCOMPARE(advanced->renderer()->currentText(), QStringLiteral("GPU"));
    }

    void advancedTestServers() {
        // The simulator is declared before the fixture and so outlives the studio and window that
        // talk to it.
        testing::IngestSimulator sim;
        QVERIFY(sim.ok());
        Fixture f;
        (void)f.studio->defaults().setBool("RurezovDeveloperTools", false);
        SettingsContext context = f.context();
        std::uint16_t port = sim.statusPort();
        // The port is captured by reference and read on each fetch, so the test can later point
        // the same window at another port. The waits on busy() keep it from changing while a fetch
        // runs.
        context.fetchTestServers = [&port] { return TestServers::fetch(port, 3); };
        // The window is made here and not through open(), because open() builds a fresh context
        // that would lack the fetch function.
        f.window = std::make_unique<SettingsWindow>(context);
        f.window->show();
        f.window->selectTab("advanced");
        auto* advanced = f.page<AdvancedSettingsTab>();
        QVERIFY(advanced->testServers()->isHidden());
        advanced->developerTools()->click();
        QVERIFY(!advanced->testServers()->isHidden());
        advanced->addButton()->click();
        // The button is locked while a search runs, so a second one cannot start on top of it.
        // This is checked before the event loop runs again, so the click must return without
        // waiting for the servers.
        QVERIFY(!advanced->addButton()->isEnabled());
        QCOMPARE(advanced->addButton()->text(), QStringLiteral("Looking for the servers…"));
        QTRY_VERIFY_WITH_TIMEOUT(!advanced->busy(), 10000);
        std::size_t servers = sim.servers().size();
        QVERIFY(advanced->statusLabel()->text().startsWith(QString::number(servers) +
                                                           QStringLiteral(" test destinations ready")));
        // The status text, the model and the count on the page must all agree with the number of
        // servers the simulator reports.
        QCOMPARE(f.model().testDestinations().size(), servers);
        QCOMPARE(advanced->testCount()->text(), QString::number(servers));
        QVERIFY(f.model().settings().rehearsalEnabled);
        apptest::saveScreenshot(*f.window, QStringLiteral("settings-advanced-servers"));
        advanced->removeButton()->click();
        QVERIFY(f.model().testDestinations().empty());
        // Removing the last test destination leaves nothing to remove or report, so both the
        // button and the status line disappear.
        QVERIFY(advanced->removeButton()->isHidden() && advanced->statusLabel()->isHidden());

        // Nothing answers: the directory's own failure text.
        sim.stopNginx();
        // The fetch function reads this variable, so the next click asks a port other than the
        // simulator's, without a new window or context.
        port = 1;
        advanced->addButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!advanced->busy(), 10000);
        // The full text is compared, since it tells the user which script to start.
        QCOMPARE(
            advanced->statusLabel()->text(),
            QStringLiteral(
                "The test servers aren't running. Start them with tools/ingest-sim/testservers.sh start."));
    }
};

DIVEZUZ_APP_SUITE(SettingsIntegration);
#include "SettingsIntegration.moc"
