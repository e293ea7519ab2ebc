// The studio installed as a desktop application: `cmake --install` of this build into a staging folder
// (DESTDIR) under a prefix of its own; the files land where a desktop looks for them, the entry and the
// AppStream file pass the desktop's own checks, and the installed program finds its files from where it
// is installed, in a scripted run and with its window, whose X11 class is the entry's.
#include "AppTestSupport.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace divezuz;

namespace {

const std::string appID = DIVEZUZ_APP_ID;
/// Not where the program runs from: the entry names the prefix, the files sit under the staging folder.
const std::string prefix = "/opt/divezuz-test";

/// The value of `key` in the desktop entry `text`; empty when there is none.
std::string entryValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

/// The output of `xprop -id window property`.
std::string windowProperty(const std::string& window, const std::string& property) {
    return testing::run({"xprop", "-id", window, property}, std::chrono::seconds(30)).output;
}

} // namespace

class InstallIntegration : public QObject {
    Q_OBJECT
private slots:
    void installsAsADesktopApplication() {
        for (const char* program : {"desktop-file-validate", "appstreamcli", "xprop", "xdotool"})
            QVERIFY2(testing::haveProgram(program), program);
        testing::TempDir stage("divezuz-install");
        const auto installed =
            testing::run({DIVEZUZ_CMAKE, "--install", DIVEZUZ_BUILD_DIR, "--prefix", prefix},
                         std::chrono::minutes(5), {{"DESTDIR", stage.path().string()}});
        QVERIFY2(installed.exitCode == 0, installed.output.c_str());
        const auto root = stage.path() / prefix.substr(1);

        // Where a desktop and the program itself look.
        const std::vector<std::string> expected = {
            "bin/divezuz",
            "share/divezuz/bundle.json",
            "share/divezuz/filters/prelude.glsl",
            "share/divezuz/browser/page-audio.js",
            "lib/divezuz/libdivezuz-pages.so",
            "libexec/divezuz-plugin-trial",
            "share/applications/" + appID + ".desktop",
            "share/metainfo/" + appID + ".metainfo.xml",
            "share/icons/hicolor/scalable/apps/" + appID + ".svg",
            "share/icons/hicolor/16x16/apps/" + appID + ".png",
            "share/icons/hicolor/48x48/apps/" + appID + ".png",
            "share/icons/hicolor/256x256/apps/" + appID + ".png",
        };
        for (const auto& file : expected)
            QVERIFY2(std::filesystem::is_regular_file(root / file), file.c_str());
        QVERIFY2(!std::filesystem::exists(root / "bin" / "resources"), "nothing but programs in bin/");
        QVERIFY2(testing::readFile(root / "share/divezuz/bundle.json").find("$(DIVEZUZ_VERSION)") ==
                     std::string::npos,
                 "the bundle keys as this build filled them");
        const QImage icon(
            QString::fromStdString((root / "share/icons/hicolor/48x48/apps" / (appID + ".png")).string()));
        QCOMPARE(icon.size(), QSize(48, 48));

        // The desktop's own checks, and an entry that runs the program where it is installed.
        const auto entryFile = root / "share/applications" / (appID + ".desktop");
        const auto entryCheck = testing::run({"desktop-file-validate", entryFile.string()});
        QVERIFY2(entryCheck.exitCode == 0 && entryCheck.output.empty(), entryCheck.output.c_str());
        const auto metainfoCheck =
            testing::run({"appstreamcli", "validate", "--no-net",
                          (root / "share/metainfo" / (appID + ".metainfo.xml")).string()});
        QVERIFY2(metainfoCheck.exitCode == 0, metainfoCheck.output.c_str());
        const std::string entry = testing::readFile(entryFile);
        QCOMPARE(entryValue(entry, "Exec"), "\"" + prefix + "/bin/divezuz\"");
        QCOMPARE(entryValue(entry, "Icon"), appID);
        QCOMPARE(entryValue(entry, "Terminal"), std::string("false"));
        QVERIFY(entryValue(entry, "Categories").find("AudioVideo;") != std::string::npos);

        // A scripted run of the installed program, recording a second of the filter benchmark: its filter
        // kernels are read from share/divezuz.
        const auto program = root / "bin/divezuz";
        testing::TempDir run("divezuz-installed-run");
        {
            std::ofstream scenario(run / "run.json");
            scenario
                << "{\"duration\": 1, \"goLiveAfter\": 0.5, \"filterBenchmark\": true, \"destinations\": [], "
                << "\"recording\": {\"folder\": \"" << (run / "rec").string() << "\"}}";
        }
        std::filesystem::create_directory(run / "rec");
        const auto scripted = testing::run({program.string(), "--scenario", (run / "run.json").string(),
                                            "--stats-file", (run / "run.jsonl").string()},
                                           std::chrono::minutes(3), {{"DIVEZUZ_LOG_STDERR", "1"}});
        // The end of what it said: the test log keeps only the first kilobyte of a message.
        const std::string said = scripted.output.substr(scripted.output.size() -
                                                        std::min<std::size_t>(scripted.output.size(), 900));
        QVERIFY2(scripted.exitCode == 0, said.c_str());
        QVERIFY2(scripted.output.find("filter kernels compiled") != std::string::npos, said.c_str());
        QVERIFY2(scripted.output.find("can't be read") == std::string::npos, said.c_str());
        QVERIFY2(!std::filesystem::is_empty(run / "rec"), "the run recorded");

        // Its window: the X11 class is the entry's StartupWMClass, and it carries the application's icon.
        // (Qt's X11 windows do not carry the desktop file name; a Wayland session reads it as the app id.)
        testing::TempDir home("divezuz-installed-home");
        QProcess studio;
        studio.setProcessEnvironment(apptest::programEnvironmentIn(home));
        studio.setProcessChannelMode(QProcess::MergedChannels);
        studio.start(QString::fromStdString(program.string()),
                     {QStringLiteral("--fresh"), QStringLiteral("--fresh-root"),
                      QString::fromStdString((home / "fresh").string())});
        QVERIFY(studio.waitForStarted());
        const auto found = testing::run(
            {"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(studio.processId())},
            std::chrono::seconds(90));
        QVERIFY2(found.exitCode == 0, studio.readAll().constData());
        const std::string window = found.output.substr(0, found.output.find('\n'));
        const std::string wmClass = windowProperty(window, "WM_CLASS");
        QVERIFY2(wmClass.find(", \"" + entryValue(entry, "StartupWMClass") + "\"") != std::string::npos,
                 wmClass.c_str());
        QVERIFY2(windowProperty(window, "_NET_WM_ICON").find("Icon (") != std::string::npos,
                 "the window carries the application's icon");
        QTest::qWait(500);
        apptest::saveScreen(QStringLiteral("installed-window"), QGuiApplication::primaryScreen()->geometry());
        ::kill(static_cast<pid_t>(studio.processId()), SIGTERM);
        QVERIFY(studio.waitForFinished(30000));
        QCOMPARE(studio.exitStatus(), QProcess::NormalExit);
        QVERIFY2(studio.exitCode() == 0, studio.readAll().constData());
    }
};

DIVEZUZ_APP_SUITE(InstallIntegration);
#include "InstallIntegration.moc"
