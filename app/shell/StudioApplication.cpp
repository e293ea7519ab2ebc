#include "app/shell/StudioApplication.h"

#include "VavirAzozuzOda/log/FFmpegLog.h"
#include "app/headless/HeadlessStudio.h"
#include "app/kit/Icons.h"
#include "app/model/LaunchOptions.h"
#include "app/qt/QtMainQueue.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/Studio.h"
#include "app/system/LogindPowerActivity.h"
#include "app/system/ThermalWatch.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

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

int runScripted(LaunchOptions launch, int argc, char** argv) {
    // The scenario is read before anything starts, so a damaged one costs nothing.
    auto scenario = HeadlessStudio::loadScenario(*launch.scenarioPath);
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
        HeadlessStudio studio(queue, std::move(options));
        studio.start([&status](int result) {
            status = result;
            QCoreApplication::exit(result);
        });
        QCoreApplication::exec();
    }
    return status;
}

int runStudio(int argc, char** argv) {
    routeFFmpegLogToStudioLog();
    auto launch = parseLaunchOptions(argc, argv);
    if (!launch) {
        std::fprintf(stderr, "divezuz: %s\n\n%s", launch.error().message().c_str(), launchUsage().c_str());
        return 2;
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
    // Before Qt or the engine start threads, so that every thread leaves SIGTERM to the quit road.
    QuitCoordinator::blockTerminationSignal();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Divezuz"));
    QApplication::setDesktopFileName(QStringLiteral("divezuz"));
    kit::Icons::install();

    int status = 0;
    {
        Studio::Options options;
        options.launch = std::move(*launch);
        Studio studio(std::move(options));
        QObject::connect(
            &studio, &Studio::finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        studio.quit().watchTerminationSignal();
        studio.show();
        status = QApplication::exec();
    }
    return status;
}

} // namespace divezuz::shell
