// The "Stats" window of the real studio (CPU renderer) in a fresh folder: figures at once on opening
// and a tick every second while it is open; streaming to a local nginx-rtmp while recording shows a
// "LIVE" row near the set bitrate and a growing recording; the free space is the recording folder's
// own, as df reads it. Screenshots idle and live.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "app/live/DebugFixtures.h"
#include "app/model/AppModel.h"
#include "app/model/Settings.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioWindows.h"
#include "app/stats/SessionFigures.h"
#include "app/stats/StatsView.h"
#include "app/window/MainWindow.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"

#include <QLabel>
#include <QProcess>
#include <QTest>

#include <fstream>

using namespace divezuz;
using namespace divezuz::shell;

namespace {

/// The text of the label named `name` inside `view`; empty when there is none.
QString textOf(QWidget* view, const QString& name) {
    auto* label = view->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

/// Every label text of a section card.
QStringList texts(QWidget* view, const QString& section) {
    QStringList all;
    if (auto* card = view->findChild<QWidget*>(section)) {
        for (QLabel* label : card->findChildren<QLabel*>())
            all << label->text();
    }
    return all;
}

std::optional<std::int64_t> dfAvailable(const std::filesystem::path& folder) {
    QProcess df;
    df.start(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=avail"),
                                    QString::fromStdString(folder.string())});
    if (!df.waitForFinished(10000)) return std::nullopt;
    QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2) return std::nullopt;
    return lines[1].trimmed().toLongLong();
}

} // namespace

class StatsIntegration : public QObject {
    Q_OBJECT

    testing::TempDir root_;
    std::unique_ptr<Studio> studio_;

    AppModel& m() { return studio_->model(); }
    stats::StatsView* view() {
        QWidget* window = studio_->windows().find(QStringLiteral("stats"));
        return window ? window->findChild<stats::StatsView*>() : nullptr;
    }

private slots:
    void initTestCase() {
        std::filesystem::path folder = root_.path() / "data";
        std::filesystem::create_directories(folder);
        Settings small;
        small.encoding.landscape = CanvasOutputSettings{320, 180, 30, 600};
        small.recordingEnabled = true;
        std::ofstream(folder / "settings.json") << *encodeSettingsFile(small);
        Studio::Options options;
        options.launch.fresh = true;
        options.dataFolder = folder;
        options.renderer = ImageContext::Renderer::cpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
    }

    void cleanupTestCase() {
        if (!studio_) return;
        if (m().hasSession()) {
            m().stopStreaming();
            m().stopRecording();
        }
        studio_.reset();
    }

    void opensWithFiguresAndTicks() {
        QVERIFY(!m().statsPanelVisible());
        QWidget* window = studio_->windows().open(QStringLiteral("stats"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Stats"));
        QVERIFY(view());
        QVERIFY(m().statsPanelVisible());
        // The tick on opening already sampled the process.
        QVERIFY(m().memoryMB() > 0);
        QVERIFY(textOf(view(), QStringLiteral("Memory")).endsWith(QStringLiteral(" MB")));
        // What draws the pictures, and why, as the log has it.
        const RendererChoice& renderer = m().rendererChoice();
        QCOMPARE(textOf(view(), QStringLiteral("Renderer")),
                 renderer.gpu ? QStringLiteral("GPU") : QStringLiteral("CPU"));
        QVERIFY(textOf(view(), QStringLiteral("rendererReason"))
                    .startsWith(QString::fromStdString(renderer.reason)));
        QVERIFY(texts(view(), QStringLiteral("destinationsSection"))
                    .contains(QStringLiteral("No destination is live.")));
        QVERIFY(texts(view(), QStringLiteral("encodersSection"))
                    .contains(QStringLiteral("Encoders run while you're live or recording.")));
        // Free space arrives from the worker and is the recording folder's own.
        std::filesystem::path folder = m().recordingFolder();
        std::filesystem::create_directories(folder);
        QTRY_VERIFY_WITH_TIMEOUT(view()->freeBytes().has_value(), 5000);
        auto df = dfAvailable(folder);
        QVERIFY(df);
        // Other builders write to the same disk meanwhile: allow what a few seconds may change.
        QVERIFY2(std::llabs(*view()->freeBytes() - *df) < 256LL * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 vs %2").arg(*view()->freeBytes()).arg(*df)));
        QCOMPARE(textOf(view(), QStringLiteral("Sound lost")), QStringLiteral("None"));
        // A source that came too late for 1.5 s of the mix: counted also once it is gone.
        struct LateSource final : AudioSource {
            Uuid identifier = Uuid::random();
            Uuid id() const override { return identifier; }
            bool render(int, const MediaTime&, const MediaTime&, float*) override { return false; }
            std::int64_t lateFrames() const override { return 72'000; }
        };
        auto late = std::make_shared<LateSource>();
        m().engine().mixer().setSource(late, AudioChannelSettings{});
        m().engine().mixer().removeSource(late->id());
        QTRY_COMPARE_WITH_TIMEOUT(textOf(view(), QStringLiteral("Sound lost")), QStringLiteral("1500 ms"),
                                  5000);
        QCOMPARE(textOf(view(), QStringLiteral("Folder")),
                 QString::fromStdString(folder.filename().string()));
        // While open the statistics tick every second.
        int reads = view()->freeSpaceReads();
        QTRY_VERIFY_WITH_TIMEOUT(view()->freeSpaceReads() >= reads + 2, 4500);
        QTest::qWait(300);
        apptest::saveScreenshot(*window, QStringLiteral("stats-idle"));
    }

    void liveToNginxWhileRecording() {
        testing::NginxRtmp nginx(testing::NginxRtmp::Options{.tls = false});
        QVERIFY2(nginx.ok(), nginx.error().c_str());
        Destination d = m().addDestination(Platform::custom);
        d.name = "Local ingest";
        d.serverURL = nginx.serverURL(false);
        m().updateDestination(d);
        m().setStreamKey("stats", d.id);
        QVERIFY2(m().startStreaming(), m().alertMessage().value_or("").c_str());
        if (!m().isRecording()) m().startRecording();
        QVERIFY(m().isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(
            texts(view(), QStringLiteral("destinationsSection")).contains(QStringLiteral("LIVE")), 20000);
        // Past the first second on air the rate settles near the configured 600 kbit/s. It is taken
        // from two snapshots' byte counts over the time on air between them, the interval those bytes
        // were counted in: a late tick or a burst after a stall on a busy machine cannot skew it.
        std::optional<OutputStats> first;
        std::optional<OutputStats> stats;
        QVERIFY(QTest::qWaitFor([&] { return (first = m().outputStats(d.id)) && first->uptimeSeconds >= 1; },
                                60000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (stats = m().outputStats(d.id)) && stats->uptimeSeconds >= first->uptimeSeconds + 4;
            },
            60000));
        const double kbps = static_cast<double>(stats->bytesSent - first->bytesSent) * 8 / 1000 /
                            (stats->uptimeSeconds - first->uptimeSeconds);
        qInfo("bitrate %.0f kbit/s over %.1f s on air", kbps, stats->uptimeSeconds - first->uptimeSeconds);
        QVERIFY2(std::abs(kbps - 600) <= 0.3 * 600, qPrintable(QString::number(kbps)));
        QString mb1 = textOf(view(), QStringLiteral("Recording"));
        QVERIFY(mb1.endsWith(QStringLiteral(" MB")));
        std::int64_t bytes1 = stats::SessionFigures::read(m()).recordingBytes;
        QTRY_VERIFY_WITH_TIMEOUT(stats::SessionFigures::read(m()).recordingBytes > bytes1, 5000);
        QVERIFY(!texts(view(), QStringLiteral("encodersSection")).isEmpty());
        QVERIFY(texts(view(), QStringLiteral("outputsSection")).contains(QStringLiteral("record, stream")) ||
                texts(view(), QStringLiteral("outputsSection")).join(' ').contains(QStringLiteral("stream")));
        apptest::saveScreenshot(*studio_->windows().find(QStringLiteral("stats")),
                                QStringLiteral("stats-live"));
        m().stopStreaming();
        m().stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!m().hasSession(), 20000);
    }

    void closingStopsTheFastTicks() {
        QWidget* window = studio_->windows().find(QStringLiteral("stats"));
        QVERIFY(window);
        window->close();
        QTRY_VERIFY(!studio_->windows().find(QStringLiteral("stats")));
        QVERIFY(!m().statsPanelVisible());
        QVERIFY(!m().hasSession());
    }

    // A fake-live run lists its destinations as the fixtures have them.
    void fakeLiveRows() {
        studio_.reset();
        testing::TempDir root;
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.launch.fakeLive = "";
        options.renderer = ImageContext::Renderer::cpu;
        studio_ = std::make_unique<Studio>(std::move(options));
        for (Platform platform : {Platform::twitch, Platform::youtube, Platform::kick})
            m().addDestination(platform);
        QWidget* window = studio_->windows().open(QStringLiteral("stats"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(texts(view(), QStringLiteral("destinationsSection")).contains(QStringLiteral("LIVE")));
        const QStringList rows = texts(view(), QStringLiteral("destinationsSection"));
        const auto fixtures = live::DebugFixtures::fakeOutputStats(m());
        QVERIFY(fixtures.size() >= 2);
        for (const OutputStats& row : fixtures)
            QVERIFY2(rows.contains(QString::fromStdString(row.name)), qPrintable(rows.join('|')));
        QVERIFY(!m().hasSession());
        QTest::qWait(300);
        apptest::saveScreenshot(*window, QStringLiteral("stats-fake-live"));
        studio_.reset();
    }
};

DIVEZUZ_APP_SUITE(StatsIntegration);
#include "StatsIntegration.moc"
