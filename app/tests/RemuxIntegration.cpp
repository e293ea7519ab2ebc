// "Remux Recording to MP4…" from the Stream menu through the real file panels, remuxing fragmented
// files that ffmpeg made the way the studio records: the notice, the copy's streams and packets as
// ffprobe reads them, a cancelled panel, a damaged file, and two remuxes into one file.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioMenus.h"
#include "app/window/MainWindow.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>

using namespace divezuz;

namespace {

std::unique_ptr<shell::Studio> makeStudio(const testing::TempDir& root) {
    shell::Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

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

/// Answers the file panels as they open: a path chooses it, none cancels.
class PanelAnswers : public QObject {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    QStringList titles;
    QStringList suggested;

    PanelAnswers() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start();
    }

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // The save panel asks before replacing a file.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || dialog == answered_ || answers.empty() || !dialog->isVisible()) return;
        answered_ = dialog;
        titles << dialog->windowTitle();
        suggested << dialog->selectedFiles().value(0);
        auto answer = answers.front();
        answers.pop_front();
        if (!answer) {
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        dialog->selectFile(QString::fromStdString(answer->string()));
        // As the Open or Save button does, outside this timer: a replace question it asks in its own
        // loop needs the timer to answer it.
        QMetaObject::invokeMethod(
            dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); }, Qt::QueuedConnection);
    }

    QTimer timer_;
    QPointer<QFileDialog> answered_;
};

} // namespace

class RemuxIntegration : public QObject {
    Q_OBJECT
private slots:
    void init() {
        if (!testing::haveProgram("ffmpeg") || !testing::haveProgram("ffprobe")) QSKIP("no ffmpeg");
        studio_ = makeStudio(root_);
        studio_->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio_->mainWindow()));
        studio_->menus().refresh();
        for (QAction* action : studio_->menus().menu(QStringLiteral("Stream"))->actions())
            if (action->text() == QStringLiteral("Remux Recording to MP4…")) remux_ = action;
        QVERIFY(remux_ && remux_->isEnabled());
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
        studio_.reset();
        toasts_.clear();
    }

    void remuxesBothContainers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("copy");
        QTest::newRow("mp4") << "Show.mp4"
                             << "mp4"
                             << "Show (remuxed).mp4";
        QTest::newRow("MOV") << "Show.MOV"
                             << "mov"
                             << "Show (remuxed).mov";
    }

    void remuxesBothContainers() {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, copy);
        const auto source = root_ / name.toStdString();
        QVERIFY(makeFragmented(source, format.toLatin1().constData()));
        PanelAnswers panels;
        panels.answers = {source, root_ / copy.toStdString()};
        remux_->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(toasts_.size(), std::size_t(1), 20000);
        QCOMPARE(QString::fromStdString(toasts_[0]), QStringLiteral("Remuxed: ") + copy);
        QCOMPARE(panels.titles,
                 (QStringList{"Choose a Divezuz recording to remux", "Save Remuxed Recording"}));
        // The copy is offered beside the recording, in its own container.
        QCOMPARE(QFileInfo(panels.suggested.value(1)).fileName(), copy);
        QCOMPARE(QFileInfo(panels.suggested.value(1)).absolutePath(),
                 QString::fromStdString(root_.path().string()));
        const std::string before = probe(source);
        QVERIFY(before.find("codec_name=h264") != std::string::npos);
        QVERIFY(before.find("codec_name=aac") != std::string::npos);
        QCOMPARE(QString::fromStdString(probe(root_ / copy.toStdString())), QString::fromStdString(before));
        QVERIFY(!studio_->model().alertMessage());
    }

    void cancelledPanelsDoNothing() {
        const auto source = root_ / "Cancel.mp4";
        QVERIFY(makeFragmented(source, "mp4"));
        PanelAnswers panels;
        panels.answers = {std::nullopt};
        remux_->trigger();
        panels.answers = {source, std::nullopt};
        remux_->trigger();
        QTest::qWait(500);
        QVERIFY(panels.answers.empty());
        QVERIFY(toasts_.empty());
        QVERIFY(!studio_->model().alertMessage());
        QVERIFY(!std::filesystem::exists(root_ / "Cancel (remuxed).mp4"));
    }

    void damagedFileAlerts() {
        const auto source = root_ / "Damaged.mp4";
        QVERIFY(makeFragmented(source, "mp4"));
        // The first fragment's header survives, the rest is noise.
        std::filesystem::resize_file(source, 900);
        testing::writeFile(root_ / "Noise.mp4", std::string(4096, '\x5a'));
        for (const char* file : {"Damaged.mp4", "Noise.mp4"}) {
            studio_->model().setAlertMessage(std::nullopt);
            PanelAnswers panels;
            panels.answers = {root_ / file, root_ / "Damaged copy.mp4"};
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
        PanelAnswers panels;
        panels.answers = {first, out, second, out};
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
    QAction* remux_ = nullptr;
    std::vector<std::string> toasts_;
};

DIVEZUZ_APP_SUITE(RemuxIntegration);
#include "RemuxIntegration.moc"
