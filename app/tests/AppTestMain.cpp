// Runs the application's QTest suites on an X server of their own: each run starts an Xvfb on a display
// number the server picks, keeps the user's settings out of the way, and stops the server at the end.
#include "AppTestSupport.h"

#include "app/kit/Icons.h"
#include "app/kit/Mnemonics.h"
#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/shell/TerminationSignals.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMetaMethod>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace divezuz::apptest {

namespace {

std::map<std::string, SuiteFactory>& registry() {
    static std::map<std::string, SuiteFactory> suites;
    return suites;
}

std::string argv0;

} // namespace

bool registerSuite(const char* name, SuiteFactory factory) {
    registry()[name] = std::move(factory);
    return true;
}

QProcessEnvironment programEnvironmentIn(const testing::TempDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), QString::fromStdString((home / name).string()));
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((home / "runtime").string()));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromStdString("unix:path=" + (home / "no-bus").string()));
    return env;
}

std::filesystem::path screenshotDir() {
    if (const char* dir = std::getenv("DIVEZUZ_SCREENSHOTS"); dir && *dir) {
        return dir;
    }
    return std::filesystem::absolute(argv0).parent_path() / "screenshots";
}

QImage saveScreenshot(QWidget& widget, const QString& name) {
    std::filesystem::create_directories(screenshotDir());
    QImage image = widget.grab().toImage();
    auto path = screenshotDir() / (name.toStdString() + ".png");
    image.save(QString::fromStdString(path.string()));
    return image;
}

std::unique_ptr<shell::Studio> freshStudio(const testing::TempDir& root) {
    shell::Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = root.path();
    options.renderer = ImageContext::Renderer::cpu;
    return std::make_unique<shell::Studio>(std::move(options));
}

QAction* actionNamed(QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (shown(action) == title) return action;
    return nullptr;
}

QString shown(const QAction* action) {
    return kit::withoutMnemonic(action->text());
}

namespace {

void whenModalUpBy(const QStringList& names, std::function<void(QWidget& dialog)> answer,
                   std::chrono::steady_clock::time_point deadline) {
    QTimer::singleShot(50, [names, answer = std::move(answer), deadline]() mutable {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && (names.contains(dialog->objectName()) ||
                       names.contains(QString::fromLatin1(dialog->metaObject()->className()))))
            answer(*dialog);
        else if (std::chrono::steady_clock::now() < deadline)
            whenModalUpBy(names, std::move(answer), deadline);
        else
            qWarning("No dialog named %s came up within 120 s; no longer waiting for one",
                     qPrintable(names.join(QStringLiteral(" or "))));
    });
}

} // namespace

void whenModalUp(const QStringList& names, std::function<void(QWidget& dialog)> answer) {
    whenModalUpBy(names, std::move(answer), std::chrono::steady_clock::now() + std::chrono::seconds(120));
}

const SourceDescriptor* sourceNamed(AppModel& model, const std::string& name) {
    for (const SourceDescriptor& s : model.collection().sources)
        if (s.name == name) return &s;
    return nullptr;
}

bool drained(MainQueue& queue) {
    auto reached = std::make_shared<bool>(false);
    queue.post([reached] { *reached = true; });
    return QTest::qWaitFor([&] { return *reached; }, 10000);
}

bool settled() {
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(0, [fired] { *fired = true; });
    return QTest::qWaitFor([&] { return *fired; }, 10000);
}

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

void saveScreen(const QString& name, QRect area) {
    std::filesystem::create_directories(screenshotDir());
    QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    shot.save(QString::fromStdString((screenshotDir() / (name.toStdString() + ".png")).string()));
}

QString selfPath() {
    return QString::fromStdString(std::filesystem::absolute(argv0).string());
}

bool runChildUnderDirection(const QString& direction, const QStringList& arguments, int timeoutMs,
                            QByteArray& output) {
    testing::TempDir config;
    std::filesystem::create_directories(config / "Divezuz");
    UserDefaults defaults(config / "Divezuz" / "defaults.json");
    if (!defaults.setString("RurezovDirection", direction.toStdString())) {
        output = "cannot write the child's settings";
        return false;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.path().string()));
    env.insert(QStringLiteral("DIVEZUZ_APP_TEST_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DIVEZUZ_SCREENSHOTS"), QString::fromStdString(screenshotDir().string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(selfPath(), arguments);
    bool finished = child.waitForFinished(timeoutMs);
    output = child.readAll();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

namespace {

/// The suite's test functions in declaration order, or nothing when it has case-wide set-up or
/// clean-up (initTestCase, cleanupTestCase), which must run once around all of them.
std::vector<QByteArray> separableFunctions(const QObject& suite) {
    std::vector<QByteArray> functions;
    const QMetaObject* meta = suite.metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0)
            continue;
        const QByteArray name = method.name();
        if (name == "initTestCase" || name == "cleanupTestCase" || name == "initTestCase_data") return {};
        if (name == "init" || name == "cleanup" || name.endsWith("_data")) continue;
        functions.push_back(name);
    }
    return functions;
}

} // namespace

} // namespace divezuz::apptest

int main(int argc, char** argv) {
    using namespace divezuz;
    apptest::argv0 = argv[0];

    // A child started by a suite inherits its parent's display and settings folder.
    std::unique_ptr<testing::TempDir> home;
    // Stopped with SIGTERM, so the server removes its lock and socket: killed, it left them behind
    // and used up the display numbers.
    std::unique_ptr<testing::XvfbServer> xvfb;
    if (!std::getenv("DIVEZUZ_APP_TEST_CHILD")) {
        home = std::make_unique<testing::TempDir>("divezuz-app-test");
        setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home->path() / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home->path() / "state").c_str(), 1);
        // Recordings go to the test's own home, not the Videos folder of whoever runs the suite.
        std::filesystem::create_directories(home->path() / "config");
        std::ofstream(home->path() / "config" / "user-dirs.dirs")
            << "XDG_VIDEOS_DIR=\"" << (home->path() / "Videos").string() << "\"\n";
        // Xvfb picks a free display itself, taking over the locks that dead servers left behind.
        xvfb = std::make_unique<testing::XvfbServer>(1920, 1200);
        if (!xvfb->running()) {
            std::fprintf(stderr, "app_tests: could not start Xvfb: %s\n", xvfb->failure().c_str());
            return 1;
        }
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The desktop's own portal would make the appearance depend on the machine.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // QTest's crash handler prints the stack through a debugger it starts, which can hang until the
    // suite's time-out: a crash ends the test at once, as a crash. A run that wants the stack sets it to 0.
    setenv("QTEST_DISABLE_STACK_DUMP", "1", 0);

    // A child that a test ends with a signal leaves it to the quit road, as the program does: caught
    // before Qt starts its threads.
    if (std::getenv("DIVEZUZ_APP_TEST_CATCH_SIGNALS")) {
        shell::TerminationSignals::catchSignals();
    }
    QApplication app(argc, argv);
    kit::Icons::install();

    std::vector<std::string> wanted;
    std::vector<char*> qtestArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (apptest::registry().contains(arg)) {
            wanted.push_back(arg);
        } else {
            qtestArgs.push_back(argv[i]);
        }
    }
    if (wanted.empty()) {
        for (const auto& [name, factory] : apptest::registry()) {
            wanted.push_back(name);
        }
    }
    // Qt 6.4's watchdog loses the end of a test function when the next one begins before its own
    // thread runs, which a busy machine makes likely: its 300 s then count from an earlier function
    // on, and a suite of long functions fails although none took that long. Unless the run names its
    // functions, each function of a suite without case-wide set-up has a qExec, and a watchdog, of its
    // own.
    const bool wholeSuites = qtestArgs.size() == 1;
    int failures = 0;
    for (const std::string& name : wanted) {
        std::unique_ptr<QObject> suite(apptest::registry()[name]());
        const std::vector<QByteArray> functions =
            wholeSuites ? apptest::separableFunctions(*suite) : std::vector<QByteArray>{};
        if (functions.empty()) {
            failures += QTest::qExec(suite.get(), static_cast<int>(qtestArgs.size()), qtestArgs.data());
            continue;
        }
        for (QByteArray function : functions) {
            std::vector<char*> args{argv[0], function.data()};
            failures += QTest::qExec(suite.get(), static_cast<int>(args.size()), args.data());
        }
    }
    // As the studio does: the shared pool's workers end before the exit tears down the libraries their
    // thread-local clean-up uses.
    WorkerPool::endShared();
    return failures == 0 ? 0 : 1;
}
