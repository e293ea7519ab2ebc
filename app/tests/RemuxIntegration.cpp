// "Remux Recording to MP4…" from the Stream menu through the studio's file panel (a scripted one in
// the desktop dialog's place), remuxing fragmented files that ffmpeg made the way the studio records:
// what the panels are asked, the notice, the copy's streams and packets as ffprobe reads them, a name
// without extension, a cancelled panel, a damaged file, and two remuxes into one file.
#include "AppTestSupport.h"

#include "app/kit/FilePanel.h"
#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainWindow.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QMenu>
#include <QTest>

#include <deque>

using namespace divezuz;

namespace {

/// A fragmented file with H.264 video and AAC audio, written as the studio writes its recordings.
bool makeFragmented(const std::filesystem::path& file, const char* format) {
    return testing::run({"ffmpeg",
                         "-v",
                         "error",
                         "-y",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=320x180:rate=30",
                         "-f",
                         "lavfi",
                         "-i",
                         "sine=frequency=1000:sample_rate=48000",
                         "-t",
                         "2",
                         "-c:v",
                         "libx264",
                         "-preset",
                         "veryfast",
                         "-pix_fmt",
                         "yuv420p",
                         "-g",
                         "30",
                         "-c:a",
                         "aac",
                         "-movflags",
                         "empty_moov+default_base_moof+delay_moov",
                         "-frag_duration",
                         "500000",
                         "-f",
                         format,
                         file.string()})
               .exitCode == 0;
}

/// Each stream's codec and packet count, and the duration, as ffprobe reads them.
std::string probe(const std::filesystem::path& file) {
    return testing::run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                         "stream=codec_type,codec_name,nb_read_packets", "-of", "compact", file.string()})
        .output;
}

/// Answers the studio's file panel from a script: a path chooses it, none cancels. Keeps what each
/// request asked.
class ScriptedPanel final : public kit::FilePanel {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    QStringList titles;
    QStringList filters;
    /// The open panel's folder, the save panel's suggested path.
    QStringList places;

    std::optional<std::filesystem::path> chooseFolder(QWidget*, const QString&) override { return next(); }
    std::optional<std::filesystem::path> chooseFile(QWidget*, const QString& title,
                                                    const QString& filter) override {
        return ask(title, filter, QString());
    }
    std::optional<std::filesystem::path> chooseFileIn(QWidget*, const QString& title, const QString& filter,
                                                      const std::filesystem::path& folder) override {
        return ask(title, filter, QString::fromStdString(folder.string()));
    }
    std::optional<std::filesystem::path>
    chooseSaveFile(QWidget*, const QString& title, const QString& suggested, const QString& filter) override {
        return ask(title, filter, suggested);
    }

private:
    std::optional<std::filesystem::path> ask(const QString& title, const QString& filter,
                                             const QString& place) {
        titles << title;
        filters << filter;
        places << place;
        return next();
    }
    std::optional<std::filesystem::path> next() {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace

class RemuxIntegration : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!testing::haveProgram("ffmpeg") || !testing::haveProgram("ffprobe")) QSKIP("no ffmpeg");
        studio_ = apptest::freshStudio(root_);
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        studio_->menus().refresh();
        for (QAction* action : studio_->menus().menu(QStringLiteral("Stream"))->actions())
            if (apptest::shown(action) == QStringLiteral("Remux Recording to MP4…")) remux_ = action;
        QVERIFY(remux_ && remux_->isEnabled());
        panel_ = std::make_shared<ScriptedPanel>();
        kit::FilePanel::install(panel_);
        // Every notice is kept, then cleared, so that two equal notices both count.
        studio_->model().addObserver([this](ChangeSet) {
            AppModel& m = studio_->model();
            if (m.replayToast()) {
                toasts_.push_back(*m.replayToast());
                m.setReplayToast(std::nullopt);
            }
        });
    }
    void cleanup() {
        kit::FilePanel::install(nullptr);
        studio_.reset();
        toasts_.clear();
    }

    void remuxesBothContainers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("copy");
        QTest::newRow("mp4") << "Show.mp4"
                             << "mp4"
                             << "Show (remuxed).mp4"
                             << "Show (remuxed).mp4"
                             << "Show (remuxed).mp4";
        QTest::newRow("MOV") << "Show.MOV"
                             << "mov"
                             << "Show (remuxed).mov"
                             << "Show (remuxed).mov"
                             << "Show (remuxed).mov";
        // A name typed without an extension keeps the recording's container.
        QTest::newRow("no extension") << "Bare.MOV"
                                      << "mov"
                                      << "Bare (remuxed).mov"
                                      << "For the editor"
                                      << "For the editor.mov";
    }

    void remuxesBothContainers() {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, suggested);
        QFETCH(QString, answer);
        QFETCH(QString, copy);
        const auto source = root_ / name.toStdString();
        QVERIFY(makeFragmented(source, format.toLatin1().constData()));
        panel_->answers = {source, root_ / answer.toStdString()};
        remux_->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(toasts_.size(), std::size_t(1), 20000);
        QCOMPARE(QString::fromStdString(toasts_[0]), QStringLiteral("Remuxed: ") + copy);
        QCOMPARE(panel_->titles,
                 (QStringList{"Choose a Divezuz recording to remux", "Save Remuxed Recording"}));
        // The open panel starts in the recording folder; the copy is offered beside the recording, in
        // its own container.
        QCOMPARE(panel_->places.value(0),
                 QString::fromStdString(studio_->model().recordingFolder().string()));
        QCOMPARE(panel_->places.value(1), QString::fromStdString((root_ / suggested.toStdString()).string()));
        QCOMPARE(panel_->filters.value(1), format == QStringLiteral("mov")
                                               ? QStringLiteral("QuickTime movie (*.mov)")
                                               : QStringLiteral("MPEG-4 movie (*.mp4)"));
        const std::string before = probe(source);
        QVERIFY(before.find("codec_name=h264") != std::string::npos);
        QVERIFY(before.find("codec_name=aac") != std::string::npos);
        QCOMPARE(QString::fromStdString(probe(root_ / copy.toStdString())), QString::fromStdString(before));
        QVERIFY(!studio_->model().alertMessage());
    }

    void cancelledPanelsDoNothing() {
        const auto source = root_ / "Cancel.mp4";
        QVERIFY(makeFragmented(source, "mp4"));
        panel_->answers = {std::nullopt};
        remux_->trigger();
        panel_->answers = {source, std::nullopt};
        remux_->trigger();
        QCOMPARE(panel_->titles.size(), 3);
        QVERIFY(panel_->answers.empty());
        // Remuxes into one file run one after another, each telling its end in turn. A remux of a
        // noise file into the copy's suggested place therefore fails only after one that a cancelled
        // panel might have started there has told its end.
        const auto suggested = root_ / "Cancel (remuxed).mp4";
        testing::writeFile(root_ / "Noise.mp4", std::string(4096, '\x5a'));
        panel_->answers = {root_ / "Noise.mp4", suggested};
        remux_->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(studio_->model().alertMessage().has_value(), 20000);
        QVERIFY(studio_->model().alertMessage()->starts_with("Remux failed: "));
        QVERIFY(toasts_.empty());
        QVERIFY(!std::filesystem::exists(suggested));
    }

    void damagedFileAlerts() {
        const auto source = root_ / "Damaged.mp4";
        QVERIFY(makeFragmented(source, "mp4"));
        // The first fragment's header survives, the rest is noise.
        std::filesystem::resize_file(source, 900);
        testing::writeFile(root_ / "Noise.mp4", std::string(4096, '\x5a'));
        for (const char* file : {"Damaged.mp4", "Noise.mp4"}) {
            studio_->model().setAlertMessage(std::nullopt);
            panel_->answers = {root_ / file, root_ / "Damaged copy.mp4"};
            remux_->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(studio_->model().alertMessage().has_value(), 20000);
            const QString alert = QString::fromStdString(*studio_->model().alertMessage());
            QVERIFY2(alert.startsWith(QStringLiteral("Remux failed: ")), qPrintable(alert));
            QVERIFY2(!alert.contains(QStringLiteral("Remux failed: Remux failed")), qPrintable(alert));
            QVERIFY(toasts_.empty());
        }
    }

    void twoRemuxesIntoOneFile() {
        const auto first = root_ / "First.mp4";
        const auto second = root_ / "Second.mp4";
        QVERIFY(makeFragmented(first, "mp4"));
        QVERIFY(makeFragmented(second, "mp4"));
        const auto out = root_ / "Both.mp4";
        panel_->answers = {first, out, second, out};
        remux_->trigger();
        remux_->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(toasts_.size(), std::size_t(2), 20000);
        QCOMPARE(toasts_, (std::vector<std::string>{"Remuxed: Both.mp4", "Remuxed: Both.mp4"}));
        QVERIFY(!studio_->model().alertMessage());
        // The file that says "Remuxed" plays to its end.
        auto decode =
            testing::run({"ffmpeg", "-v", "error", "-i", out.string(), "-map", "0", "-f", "null", "-"});
        QCOMPARE(decode.exitCode, 0);
        QVERIFY2(decode.output.empty(), decode.output.c_str());
        QCOMPARE(QString::fromStdString(probe(out)), QString::fromStdString(probe(second)));
    }

private:
    testing::TempDir root_;
    std::unique_ptr<shell::Studio> studio_;
    std::shared_ptr<ScriptedPanel> panel_;
    QAction* remux_ = nullptr;
    std::vector<std::string> toasts_;
};

DIVEZUZ_APP_SUITE(RemuxIntegration);
#include "RemuxIntegration.moc"
