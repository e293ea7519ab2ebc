// The mixer strips in the real main window over the real engine in a fresh folder, fed by test tones:
// a fader drag is one undo step and a click none, −6 dB on a strip lowers track 1 by 6 dB (ffmpeg's
// astats on the track ring before and after), a −12 dBFS sine's RMS bar ends at three quarters, a
// meters refresh repaints meters and nothing else, clip lights clear as their meters are clicked and all
// at once from the Audio menu, the buttons and the strip menu reach the model. Screenshots of the rows
// wide and compact, light and dark.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/DBField.h"
#include "app/kit/Theme.h"
#include "app/live/ElidedLabel.h"
#include "app/mixer/AudioMeter.h"
#include "app/mixer/ChannelRow.h"
#include "app/mixer/FaderControl.h"
#include "app/mixer/GainReductionReadout.h"
#include "app/mixer/MasterRow.h"
#include "app/mixer/StripButton.h"
#include "app/mixer/StripMenu.h"
#include "app/mixer/TrackMeter.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/CompactMixer.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/MixerSlot.h"
#include "app/window/WindowLayout.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

using namespace divezuz;
using namespace divezuz::shell;
using divezuz::mixer::ChannelRow;

namespace {

SourceDescriptor sine(const std::string& name, double levelDBFS, double frequency) {
    SourceDescriptor source(Uuid::random(), name, SourceKind::tone);
    source.tone = ToneSettings{frequency, levelDBFS};
    return source;
}

/// Counts paint events per widget and layout requests below one widget.
class EventCounter : public QObject {
public:
    explicit EventCounter(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    std::map<QWidget*, int> paints;
    int layoutRequests = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == root_ || root_->isAncestorOf(w))) {
            if (event->type() == QEvent::Paint) ++paints[w];
            if (event->type() == QEvent::LayoutRequest) ++layoutRequests;
        }
        return false;
    }

private:
    QWidget* root_;
};

} // namespace

class MixerIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<Studio> studio_;
    SourceDescriptor sine_ = sine("Sine", -12, 1000);
    SourceDescriptor pattern_{Uuid::random(), "Test signal", SourceKind::testPattern};

    AppModel& m() { return studio_->model(); }
    window::CompactMixer* mixer() { return studio_->mainView().windowLayout()->mixerSlot()->mixer(); }
    ChannelRow* row(const Uuid& source) {
        for (QWidget* w : mixer()->rows())
            if (auto* r = qobject_cast<ChannelRow*>(w); r && r->source() == source) return r;
        return nullptr;
    }
    mixer::MasterRow* master() {
        return mixer()->rows().empty() ? nullptr : qobject_cast<mixer::MasterRow*>(mixer()->rows().front());
    }
    static void dark(bool on) {
        if (kit::Appearance* appearance = kit::Appearance::instance())
            appearance->apply(on ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
        else
            kit::Theme::setDark(on);
    }
    /// Puts the tone back to 0 dB and waits until the last block that may clip has been rendered: the
    /// block in flight when the gain changed and the next one, which ramps from the old gain to the
    /// new. A clear meters what waits in the rings before it puts the lights out, so from here on no
    /// block can light a meter again, however late the mixer runs.
    [[nodiscard]] bool backToZeroDecibels() {
        m().setSourceVolume(sine_.id, 0);
        return rampRendered();
    }
    /// Waits for the last block that may carry the gain from before a change just made.
    [[nodiscard]] bool rampRendered() {
        AudioMixer& mixer = m().engine().mixer();
        const std::int64_t started = mixer.blocksStarted();
        return QTest::qWaitFor([&] { return mixer.blocksRendered() >= started + 1; }, 60000);
    }
    static constexpr std::int64_t measuredFrames = 48'000;
    /// Waits, after a gain change just made, until track 1 holds a whole measured second rendered at
    /// the new gain, unbroken (a late mixer skips ahead and restarts its rings), with a few blocks
    /// spare for the limiters' delay. A slow machine only makes this take longer.
    [[nodiscard]] bool aSecondAtTheNewGain() {
        if (!rampRendered()) return false;
        AudioRing& ring = m().engine().mixer().trackRing(1);
        const std::int64_t from = ring.end() + 4 * AudioMixer::blockFrames;
        return QTest::qWaitFor(
            [&] {
                const auto [start, end] = ring.range();
                return end - std::max(start, from) >= measuredFrames;
            },
            60000);
    }
    /// The last second of track 1, through ffmpeg's astats: the RMS level in dBFS.
    double trackOneRMS(const QString& name) {
        AudioRing& ring = m().engine().mixer().trackRing(1);
        constexpr std::int64_t frames = measuredFrames;
        std::vector<float> samples(frames * 2);
        if (ring.read(samples.data(), frames, ring.end() - frames) != frames) return std::nan("");
        std::filesystem::path file = root_ / (name.toStdString() + ".f32");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   std::streamsize(samples.size() * sizeof(float)));
        testing::ProcessResult r =
            testing::run({"ffmpeg", "-hide_banner", "-nostats", "-f", "f32le", "-ar", "48000", "-ac", "2",
                          "-i", file.string(), "-af", "astats", "-f", "null", "-"});
        if (r.exitCode != 0) return std::nan("");
        // The last figure is the overall one, after the two channels'.
        std::smatch match;
        std::string text = r.output;
        double rms = std::nan("");
        std::regex figure(R"(RMS level dB: (-?[0-9.]+))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), figure); it != std::sregex_iterator();
             ++it)
            rms = std::stod((*it)[1].str());
        return rms;
    }

private slots:
    void initTestCase() {
        QVERIFY2(testing::haveProgram("ffmpeg"), "ffmpeg is missing (package ffmpeg)");
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root_.path();
        options.renderer = ImageContext::Renderer::cpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        studio_->mainWindow().resize(1400, 900);
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
    }

    void init() {
        StudioScene scene{Uuid::random(), "Main", {}, false, {}};
        // The pattern's only layer is hidden: it gets a strip, but is not heard.
        SceneItem hidden = testing::layerOf(pattern_);
        for (CanvasID canvas : {CanvasID::landscape, CanvasID::vertical}) {
            ItemLayout l = hidden.layout(canvas);
            l.visible = false;
            hidden.layouts[canvas] = l;
        }
        scene.items = {hidden};
        SceneCollection collection;
        collection.sources = {pattern_, sine_};
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        // A selected layer would put the inspector where the mixer is.
        m().setSelectedItemID(std::nullopt);
        m().setCollectionUnrecorded(collection);
        m().updateSettings([](Settings& s) { s.master.gainDB = 0; });
        m().clearHistory();
        m().setMixerFocusID(std::nullopt);
        QTRY_VERIFY(row(sine_.id) != nullptr && row(sine_.id)->isVisible());
        QTRY_VERIFY(row(pattern_.id) != nullptr && row(pattern_.id)->isVisible());
    }

    void cleanupTestCase() { studio_.reset(); }

    void stripsComeFromTheSlotsInOrderWithTheNotHeardLook() {
        QVERIFY(master());
        QCOMPARE(mixer()->rows().size(), std::size_t(3));
        // Audio inputs first, then the scene's sources.
        QCOMPARE(qobject_cast<ChannelRow*>(mixer()->rows()[1])->source(), sine_.id);
        ChannelRow* pattern = row(pattern_.id);
        QVERIFY(!pattern->isActive());
        QVERIFY(pattern->meter()->isDimmed());
        QCOMPARE(pattern->nameLabel()->toolTip(),
                 QStringLiteral("Test signal — not heard: not visible in Program"));
        ChannelRow* tone = row(sine_.id);
        QVERIFY(tone->isActive() && !tone->meter()->isDimmed());
        QVERIFY(!tone->isCompact());
        QVERIFY2(tone->monitorButton()->isVisible() && tone->filtersButton()->isVisible(),
                 qPrintable(QStringLiteral("row %1 visible %2 width %3 mixer %4")
                                .arg(tone->isVisible())
                                .arg(tone->monitorButton()->isVisibleTo(tone))
                                .arg(tone->width())
                                .arg(mixer()->isVisible())));
        QCOMPARE(tone->accessibleName(), QStringLiteral("Sine channel"));

        // Mute dims the meter; monitoring cycles; the filters button and the menu only set the model.
        tone->muteButton()->click();
        QTRY_VERIFY(m().collection().source(sine_.id)->muted);
        QTRY_VERIFY(tone->meter()->isDimmed());
        QCOMPARE(tone->muteButton()->toolTip(), QStringLiteral("Muted — click to unmute"));
        tone->muteButton()->click();
        QTRY_VERIFY(!m().collection().source(sine_.id)->muted);
        tone->monitorButton()->click();
        QVERIFY(m().collection().source(sine_.id)->monitoring == MonitoringMode::monitorAndOutput);
        QCOMPARE(tone->monitorButton()->accessibleName(), QStringLiteral("Monitoring: Monitor and Output"));
        tone->filtersButton()->click();
        QVERIFY(m().audioFiltersSourceID() == sine_.id);
        m().setAudioFiltersSourceID(std::nullopt);

        // A click on the row focuses it.
        QTest::mouseClick(tone, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        QVERIFY(m().mixerFocusID() == sine_.id);

        // The strip menu, from the document as it is when it opens.
        mixer::StripMenu* menu = tone->menu();
        menu->rebuild();
        QStringList items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) items << a->text();
        QCOMPARE(items, (QStringList{"Audio Filters…", "Advanced Audio Properties…", "Tracks", "Monitoring",
                                     "Reset Volume to 0 dB", "Reset Clip Light", "Remove"}));
        QAction* tracks = menu->actions()[3];
        QAction* track2 = tracks->menu()->actions()[1];
        QVERIFY(track2->isChecked());
        track2->trigger();
        QVERIFY(!m().collection().source(sine_.id)->tracks.contains(2));
        row(pattern_.id)->menu()->rebuild();
        QVERIFY(row(pattern_.id)->menu()->findChild<QAction*>(QStringLiteral("stripRemove")) == nullptr);
        apptest::saveScreenshot(*mixer(), QStringLiteral("mixer-wide-light"));
        dark(true);
        QTest::qWait(100);
        apptest::saveScreenshot(*mixer(), QStringLiteral("mixer-wide-dark"));
        dark(false);
    }

    void aFaderDragIsOneVolumeStepAndAClickRecordsNothing() {
        m().setSourceVolume(sine_.id, -6);
        m().clearHistory();
        mixer::FaderControl* fader = row(sine_.id)->fader();
        QPoint thumb = fader->thumbRect().center().toPoint();
        QTest::mouseClick(fader, Qt::LeftButton, Qt::NoModifier, thumb);
        QCOMPARE(m().collection().source(sine_.id)->gainDB, -6.0);
        QVERIFY(!m().undoLabel());

        QTest::mousePress(fader, Qt::LeftButton, Qt::NoModifier, thumb);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(fader, thumb + QPoint(8 * step, 0));
        QTest::mouseRelease(fader, Qt::LeftButton, Qt::NoModifier, thumb + QPoint(48, 0));
        double dragged = m().collection().source(sine_.id)->gainDB;
        QVERIFY(dragged > -6);
        QCOMPARE(m().undoLabel().value_or(""), std::string("Change Volume"));
        QTRY_COMPARE(fader->level(), dragged);
        m().undo();
        QCOMPARE(m().collection().source(sine_.id)->gainDB, -6.0);
        QVERIFY(!m().undoLabel());

        // Keys step when focused; a double click is 0 dB.
        fader->setFocus();
        QTest::keyClick(fader, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(m().collection().source(sine_.id)->gainDB, -3.0);
        QTest::mouseDClick(fader, Qt::LeftButton, Qt::NoModifier, fader->thumbRect().center().toPoint());
        QCOMPARE(m().collection().source(sine_.id)->gainDB, 0.0);
        // Assistive technology adjusts it a decibel at a time.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(fader);
        QVERIFY(accessible && accessible->valueInterface() && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("0.0 decibels"));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(m().collection().source(sine_.id)->gainDB, -1.0);
        accessible->valueInterface()->setCurrentValue(40.0);
        QCOMPARE(m().collection().source(sine_.id)->gainDB, 26.0);
        fader->clearFocus();
    }

    void minusSixDecibelsLowersTrackOneBySix() {
        m().setSourceVolume(sine_.id, 0);
        QVERIFY(aSecondAtTheNewGain());
        double before = trackOneRMS(QStringLiteral("before"));
        QVERIFY2(std::isfinite(before) && before > -30, qPrintable(QString::number(before)));

        kit::DBField* field = row(sine_.id)->levelField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("-6"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m().collection().source(sine_.id)->gainDB, -6.0);
        QVERIFY(aSecondAtTheNewGain());
        double after = trackOneRMS(QStringLiteral("after"));
        QVERIFY2(std::abs((before - after) - 6.0) <= 0.1,
                 qPrintable(QStringLiteral("%1 → %2 dB").arg(before).arg(after)));
        field->clearFocus();
    }

    void aSineAtMinusTwelveFillsItsRmsBarToThreeQuarters() {
        m().setSourceVolume(sine_.id, 0);
        // A −12 dBFS sine has an RMS of −15 dBFS: three quarters of the −60 … 0 scale.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(m().meters().reading(sine_.id).rms[0] + 15) < 0.3, 5000);
        mixer::AudioMeter* meter = row(sine_.id)->meter();
        QImage image = meter->grab().toImage();
        const double bars = meter->width() - 8;
        QColor warn = kit::Theme::color(kit::ThemeColor::warn);
        auto isWarn = [&](int x) {
            QColor c = image.pixelColor(x, 2);
            return std::abs(c.red() - warn.red()) + std::abs(c.green() - warn.green()) +
                       std::abs(c.blue() - warn.blue()) <
                   12;
        };
        // From just past the −18 dBFS line, which crosses the bar, to where the full colour stops.
        int end = int(0.7 * bars) + 2;
        QVERIFY(isWarn(end));
        while (end < image.width() && isWarn(end))
            ++end;
        // The store moves on 0.25 dB steps (about 1.5 points here): allow twice that.
        QVERIFY2(std::abs(end / bars - 0.75) <= 3 / bars,
                 qPrintable(QStringLiteral("bar ends at %1 of %2").arg(end).arg(bars)));
    }

    void aMetersRefreshRepaintsMetersOnly() {
        // A field with the caret blinks by itself; nothing of the mixer holds focus here.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        QVERIFY(apptest::settled());
        EventCounter counter(mixer());
        auto isMeter = [](QWidget* widget) {
            return qobject_cast<mixer::AudioMeter*>(widget) || qobject_cast<mixer::TrackMeter*>(widget) ||
                   qobject_cast<mixer::GainReductionReadout*>(widget);
        };
        auto meterPaints = [&] {
            int paints = 0;
            for (auto [widget, count] : counter.paints)
                if (isMeter(widget)) paints += count;
            return paints;
        };
        // Each refresh repaints the meters, however long the machine takes to paint.
        for (int i = 0; i < 6; ++i) {
            const int before = meterPaints();
            studio_->qtModel().deliver(ChangeSet(ModelChange::meters));
            QTRY_VERIFY_WITH_TIMEOUT(meterPaints() > before, 20000);
        }
        // Whatever else the refreshes asked for (a layout, another repaint) has been handled by now.
        QVERIFY(apptest::settled());
        QCOMPARE(counter.layoutRequests, 0);
        QStringList others;
        for (auto [widget, count] : counter.paints)
            if (!isMeter(widget)) others << QString::fromLatin1(widget->metaObject()->className());
        QVERIFY2(others.isEmpty(), qPrintable(others.join(", ")));
    }

    void aTrackMeterClickClearsEveryClip() {
        // Twenty decibels over a −12 dBFS tone clips every track before the limiter.
        m().setSourceVolume(sine_.id, 20);
        auto tracksClipped = [&] {
            for (const MeterReading& r : m().meters().tracks())
                if (!r.clipped) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tracksClipped(), 5000);
        QTRY_VERIFY(m().meters().reading(sine_.id).clipped);
        QTRY_VERIFY(master()->readout()->text().startsWith(QStringLiteral("GR -")));
        QVERIFY(backToZeroDecibels());
        apptest::saveScreenshot(*master(), QStringLiteral("mixer-master-clipped"));

        QTest::mouseClick(master()->meter(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::ranges::none_of(m().meters().tracks(), std::identity{}, &MeterReading::clipped), 3000);
        QVERIFY2(m().meters().reading(sine_.id).clipped, "a track click leaves the sources' lights");
        QTest::mouseClick(row(sine_.id)->meter(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m().meters().reading(sine_.id).clipped, 3000);
    }

    void theAudioMenuClearsTheMasterAndEverySourceLight() {
        m().setSourceVolume(sine_.id, 20);
        QTRY_VERIFY_WITH_TIMEOUT(m().meters().tracks().front().clipped, 5000);
        QTRY_VERIFY(m().meters().reading(sine_.id).clipped);
        QVERIFY(backToZeroDecibels());

        QAction* reset = nullptr;
        for (QAction* a : studio_->menus().menu(QStringLiteral("Audio"))->actions())
            if (apptest::shown(a) == QStringLiteral("Reset Clip Indicators")) reset = a;
        QVERIFY(reset && reset->isEnabled());
        reset->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            std::ranges::none_of(m().meters().tracks(), std::identity{}, &MeterReading::clipped), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!m().meters().reading(sine_.id).clipped, 3000);
    }

    void narrowRowsTakeTheCompactLayout() {
        QWidget host;
        host.setObjectName(QStringLiteral("mixerHost"));
        auto* column = new QVBoxLayout(&host);
        column->setSpacing(int(kit::Theme::space().xs));
        auto* masterRow = new mixer::MasterRow(studio_->qtModel(), &host);
        auto* tone = new ChannelRow(studio_->qtModel(), sine_, true, &host);
        auto* pattern = new ChannelRow(studio_->qtModel(), pattern_, false, &host);
        for (QWidget* w : std::initializer_list<QWidget*>{masterRow, tone, pattern})
            column->addWidget(w);
        QPalette palette = host.palette();
        for (bool on : {false, true}) {
            dark(on);
            palette.setColor(QPalette::Window, kit::Theme::color(kit::ThemeColor::panel));
            host.setPalette(palette);
            host.setAutoFillBackground(true);
            host.resize(360, 260);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            QTRY_VERIFY(tone->isCompact());
            QVERIFY(masterRow->isCompact());
            QVERIFY(!tone->monitorButton()->isVisible() && !tone->filtersButton()->isVisible());
            QVERIFY(!masterRow->readout()->isVisible());
            QCOMPARE(tone->height(), mixer::ChannelRow::compactHeight());
            QTest::qWait(100);
            apptest::saveScreenshot(host, on ? QStringLiteral("mixer-compact-dark")
                                             : QStringLiteral("mixer-compact-light"));
        }
        dark(false);
        host.resize(900, 200);
        QTRY_VERIFY(!tone->isCompact());
        QVERIFY(tone->monitorButton()->isVisible());
        QCOMPARE(tone->height(), mixer::StripRow::wideHeight);
    }
};

DIVEZUZ_APP_SUITE(MixerIntegration);
#include "MixerIntegration.moc"
