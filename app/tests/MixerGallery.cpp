// The mixer rows, wide and compact, and the audio properties
// sheet, under the direction this process started with, in both appearances.
// MixerDirectionsIntegration runs it once per direction in a child.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/Theme.h"
#include "app/mixer/AudioPropertiesSheet.h"
#include "app/mixer/ChannelRow.h"
#include "app/mixer/MasterRow.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/Studio.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "tests/support/TempDir.h"

#include <QTest>
#include <QVBoxLayout>

using namespace divezuz;

// Starts one studio in a fresh folder, loads a collection of three sources and saves six
// screenshots: wide rows, compact rows and the properties sheet, first light, then dark. The rows
// are built by hand in a bare host widget on the studio's model, while the sheet is the main
// view's own, opened through the model. Both passes share the studio, so the sheet has to be
// closed again before the next one starts. MixerDirectionsIntegration looks the files up by name,
// so the name parts must match on both sides.
class MixerGallery : public QObject {
    Q_OBJECT
private slots:
    void bothAppearances() {
        // Declared before the studio so that it is destroyed after it: the studio's folder
        // outlasts the studio.
        testing::TempDir root;
        shell::Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        studio.mainWindow().resize(1400, 900);
        studio.show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio.mainWindow()));
        AppModel& m = studio.model();

        SourceDescriptor tone(Uuid::random(), "Sine 1 kHz", SourceKind::tone);
        tone.tone = ToneSettings{1000, -12};
        // This strip shows the states the plain tone does not: muted, monitor only, one filter,
        // and a name long enough to crowd a 360-wide row.
        SourceDescriptor quiet(Uuid::random(), "Room tone with a rather long name", SourceKind::tone);
        quiet.tone = ToneSettings{440, -40};
        quiet.muted = true;
        quiet.monitoring = MonitoringMode::monitorOnly;
        quiet.audioFilters = std::vector{AudioFilterSpec()};
        SourceDescriptor pattern(Uuid::random(), "Test signal", SourceKind::testPattern);
        StudioScene scene{Uuid::random(), "Main", {testing::layerOf(pattern)}, false, {}};
        SceneCollection collection;
        collection.sources = {pattern, tone, quiet};
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        m.setSelectedItemID(std::nullopt);
        m.setCollectionUnrecorded(collection);
        m.setMixerFocusID(tone.id);
        // Two tones plus the pattern, whose layer is in the active scene, make three.
        QTRY_COMPARE(m.mixerSources().size(), std::size_t(3));

        QString direction = QString::fromLatin1(toString(kit::Theme::direction().id).data());
        for (bool dark : {false, true}) {
            // Has to come before the hosts are built, because each copies the panel colour into
            // its palette once.
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            QString prefix = QStringLiteral("mixer-%1-%2-").arg(direction, dark ? "dark" : "light");
            // The rows on the panel colour, wide and compact (the rail direction has no mixer slot of
            // its own in the main window).
            for (auto [width, name] : {std::pair{900, "wide"}, std::pair{360, "compact"}}) {
                QWidget host;
                QPalette palette = host.palette();
                palette.setColor(QPalette::Window, kit::Theme::color(kit::ThemeColor::panel));
                host.setPalette(palette);
                host.setAutoFillBackground(true);
                auto* column = new QVBoxLayout(&host);
                column->setSpacing(int(kit::Theme::space().xs));
                column->addWidget(new mixer::MasterRow(studio.qtModel(), &host));
                // The host is parent to every row, so the rows go with it when this width is done.
                for (const SourceDescriptor& s : m.mixerSources())
                    column->addWidget(new mixer::ChannelRow(studio.qtModel(), s,
                                                            m.activeAudioSources().contains(s.id), &host));
                host.resize(width, width == 900 ? 220 : 320);
                host.show();
                QVERIFY(QTest::qWaitForWindowExposed(&host));
                QTest::qWait(600);
                apptest::saveScreenshot(host, prefix + QString::fromLatin1(name));
            }

            m.setAudioPropertiesShown(true);
            mixer::AudioPropertiesSheet* sheet = nullptr;
            // The lookup is repeated on each try, and the null check guards isVisible until the
            // sheet exists.
            QTRY_VERIFY((sheet = studio.mainView().findChild<mixer::AudioPropertiesSheet*>()) &&
                        sheet->isVisible());
            QTest::qWait(100);
            apptest::saveScreenshot(*sheet, prefix + QStringLiteral("properties"));
            // Waiting for the flag to drop makes the next pass's request to show the sheet a real
            // change.
            sheet->reject();
            QTRY_VERIFY(!m.audioPropertiesShown());
        }
    }
};

DIVEZUZ_APP_SUITE(MixerGallery);
#include "MixerGallery.moc"
