#include "app/shell/StudioApplication.h"

#include "app/kit/Icons.h"
#include "app/shell/LaunchArguments.h"
#include "app/shell/QuitCoordinator.h"
#include "app/shell/Studio.h"

#include <QApplication>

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

int runStudio(int argc, char** argv) {
    // Qt aborts without a display; say what is missing instead.
    if (!hasDesktopSession()) {
        std::fputs(
            "Divezuz needs a desktop session: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.\n",
            stderr);
        return 1;
    }
    auto launch = parseStudioArguments(argc, argv);
    if (!launch) {
        std::fprintf(stderr, "divezuz: %s\n\n%s", launch.error().message.c_str(), usageText().c_str());
        return 2;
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
