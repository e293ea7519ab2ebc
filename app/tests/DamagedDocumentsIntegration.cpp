// The program itself, started on a data folder whose open scene collection is damaged: it must show its
// window, say so, and end on SIGTERM like any other start.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/documents/CollectionLibrary.h"
#include "VavirAzozuzOda/model/ModelJson.h"
#include "app/model/Settings.h"
#include "tests/support/NotAFile.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>

using namespace divezuz;

namespace {

/// A home of the test's own for the program, no keyring; its log on stderr.
QProcessEnvironment environmentIn(const testing::TempDir& home) {
    QProcessEnvironment env = apptest::programEnvironmentIn(home);
    env.insert(QStringLiteral("DIVEZUZ_LOG_STDERR"), QStringLiteral("1"));
    return env;
}

/// The settings an earlier run left (its onboarding done), and the library of scene collections.
std::filesystem::path libraryIn(const testing::TempDir& home) {
    const auto data = home / "XDG_DATA_HOME" / "Divezuz";
    Settings settings;
    settings.onboardingDone = true;
    testing::writeFile(data / "settings.json", *encodeSettingsFile(settings));
    return data / "Scene Collections";
}

/// Starts the program and waits for its window and the alert over it, both drawn; false (with what it
/// said in `output`) when they do not come.
bool startUntilAlerted(QProcess& program, const QProcessEnvironment& env, QByteArray& output) {
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(DIVEZUZ_BINARY), {QStringLiteral("--no-activate")});
    if (!program.waitForStarted()) return false;
    auto visibleWindows = [&] {
        auto found =
            testing::run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.processId())},
                         std::chrono::seconds(60));
        return found.exitCode == 0 ? found.output : std::string();
    };
    const bool shown = QTest::qWaitFor(
        [&] {
            output += program.readAll();
            return program.state() != QProcess::Running || std::ranges::count(visibleWindows(), '\n') >= 2;
        },
        60000);
    if (!shown || program.state() != QProcess::Running) return false;
    // Mapped is not yet drawn: the screenshot waits for the windows' first pictures.
    auto drawn = [] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        for (int y = 0; y < screen.height(); y += 16)
            for (int x = 0; x < screen.width(); x += 16)
                if (screen.pixel(x, y) != screen.pixel(0, screen.height() - 1)) return true;
        return false;
    };
    return QTest::qWaitFor(drawn, 60000);
}

int keptAside(const std::filesystem::path& document) {
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(document.parent_path()))
        kept += entry.path().filename().string().starts_with(document.filename().string() + ".unreadable-");
    return kept;
}

} // namespace

class DamagedDocumentsIntegration : public QObject {
    Q_OBJECT
private slots:
    void theProgramStartsAndQuitsWithNoFileInPlaceOfItsCollection() {
        for (testing::NotAFile kind : {testing::NotAFile::folder, testing::NotAFile::fifo}) {
            const QByteArray what(testing::toString(kind).data(), qsizetype(testing::toString(kind).size()));
            testing::TempDir home;
            const auto env = environmentIn(home);
            // Its one collection's document then replaced.
            const auto library = libraryIn(home);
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
            QByteArray output;
            QVERIFY2(startUntilAlerted(program, env, output),
                     what + ": no window and alert; " + output + program.readAll());
            apptest::saveScreen(QStringLiteral("DamagedDocuments-") + (kind == testing::NotAFile::fifo
                                                                           ? QStringLiteral("fifo")
                                                                           : QStringLiteral("folder")),
                                QGuiApplication::primaryScreen()->geometry());

            // The studio put a readable collection in its place and kept the other aside as it was.
            QVERIFY2(std::filesystem::is_regular_file(std::filesystem::symlink_status(document)), what);
            QCOMPARE(keptAside(document), 1);

            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            QVERIFY2(program.waitForFinished(60000), what + ": still running after SIGTERM");
            output += program.readAll();
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QVERIFY2(program.exitCode() == 0, what + ": " + output);
            QVERIFY2(output.count("couldn't be read, nor its backup; kept aside as") == 1,
                     what + ": " + output);
        }
    }

    // Members of the wrong type would leave the collection without its scenes: its previous version,
    // whole, opens instead. A start killed before it saved leaves the next one to say it again.
    void aCollectionReadInPartOpensItsBackupAndAKilledStartLeavesItToTheNext() {
        testing::TempDir home;
        const auto env = environmentIn(home);
        const auto library = libraryIn(home);
        SceneCollection collection = SceneCollection::testSignal(false);
        collection.scenes.front().name = "Interview";
        collection.scenes.push_back(StudioScene{Uuid::random(), "Break", {}, false, {}});
        Uuid id;
        {
            CollectionLibrary collections(library);
            auto created = collections.create("MyShow", collection);
            QVERIFY(created);
            id = *created;
            SceneCollection later = collection;
            later.scenes.push_back(StudioScene{Uuid::random(), "Outro", {}, false, {}});
            QVERIFY(collections.save(later, id)); // the first version is the backup now
        }
        const auto document = library / "collections" / (id.uuidString() + ".json");
        auto spoiled = nlohmann::json::parse(testing::readFile(document));
        spoiled["scenes"] = 5;
        spoiled["sources"] = "none";
        spoiled["activeSceneID"] = nlohmann::json::array();
        spoiled["transitions"] = 1;
        testing::writeFile(document, spoiled.dump());

        QByteArray output;
        {
            QProcess program;
            QVERIFY2(startUntilAlerted(program, env, output),
                     "no window and alert; " + output + program.readAll());
            apptest::saveScreen(QStringLiteral("DamagedDocuments-backup-opened"),
                                QGuiApplication::primaryScreen()->geometry());
            QVERIFY2(output.contains("couldn't be read; opened its backup"), output);
            ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
            QVERIFY(program.waitForFinished(60000));
        }
        QCOMPARE(keptAside(document), 1);

        output.clear();
        QProcess program;
        QVERIFY2(startUntilAlerted(program, env, output),
                 "no window and alert; " + output + program.readAll());
        apptest::saveScreen(QStringLiteral("DamagedDocuments-after-a-kill"),
                            QGuiApplication::primaryScreen()->geometry());
        QVERIFY2(output.contains(
                     "The last run did not end normally after finding damage in a document (“MyShow”)"),
                 output);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY2(program.waitForFinished(60000), "still running after SIGTERM");
        output += program.readAll();
        QVERIFY2(program.exitCode() == 0, output);

        // Every scene of the backup is in the document now, and the damaged one is kept aside.
        auto opened = decodeSceneCollection(nlohmann::json::parse(testing::readFile(document)));
        QVERIFY(opened);
        QCOMPARE(opened->scenes.size(), std::size_t(2));
        QCOMPARE(opened->scenes[1].name, std::string("Break"));
        QCOMPARE(keptAside(document), 1);
    }
};

DIVEZUZ_APP_SUITE(DamagedDocumentsIntegration);
#include "DamagedDocumentsIntegration.moc"
