#include "app/shell/StudioApplication.h"

#include "VavirAzozuzOda/log/FFmpegLog.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "app/BuildVersion.h"
#include "app/headless/HeadlessStudio.h"
#include "app/kit/Icons.h"
#include "app/model/LaunchOptions.h"
#include "app/qt/QtMainQueue.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioInstance.h"
#include "app/shell/TerminationSignals.h"
#include "app/system/LogindPowerActivity.h"
#include "app/system/ThermalWatch.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/XdgDirs.h"
#include "platform/screencast/ScreenCastPortal.h"
#include "platform/web/LazyPageViewFactory.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QStringList>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace divezuz::shell {

bool hasDesktopSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return true;
        }
    }
    return false;
}

bool displayReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string_view chosen = platform ? platform : "";
    // Only where Qt will talk to an X server: another platform plugin says for itself what it lacks.
    const bool x11 = chosen.starts_with("xcb") || (chosen.empty() && !(wayland && *wayland));
    if (!x11) return true;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

std::optional<std::string> qtPlatformForSession(bool waylandSession, std::string_view qtPlatform,
                                                std::string_view x11Display) {
    if (!waylandSession || !qtPlatform.empty()) return std::nullopt;
    // Through XWayland where it exists: pages need an X server anyway, and window placement,
    // projectors on a chosen screen and sheets then behave as on X11.
    return std::string(x11Display.empty() ? "wayland" : "xcb");
}

namespace {

/// With no session bus to talk to, libdbus and GLib start one of their own (dbus-launch's autolaunch)
/// the first time a library asks for it; that bus, and the accessibility bus it then starts, outlive
/// the studio. Where the session has no bus, the studio tells its libraries there is none instead.
void keepLibrariesFromStartingASessionBus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
    // Where the libraries look when no address is given.
    if (auto runtime = xdg::runtimeDir()) {
        struct stat info {};
        if (::stat((*runtime / "bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace

int runScripted(LaunchOptions launch, int argc, char** argv) {
    // The scenario is read before anything starts, so a damaged one costs nothing.
    auto scenario = HeadlessStudio::loadScenario(*launch.scenarioPath, launch.statsFile);
    if (!scenario) {
        std::fprintf(stderr, "divezuz: %s\n", scenario.error().c_str());
        return HeadlessStudio::unusable;
    }
    // Qt's core loop only: no window system is touched.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Divezuz"));
    int status = HeadlessStudio::runFailed;
    {
        qt::QtMainQueue queue;
        HeadlessStudio::Options options;
        options.launch = std::move(launch);
        options.scenario = std::move(*scenario);
        options.services.thermal = ThermalWatch::make();
        options.services.power = std::make_shared<LogindPowerActivity>();
        // A named collection may show windows, media files and pages, as the window's would; pages live
        // on this thread, whose Qt loop iterates GLib's context, and keep no storage after the run.
        options.captureFactory = std::make_shared<CaptureSourceFactory>(
            nullptr, nullptr, nullptr, std::make_shared<LazyPageViewFactory>(queue, std::nullopt));
        HeadlessStudio studio(queue, std::move(options));
        // A signal ends the run as its time would: streams unpublished, recordings closed, the log's
        // last line written, and the status the run earned.
        TerminationSignals termination(
            [&studio](const char* name) {
                std::fprintf(stderr, "divezuz: %s: ending the run\n", name);
                studio.endEarly(std::string("Ended early by ") + name + ".");
            },
            TerminationSignals::Again::endsAtOnce);
        studio.start([&status](int result) {
            status = result;
            QCoreApplication::exit(result);
        });
        QCoreApplication::exec();
    }
    // Its workers' thread-local clean-up still needs the libraries the exit tears down.
    WorkerPool::endShared();
    return status;
}

int runStudio(int argc, char** argv) {
    // A reader that goes away (a statistics log piped into another program) costs the write, never the
    // run: without this the kernel's SIGPIPE would end the studio mid-stream, the recording unfinished.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGTERM, SIGINT and SIGHUP end the studio in order, never on the spot; caught before anything
    // starts a thread, and never blocked, so no program that any thread starts inherits them blocked.
    TerminationSignals::catchSignals();
    // What the studio ignores or catches is its own business, not that of the programs libraries fork.
    giveForkedChildrenDefaultSignals();
    // Before any thread starts: the environment is read, never written, from here on.
    keepLibrariesFromStartingASessionBus();
    {
        const char* qtPlatform = std::getenv("QT_QPA_PLATFORM");
        const char* x11Display = std::getenv("DISPLAY");
        if (auto platform = qtPlatformForSession(isWaylandSession(), qtPlatform ? qtPlatform : "",
                                                 x11Display ? x11Display : ""))
            ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
    }
    routeFFmpegLogToStudioLog();
    auto launch = parseLaunchOptions(argc, argv);
    if (!launch) {
        std::fprintf(stderr, "divezuz: %s\n\n%s", launch.error().message().c_str(), launchUsage().c_str());
        return 2;
    }
    if (launch->help) {
        std::fputs(launchUsage().c_str(), stdout);
        return 0;
    }
    // A scenario runs without a window, also where there is no display at all.
    if (launch->scenarioPath) return runScripted(std::move(*launch), argc, argv);
    // Qt aborts without a display; say what is missing instead.
    if (!hasDesktopSession()) {
        std::fputs(
            "Divezuz needs a desktop session: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.\n",
            stderr);
        return 1;
    }
    if (!displayReachable()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "Divezuz needs a desktop session: the display \"%s\" cannot be reached.\n",
                     display ? display : "");
        return 1;
    }
    QApplication app(argc, argv);
    // The application name is the windows' X11 class, which the desktop entry's StartupWMClass names;
    // the desktop file name is the Wayland app id. Both group the windows under the entry's icon.
    QApplication::setApplicationName(QStringLiteral("Divezuz"));
    QApplication::setDesktopFileName(QString::fromLatin1(kApplicationID));
    kit::Icons::install();
    // The installed icon where the theme has it; the drawn one from a build tree.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QString::fromLatin1(kApplicationID), QIcon(QStringLiteral(":/icons/divezuz.svg"))));

    // One studio per user: a later start hands its arguments to the running one and ends. Throw-away
    // runs keep to their own folders; a route alone only goes to a studio that runs.
    std::unique_ptr<StudioInstance> instance;
    if (!launch->fresh) {
        instance = std::make_unique<StudioInstance>(xdg::applicationSupport());
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        switch (instance->claim(arguments, !launch->isScriptedRun())) {
        case StudioInstance::Claim::first:
            break;
        case StudioInstance::Claim::nobodyRunning:
            instance.reset();
            break;
        case StudioInstance::Claim::handedOver:
            // Ending without a word would look like a start that failed.
            std::fputs("Divezuz is already running; its window was brought to the front.\n", stderr);
            return 0;
        case StudioInstance::Claim::failed:
            std::fputs("Divezuz is already running but does not answer.\n", stderr);
            return 1;
        }
    }

    int status = 0;
    {
        Studio::Options options;
        options.launch = std::move(*launch);
        Studio studio(std::move(options));
        if (instance) {
            QObject::connect(instance.get(), &StudioInstance::argumentsReceived, &studio,
                             &Studio::followLaunch);
        }
        QObject::connect(
            &studio, &Studio::finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        studio.quit().watchTerminationSignal();
        studio.show();
        status = QApplication::exec();
    }
    // Its workers' thread-local clean-up still needs the libraries the exit tears down.
    WorkerPool::endShared();
    return status;
}

} // namespace divezuz::shell
