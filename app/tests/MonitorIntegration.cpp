// The monitor heard: a studio on a private PipeWire server with two null sinks, a monitored 1 kHz tone,
// and the Audio settings page choosing where it plays. pw-record on each sink's monitor says where the
// tone is, at which level; the Stats window names the device; a sink that appears or goes moves the
// tone; monitoring off is silence.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/audio/AudioOutputDevice.h"
#include "VavirAzozuzOda/tests/ToneAnalysis.h"
#include "app/kit/DBField.h"
#include "app/model/AppModel.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/settings/AudioSettingsTab.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioWindows.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <map>

using namespace divezuz;

namespace {

/// The level of 1 kHz on each named sink over `ms` milliseconds of its recording, the first half
/// second left out. The listening lasts until every recording holds that much sound, however long a
/// busy machine takes to get there; a recording that never does (the cap only catches a hang) is too
/// short to judge and reads as silence, which fails every check for a tone.
std::map<std::string, double> levelsOn(const testing::PipeWireServer& server,
                                       const std::vector<std::string>& sinks, int ms = 2500) {
    auto file = [&](const std::string& sink) { return server.dir() / (sink + ".wav"); };
    std::map<std::string, std::unique_ptr<testing::Process>> recorders;
    for (const auto& sink : sinks) {
        // An earlier listening's file holds enough sound before this recorder has written any.
        std::filesystem::remove(file(sink));
        recorders[sink] = server.record(sink, file(sink));
    }
    // Stereo Float32 after a header of well under 4 KiB.
    const std::uintmax_t bytes = std::uintmax_t(ms) * 48 * 2 * sizeof(float) + 4096;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& sink : sinks) {
                std::error_code ec;
                const std::uintmax_t size = std::filesystem::file_size(file(sink), ec);
                if (ec || size < bytes) return false;
            }
            return true;
        },
        60'000);
    std::map<std::string, double> levels;
    for (auto& [sink, recorder] : recorders) {
        recorder->stop(SIGINT);
        auto heard = testing::channel(testing::readFloatWav(file(sink)), 0);
        if (heard.size() < std::size_t(ms) * 48) {
            levels[sink] = -400;
            continue;
        }
        heard.erase(heard.begin(), heard.begin() + 24'000);
        levels[sink] = testing::windowedTone(heard, 1000).medianLevelDb;
    }
    return levels;
}

void choose(QComboBox* picker, const QString& text) {
    const int index = picker->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

QString monitoringTile(shell::Studio& studio) {
    QWidget* window = studio.windows().find(QStringLiteral("stats"));
    auto* label = window ? window->findChild<QLabel*>(QStringLiteral("Monitoring")) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

class MonitorIntegration : public QObject {
    Q_OBJECT
private slots:
    void monitoredToneFollowsTheChosenSink() {
        testing::PipeWireServer server;
        QVERIFY2(server.ok(), server.error().c_str());
        QVERIFY(server.createNullSink("other-sink", "Other Sink", 10));
        // Before anything in this process talks to the sound server.
        PipeWireConnection::setSharedRemote(server.remote());

        // A normal run (fresh ones play nothing) in a folder of its own.
        testing::TempDir root;
        shell::Studio::Options options;
        options.dataFolder = root.path() / "data";
        options.renderer = ImageContext::Renderer::cpu;
        shell::Studio studio(std::move(options));
        AppModel& m = studio.model();

        SourceDescriptor tone(Uuid::random(), "Tone", SourceKind::tone);
        tone.tone = ToneSettings{1000, -12};
        tone.monitoring = MonitoringMode::monitorOnly;
        SceneCollection c = m.collection();
        QVERIFY(!c.scenes.empty());
        c.sources.push_back(tone);
        for (StudioScene& scene : c.scenes)
            scene.items.push_back(
                SceneItem(Uuid::random(), tone.id, testing::boxAt(0, 0, 1, 1), testing::boxAt(0, 0, 1, 1)));
        m.setCollectionUnrecorded(c);
        QVERIFY(m.hasMonitorOutput());
        QCOMPARE(m.monitorDeviceName().value_or(""), std::string("Test Sink"));

        settings::SettingsWindow& window = studio.openSettings();
        window.selectTab("audio");
        auto* audio = qobject_cast<settings::AudioSettingsTab*>(window.page());
        QVERIFY(audio);
        QCOMPARE(audio->monitoringDevice()->count(), 3);
        QVERIFY(studio.windows().open(QStringLiteral("stats")));
        QTRY_COMPARE(monitoringTile(studio), QStringLiteral("Test Sink"));

        // The monitor level and the chosen sink, as the page sets them.
        audio->monitorLevel()->setFocus();
        audio->monitorLevel()->selectAll();
        QTest::keyClicks(audio->monitorLevel(), QStringLiteral("-6"));
        QTest::keyClick(audio->monitorLevel(), Qt::Key_Return);
        QCOMPARE(m.settings().master.monitorGainDB, -6.0);
        choose(audio->monitoringDevice(), QStringLiteral("Other Sink"));
        QCOMPARE(m.settings().monitoringDeviceUID.value_or(""), std::string("other-sink"));
        QCOMPARE(m.monitorDeviceName().value_or(""), std::string("Other Sink"));
        auto levels = levelsOn(server, {"other-sink", "test-sink"});
        QVERIFY2(std::abs(levels["other-sink"] + 18) <= 0.5,
                 qPrintable(QString::number(levels["other-sink"])));
        QVERIFY2(levels["test-sink"] < -90, qPrintable(QString::number(levels["test-sink"])));
        QTRY_COMPARE(monitoringTile(studio), QStringLiteral("Other Sink"));
        apptest::saveScreenshot(*audio, QStringLiteral("settings-audio-monitoring"));

        // Back to the system default.
        choose(audio->monitoringDevice(), QStringLiteral("System default"));
        QVERIFY(!m.settings().monitoringDeviceUID);
        levels = levelsOn(server, {"other-sink", "test-sink"});
        QVERIFY2(std::abs(levels["test-sink"] + 18) <= 0.5, qPrintable(QString::number(levels["test-sink"])));
        QVERIFY2(levels["other-sink"] < -90, qPrintable(QString::number(levels["other-sink"])));

        // A chosen sink that is not there yet plays on the default until it comes, and the default
        // takes over again when it goes.
        m.updateSettings([](Settings& s) { s.monitoringDeviceUID = "late-sink"; });
        QCOMPARE(m.monitorDeviceName().value_or(""), std::string("Test Sink"));
        QVERIFY(server.createNullSink("late-sink", "Late Sink", 5));
        QTRY_COMPARE_WITH_TIMEOUT(m.monitorDeviceName().value_or(""), std::string("Late Sink"), 10000);
        levels = levelsOn(server, {"late-sink", "test-sink"});
        QVERIFY2(std::abs(levels["late-sink"] + 18) <= 0.5, qPrintable(QString::number(levels["late-sink"])));
        QVERIFY2(levels["test-sink"] < -90, qPrintable(QString::number(levels["test-sink"])));
        std::optional<std::uint32_t> late;
        for (const auto& device : AudioOutputDevice::all())
            if (device.uid == "late-sink") late = device.deviceID;
        QVERIFY(late);
        QCOMPARE(server.run({"pw-cli", "destroy", std::to_string(*late)}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m.monitorDeviceName().value_or(""), std::string("Test Sink"), 10000);

        // Monitoring off: no output, nothing on any sink.
        c = m.collection();
        c.sources.back().monitoring = MonitoringMode::off;
        m.setCollectionUnrecorded(c);
        QVERIFY(!m.hasMonitorOutput());
        QVERIFY(!m.monitorDeviceName());
        levels = levelsOn(server, {"other-sink", "test-sink"}, 1500);
        QVERIFY2(levels["test-sink"] < -90, qPrintable(QString::number(levels["test-sink"])));
        QVERIFY2(levels["other-sink"] < -90, qPrintable(QString::number(levels["other-sink"])));
        QTRY_COMPARE(monitoringTile(studio), QStringLiteral("Off"));
    }
};

DIVEZUZ_APP_SUITE(MonitorIntegration);
#include "MonitorIntegration.moc"
