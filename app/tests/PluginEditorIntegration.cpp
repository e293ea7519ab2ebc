// The plug-in editor inside the audio filters sheet, hosting installed LV2 plug-ins in the real mixer
// over a loud tone: the limiter's status with its look-ahead, its parameters as lv2info lists them, a
// slider that moves the running port, the state written as one undo step when the editor goes (also
// for the filter it showed before another was selected) and still there after a restart, and the
// plug-in's own X11 interface in a tool window that closes when its filter leaves the chain.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/audio/AudioUnitCatalog.h"
#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"
#include "VavirAzozuzOda/model/ToneSettings.h"
#include "app/filters/AudioFiltersSheet.h"
#include "app/filters/EffectCatalog.h"
#include "app/filters/FilterListPane.h"
#include "app/filters/PluginFilterEditor.h"
#include "app/filters/PluginState.h"
#include "app/filters/PluginWindow.h"
#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "tests/support/TempDir.h"

#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace divezuz;
using namespace divezuz::filters;

namespace {

// Both are matched against the catalog's URIs, and the tests lean on how these two differ: the
// limiter has a look-ahead, a "threshold" parameter and an X11 interface, while the amplifier has
// no "threshold", which shows when the editor has changed filters.
constexpr const char* limiterURI = "http://gareus.org/oss/lv2/dpl#stereo";
constexpr const char* ampURI = "http://plugin.org.uk/swh-plugins/amp";

// A value that lv2info doesn't print stays 0.
struct Port {
    QString name;
    double minimum = 0, maximum = 0, fallback = 0;
};

/// The control input ports lv2info lists for a plug-in, in port order.
std::vector<Port> lv2infoControls(const char* uri) {
    QProcess info;
    // If the tool can't be started or prints nothing, the result is an empty list, and the
    // comparison of sizes in the limiter test is what notices.
    info.start(QStringLiteral("lv2info"), {QString::fromLatin1(uri)});
    info.waitForFinished(20000);
    std::vector<Port> ports;
    const QStringList blocks =
        QString::fromUtf8(info.readAllStandardOutput()).split(QStringLiteral("\n\tPort "));
    // The text before the first "Port" heading describes the plug-in itself, so the first piece is
    // skipped.
    for (const QString& block : blocks.mid(1)) {
        // Both classes are needed: audio ports lack the first, and control outputs such as meters
        // lack the second.
        if (!block.contains(QStringLiteral("#ControlPort")) || !block.contains(QStringLiteral("#InputPort")))
            continue;
        Port port;
        for (QString line : block.split(QLatin1Char('\n'))) {
            line = line.trimmed();
            // Cuts the key off by its length and trims the padding: "Minimum:   -10.0" loses 8
            // characters and gives "-10.0". It reads the line by reference, after the trimming
            // above.
            auto value = [&](const char* key) { return line.mid(int(qstrlen(key))).trimmed(); };
            if (line.startsWith(QStringLiteral("Name:"))) port.name = value("Name:");
            if (line.startsWith(QStringLiteral("Minimum:"))) port.minimum = value("Minimum:").toDouble();
            if (line.startsWith(QStringLiteral("Maximum:"))) port.maximum = value("Maximum:").toDouble();
            if (line.startsWith(QStringLiteral("Default:"))) port.fallback = value("Default:").toDouble();
        }
        ports.push_back(port);
    }
    return ports;
}

// Nothing when the plug-in isn't installed. initTestCase skips the suite in that case, which is
// why the tests dereference the result without asking.
std::optional<AudioUnitCatalog::Entry> installed(const char* uri) {
    for (auto& entry : AudioUnitCatalog::installedEffects())
        if (entry.uri == uri) return entry;
    return std::nullopt;
}

// Used for the first start and for every restart; the same folder is what carries the saved
// documents from one studio to the next.
std::unique_ptr<shell::Studio> pluginEditorStudio(const std::filesystem::path& folder) {
    shell::Studio::Options options;
    options.dataFolder = folder;
    options.renderer = ImageContext::Renderer::cpu;
    auto studio = std::make_unique<shell::Studio>(std::move(options));
    studio->model().updateSettings([](Settings& s) { s.onboardingDone = true; });
    studio->show();
    return studio;
}

} // namespace

// One studio serves all tests, and init gives each a new collection with the same tone source and
// an empty history. A test opens the sheet on that source, adds plug-ins from its menu and looks
// at three places: the editor, the processor running in the mixer, and the undo label. Two of them
// restart the studio, after which pointers to the old sheet and editor must not be used.
class PluginEditorIntegration : public QObject {
    Q_OBJECT

    testing::TempDir folder_;
    // Declared after the folder so that it is destroyed first, while the folder it writes to still
    // exists.
    std::unique_ptr<shell::Studio> studio_;
    SourceDescriptor tone_{Uuid::random(), "Voice", SourceKind::tone};

    // Asked for anew each time, because a restart replaces the model along with the studio.
    AppModel& m() { return studio_->model(); }
    AudioFiltersSheet* open() {
        m().setAudioFiltersSourceID(tone_.id);
        AudioFiltersSheet* s = nullptr;
        // On a timeout QTRY_VERIFY leaves the function with a plain return, which doesn't compile
        // in one that returns a pointer; the lambda gives it a void function to leave.
        [&] {
            QTRY_VERIFY((s = qobject_cast<AudioFiltersSheet*>(studio_->mainView().sheet("audioFilters"))) &&
                        s->isVisible());
        }();
        return s;
    }
    // Does nothing but check the model when no sheet is there, so cleanup can call it again after
    // a test that closed the sheet itself.
    void close() {
        if (QDialog* d = studio_->mainView().sheet("audioFilters")) d->reject();
        QTRY_VERIFY(!m().audioFiltersSourceID());
    }
    /// Picks the effect from the sheet's "Plug-in" submenu as the user would.
    void addFromMenu(AudioFiltersSheet* s, const AudioUnitCatalog::Entry& entry) {
        const QString title = QString::fromStdString(entry.name + " — " + entry.manufacturerName);
        QAction* found = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Sent by hand at each attempt, since the menu is never really shown here; entries
                // that are filled in on this signal can then turn up in a later attempt.
                emit s->pluginMenu()->aboutToShow();
                for (QAction* a : s->pluginMenu()->actions())
                    if (a->text() == title) found = a;
                return found != nullptr;
            }(),
            20000);
        found->trigger();
    }
    // Looked up at each call, not kept: a restart makes new processors, and there may be none yet
    // just after it.
    std::shared_ptr<AudioUnitProcessor> processor(const Uuid& filter) {
        return pluginProcessor(m(), tone_.id, filter);
    }
    void restart() {
        m().saveDocuments();
        // The old studio has to be gone before the new one is built. Assigning straight away would
        // build the second over the same folder while the first still runs.
        studio_.reset();
        studio_ = pluginEditorStudio(folder_.path());
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
    }

private slots:
    void initTestCase() {
        if (!installed(limiterURI) || !installed(ampURI)) QSKIP("x42-plugins and swh-lv2 are not installed");
        studio_ = pluginEditorStudio(folder_.path());
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        EffectCatalog::shared().refresh();
    }

    // The source starts without filters, so filters()[0] is the first one a test adds, and with
    // the history cleared each undo label comes from the test's own steps.
    void init() {
        tone_.tone = ToneSettings{440, 0};
        SceneCollection collection;
        collection.sources = {tone_};
        collection.scenes = {StudioScene{Uuid::random(), "Main", {}, false, {}}};
        collection.activeSceneID = collection.scenes[0].id;
        m().setCollectionUnrecorded(collection);
        m().clearHistory();
    }

    void cleanup() { close(); }
    void cleanupTestCase() { studio_.reset(); }

    void theLimiterRunsWithItsLookAheadAndItsStateOutlivesARestart() {
        const auto limiter = *installed(limiterURI);
        AudioFiltersSheet* s = open();
        addFromMenu(s, limiter);
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Add Plug-in"));
        const Uuid id = s->filters()[0].id;
        PluginFilterEditor* editor = s->pluginEditor();
        QVERIFY(editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->status().startsWith(QStringLiteral("Running")), 15000);
        const int frames = processor(id)->latencyFrames();
        QVERIFY(frames > 0);
        // 48 frames make a millisecond, so a latency of 240 frames would read "5.0 ms".
        QCOMPARE(editor->status(),
                 QStringLiteral("Running · %1 ms look-ahead").arg(frames / 48.0, 0, 'f', 1));

        const auto listed = lv2infoControls(limiterURI);
        QCOMPARE(editor->parameters().size(), listed.size());
        // Compared by position, so the editor must keep the port order of lv2info. The small
        // tolerance covers the rounding in printed numbers.
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto& p = editor->parameters()[i];
            QCOMPARE(QString::fromStdString(p.name), listed[i].name);
            QVERIFY(std::fabs(p.minValue - listed[i].minimum) < 1e-4);
            QVERIFY(std::fabs(p.maxValue - listed[i].maximum) < 1e-4);
            QVERIFY(std::fabs(p.defaultValue - listed[i].fallback) < 1e-4);
        }
        apptest::saveScreenshot(*s, QStringLiteral("plugin-editor-limiter"));

        // The threshold slider moves the running port, and nothing else: no undo step yet.
        auto threshold = std::ranges::find(editor->parameters(), std::string("threshold"),
                                           &AudioUnitParameterInfo::identifier);
        QVERIFY(threshold != editor->parameters().end());
        // Copied out because it is used again after the restart, when this editor and its list are
        // gone; the address has to mean the same port there.
        const std::uint64_t address = threshold->address;
        auto* slider = editor->findChild<QWidget*>(QStringLiteral("threshold"))->findChild<QSlider*>();
        // The port runs from -10 to 0, so a quarter of the way up is -10 + 10 / 4 = -7.5, which a
        // float holds exactly and which can be compared without a tolerance.
        slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 4); // -7.5 dB
        QTRY_COMPARE(processor(id)->parameterValue(address).value_or(0), -7.5f);
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Add Plug-in"));

        close();
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Change Plug-in Settings"));
        // A copy, so it stays valid through the undo, the redo and the restart it is compared
        // across.
        const auto saved = m().collection().source(tone_.id)->audioFilters->at(0).audioUnit->state;
        QVERIFY(saved && !saved->empty());
        m().undo();
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Add Plug-in"));
        // Puts the tuned state back before the restart saves the documents; otherwise the state
        // from before the tuning would be saved.
        m().redo();

        restart();
        const auto& after = m().collection().source(tone_.id)->audioFilters->at(0);
        QCOMPARE(after.audioUnit->state, saved);
        QTRY_VERIFY_WITH_TIMEOUT(processor(id) && processor(id)->isReady(), 15000);
        QCOMPARE(processor(id)->parameterValue(address).value_or(0), -7.5f);
    }

    void tuningOneThenSelectingAnotherKeepsTheFirstsState() {
        AudioFiltersSheet* s = open();
        addFromMenu(s, *installed(limiterURI));
        addFromMenu(s, *installed(ampURI));
        const Uuid limiter = s->filters()[0].id, amp = s->filters()[1].id;
        // Filters stand in the order they were added; the limiter is selected explicitly so that
        // the editor shows it, not the amplifier added last.
        s->listPane()->select(limiter);
        PluginFilterEditor* editor = s->pluginEditor();
        QTRY_VERIFY_WITH_TIMEOUT(editor->status().startsWith(QStringLiteral("Running")), 15000);
        auto* slider = editor->findChild<QWidget*>(QStringLiteral("threshold"))->findChild<QSlider*>();
        slider->setValue(slider->minimum()); // -10 dB
        // With the history empty, the label checked after the next selection can only come from
        // that selection.
        m().clearHistory();

        s->listPane()->select(amp);
        QCOMPARE(s->pluginEditor(), editor); // the same editor, handed the other filter
        // Checked without waiting: the limiter's state has to be written before select() returns.
        QCOMPARE(m().undoLabel(), std::optional<std::string>("Change Plug-in Settings"));
        QTRY_VERIFY_WITH_TIMEOUT(editor->status().startsWith(QStringLiteral("Running")), 15000);
        QVERIFY(std::ranges::none_of(editor->parameters(),
                                     [](const auto& p) { return p.identifier == "threshold"; }));
        close();

        restart();
        QTRY_VERIFY_WITH_TIMEOUT(processor(limiter) && processor(limiter)->isReady(), 15000);
        // Kept in a variable because the iterator found below points into it.
        auto params = processor(limiter)->parameters();
        auto threshold =
            std::ranges::find(params, std::string("threshold"), &AudioUnitParameterInfo::identifier);
        QCOMPARE(processor(limiter)->parameterValue(threshold->address).value_or(0), -10.0f);
    }

    void theInterfaceOpensInItsOwnWindowUntilTheFilterGoes() {
        AudioFiltersSheet* s = open();
        addFromMenu(s, *installed(limiterURI));
        const Uuid id = s->filters()[0].id;
        PluginFilterEditor* editor = s->pluginEditor();
        QTRY_VERIFY_WITH_TIMEOUT(editor->windowButton()->isVisible(), 15000);
        QCOMPARE(editor->windowButton()->text(), QStringLiteral("Open ") +
                                                     QString::fromStdString(s->filters()[0].audioUnit->name) +
                                                     QStringLiteral(" Window"));
        // The window must exist as soon as the click returns, since it is looked up by filter ID
        // without waiting.
        editor->windowButton()->click();
        PluginWindow* window = PluginWindow::of(id);
        QVERIFY2(window, "the limiter's X11 interface did not embed");
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->windowFlags().testFlag(Qt::Tool));
        QVERIFY(window->interfaceWindow() != 0);
        QVERIFY(window->windowTitle().endsWith(QStringLiteral(" — Voice")));
        // Gives the plug-in time to draw. The picture is taken from the screen area, not from the
        // widget, because the interface paints into an X11 window of its own that Qt doesn't draw.
        QTest::qWait(500);
        apptest::saveScreen(QStringLiteral("plugin-window-limiter"), window->frameGeometry());
        editor->windowButton()->click();
        QCOMPARE(PluginWindow::of(id), window); // raised, not opened twice

        // The filter leaves the chain: its window goes with it.
        QPointer<PluginWindow> watched = window;
        // The QPointer turns null only when the window is destroyed, so hiding it would not pass;
        // the lookup by ID must come up empty as well.
        s->remove(id);
        QTRY_VERIFY(watched.isNull());
        QVERIFY(!PluginWindow::of(id));
    }
};

DIVEZUZ_APP_SUITE(PluginEditorIntegration);
#include "PluginEditorIntegration.moc"
