// The program with a web page in its scene, in a session without a bus: every process it starts, and
// what those start in turn, begins with no termination signal blocked, and none outlives the studio.
#include "AppTestSupport.h"

#include "app/model/AppModel.h"
#include "app/qt/QtMainQueue.h"
#include "tests/support/TempDir.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace divezuz;

namespace {

/// What the studio saves with `url` full frame in its active scene, in `folder`.
void saveStudioWithAPage(const std::filesystem::path& folder, const std::string& url) {
    qt::QtMainQueue queue;
    AppModelOptions options;
    options.launch.fresh = true;
    options.dataFolder = folder;
    options.renderer = ImageContext::Renderer::cpu;
    auto model = AppModel::make(queue, std::move(options));
    SceneCollection collection = model->collection();
    SourceDescriptor page(Uuid::random(), "Overlay", SourceKind::browser);
    page.browser = BrowserSettings(url, 640, 360, 30);
    collection.sources.push_back(page);
    const StudioScene* active = collection.activeScene();
    for (auto& scene : collection.scenes)
        if (active && scene.id == active->id)
            scene.items = {SceneItem(Uuid::random(), page.id, ItemLayout::full(), ItemLayout::full())};
    model->setCollection(collection);
    model->shutdown();
}

/// The file, or nothing when the process is gone: one that ends between the open and the read fails the
/// read, which the stream buffer reports by throwing.
std::string readProc(pid_t pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    try {
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

/// A field of /proc/<pid>/status ("SigBlk", "PPid"); none when the process is gone.
std::optional<std::string> statusField(pid_t pid, const std::string& field) {
    std::istringstream in(readProc(pid, "status"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return line.substr(field.size() + 1);
    return std::nullopt;
}

/// The processes holding `entry` in their environment, and every process below one of them: whatever
/// a program starts, and what that starts in turn, carries it along, also once it has left the
/// program's tree (a bus that daemonised); a sandbox that clears the environment is still below.
std::vector<pid_t> processesWith(const std::string& entry) {
    std::map<pid_t, pid_t> parents;
    std::set<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (auto parent = statusField(pid, "PPid")) parents[pid] = static_cast<pid_t>(std::stol(*parent));
        std::istringstream environment(readProc(pid, "environ"));
        for (std::string item; std::getline(environment, item, '\0');)
            if (item == entry) {
                found.insert(pid);
                break;
            }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (found.contains(parent) && found.insert(pid).second) grew = true;
    }
    return {found.begin(), found.end()};
}

/// A signal set of /proc/<pid>/status ("SigBlk"); none when the process is gone.
std::optional<std::uint64_t> signalSet(pid_t pid, const std::string& field) {
    auto text = statusField(pid, field);
    if (!text) return std::nullopt;
    return std::stoull(*text, nullptr, 16);
}

/// Whether the screen shows `colour` anywhere (the page drawn on the studio's stage).
bool onScreen(QColor colour) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int y = 0; y < screen.height(); y += 4)
        for (int x = 0; x < screen.width(); x += 4) {
            const QColor c = screen.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
                std::abs(c.blue() - colour.blue()) < 12)
                return true;
        }
    return false;
}

std::string commandLine(pid_t pid) {
    std::string text = readProc(pid, "cmdline");
    std::ranges::replace(text, '\0', ' ');
    return std::to_string(pid) + " " + text.substr(0, 120);
}

constexpr std::uint64_t bit(int signal) {
    return std::uint64_t{1} << (signal - 1);
}

} // namespace

class ChildProcessesIntegration : public QObject {
    Q_OBJECT
private slots:
    void everyProcessAStudioWithAPageStartsCanBeEndedAndEndsWithIt() {
        testing::TempDir home("divezuz-children");
        testing::writeFile(
            home / "page.html",
            "<!doctype html><html><body style=\"background: rgb(40, 140, 230)\">Page</body></html>");
        saveStudioWithAPage(home / "data" / "Divezuz", "file://" + (home / "page.html").string());

        // The user's folders are the test's own; no session bus runs, as on a display started by hand.
        const std::string mark = "DIVEZUZ_TEST_MARK=" + Uuid::random().uuidString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] : {std::pair{"XDG_DATA_HOME", "data"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_STATE_HOME", "state"},
                                           {"XDG_CACHE_HOME", "cache"},
                                           {"XDG_RUNTIME_DIR", "runtime"},
                                           {"HOME", "home"}}) {
            std::filesystem::create_directories(home / folder);
            env.insert(QString::fromLatin1(name), QString::fromStdString((home / folder).string()));
        }
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        const auto equals = mark.find('=');
        env.insert(QString::fromStdString(mark.substr(0, equals)),
                   QString::fromStdString(mark.substr(equals + 1)));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(DIVEZUZ_BINARY), {});
        QVERIFY(program.waitForStarted());
        const auto studio = static_cast<pid_t>(program.processId());
        // Whatever is left at the end, the next test starts without it.
        struct Sweep {
            std::string mark;
            ~Sweep() {
                for (pid_t pid : processesWith(mark))
                    ::kill(pid, SIGKILL);
            }
        } sweep{mark};

        // The page's web process runs once the page loads.
        auto webProcessRuns = [&] {
            for (pid_t pid : processesWith(mark))
                if (commandLine(pid).find("WebKitWebProcess") != std::string::npos) return true;
            return false;
        };
        QVERIFY2(QTest::qWaitFor(webProcessRuns, 120000), program.readAll().constData());
        // With no bus to reach, the page still draws: its colour reaches the studio's stage.
        QVERIFY2(QTest::qWaitFor([] { return onScreen(QColor(40, 140, 230)); }, 120000),
                 program.readAll().constData());
        apptest::saveScreen(QStringLiteral("studio-with-a-page-and-no-bus"),
                            QGuiApplication::primaryScreen()->geometry());
        QString children;
        for (pid_t pid : processesWith(mark)) {
            if (pid == studio) continue;
            const auto blocked = signalSet(pid, "SigBlk");
            if (!blocked) continue; // ended meanwhile
            children += QString::fromStdString(commandLine(pid)) + QLatin1Char('\n');
            QVERIFY2((*blocked & (bit(SIGTERM) | bit(SIGINT) | bit(SIGHUP))) == 0,
                     qPrintable(QString::fromStdString(commandLine(pid)) + QStringLiteral(" blocks ") +
                                QString::number(*blocked, 16)));
        }
        qInfo("%s", qPrintable(children));

        ::kill(studio, SIGTERM);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, program.readAll().constData());
        // What it started ends with it: the page's processes once their studio is gone, and no bus of
        // its own was ever started.
        auto left = [&] {
            QString list;
            for (pid_t pid : processesWith(mark))
                if (readProc(pid, "status").find("State:\tZ") == std::string::npos) // not yet reaped
                    list += QString::fromStdString(commandLine(pid)) + QLatin1Char('\n');
            return list;
        };
        QVERIFY2(QTest::qWaitFor([&] { return left().isEmpty(); }, 30000), qPrintable(left()));
    }
};

DIVEZUZ_APP_SUITE(ChildProcessesIntegration);
#include "ChildProcessesIntegration.moc"
