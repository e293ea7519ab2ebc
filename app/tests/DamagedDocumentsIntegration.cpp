// The program itself, started on a data folder where the open scene collection is no file: it must
// show its window, say so, and end on SIGTERM like any other start.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "app/model/Settings.h"
#include "tests/support/NotAFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>

using namespace divezuz;

class DamagedDocumentsIntegration : public QObject {
    Q_OBJECT
private slots:
    void theProgramStartsAndQuitsWithNoFileInPlaceOfItsCollection() {
        for (testing::NotAFile kind : {testing::NotAFile::folder, testing::NotAFile::fifo}) {
            const QByteArray what(testing::toString(kind).data(), qsizetype(testing::toString(kind).size()));
            testing::TempDir home;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
                env.insert(QString::fromLatin1(name), QString::fromStdString((home / name).string()));
            std::filesystem::create_directories(home / "runtime");
            std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       QString::fromStdString((home / "runtime").string()));
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromStdString("unix:path=" + (home / "no-bus").string()));
            env.insert(QStringLiteral("DIVEZUZ_LOG_STDERR"), QStringLiteral("1"));

            // The library and settings an earlier run left, its one collection's document then replaced.
            const auto data = home / "XDG_DATA_HOME" / "Divezuz";
            Settings settings;
            settings.onboardingDone = true;
            testing::writeFile(data / "settings.json", *encodeSettingsFile(settings));
            const auto library = data / "Scene Collections";
            Uuid id;
            {
                CollectionLibrary collections(library);
                auto created = collections.create("MyShow", SceneCollection::testSignal(false));
                QVERIFY(created);
                id = *created;
            }
            const auto document = library / "collections" / (id.uuidString() + ".json");
            testing::makeNotAFile(document, kind);

            QProcess program;
            program.setProcessEnvironment(env);
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(QStringLiteral(DIVEZUZ_BINARY), {QStringLiteral("--no-activate")});
            QVERIFY(program.waitForStarted());
            // The window, then the alert over it.
            auto visibleWindows = [&] {
                auto found = testing::run(
                    {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.processId())},
                    std::chrono::seconds(60));
                return found.exitCode == 0 ? found.output : std::string();
            };
            QByteArray output;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             output += program.readAll();
                             return program.state() != QProcess::Running ||
                                    std::ranges::count(visibleWindows(), '\n') >= 2;
                         },
                         60000) &&
                         program.state() == QProcess::Running,
                     what + ": no window and alert; " + output + program.readAll());
            // Mapped is not yet drawn: the screenshot waits for the windows' first pictures.
            auto drawn = [] {
                const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                for (int y = 0; y < screen.height(); y += 16)
                    for (int x = 0; x < screen.width(); x += 16)
                        if (screen.pixel(x, y) != screen.pixel(0, screen.height() - 1)) return true;
                return false;
            };
            QVERIFY2(QTest::qWaitFor(drawn, 60000), what + ": nothing drawn");
            apptest::saveScreen(QStringLiteral("DamagedDocuments-") + (kind == testing::NotAFile::fifo
                                                                           ? QStringLiteral("fifo")
                                                                           : QStringLiteral("folder")),
                                QGuiApplication::primaryScreen()->geometry());

            // The studio put a readable collection in its place and kept the other aside as it was.
            QVERIFY2(std::filesystem::is_regular_file(std::filesystem::symlink_status(document)), what);
            int kept = 0;
            for (const auto& entry : std::filesystem::directory_iterator(document.parent_path()))
                kept += entry.path().filename().string().starts_with(document.filename().string() +
                                                                     ".unreadable-");
            QCOMPARE(kept, 1);

            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            QVERIFY2(program.waitForFinished(60000), what + ": still running after SIGTERM");
            output += program.readAll();
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QVERIFY2(program.exitCode() == 0, what + ": " + output);
            QVERIFY2(output.count("couldn't be read, nor its backup; kept aside as") == 1,
                     what + ": " + output);
        }
    }
};

DIVEZUZ_APP_SUITE(DamagedDocumentsIntegration);
#include "DamagedDocumentsIntegration.moc"
