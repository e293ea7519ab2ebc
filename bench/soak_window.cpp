// The windowed studio through a long show, for bench/soak.sh: on an Xvfb of its own and throw-away
// settings, the real studio window with a show built through the model as the sidebar and the sheets
// build it (the new collection's test signal, a text, an image slideshow and an animated 1280×720
// local page; a second scene in the preview), studio mode, three projectors (program, preview, multiview) and
// the Stats window, then off air, live to a local nginx and after the stream, each for the given minutes.
// Each phase's name is written to the phase file as it starts, so that the script sampling this process's
// memory knows which phase each sample belongs to; the figures that show the show really ran (frames
// rendered, sent, painted by each view) are printed at the end.
//
// Usage: soak_window --phase-file PATH [--minutes N (each phase, default 10)] [--screenshots DIR]
//                    [--stop-after off-air|live|after (for a heap profiler)]

#include "app/model/AppModel.h"
#include "app/pickers/BrowserSheetRules.h"
#include "app/preview/PreviewHub.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorWindow.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioWindows.h"
#include "app/sidebar/AddSourceRules.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "app/window/StageView.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace divezuz;
namespace fs = std::filesystem;

std::atomic<bool> stopRequested{false};

struct Arguments {
    fs::path phaseFile;
    double minutes = 10;
    std::optional<fs::path> screenshots;
    /// Ends the run at once, without freeing anything, when this phase is over: a heap profiler then
    /// counts as leaked all that the run held at that moment.
    std::string stopAfter;
};

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments out;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        std::string value = argv[++i];
        if (flag == "--phase-file") {
            out.phaseFile = value;
        } else if (flag == "--minutes") {
            out.minutes = std::atof(value.c_str());
        } else if (flag == "--screenshots") {
            out.screenshots = value;
        } else if (flag == "--stop-after") {
            out.stopAfter = value;
        } else {
            return std::nullopt;
        }
    }
    if (out.phaseFile.empty() || out.minutes <= 0) return std::nullopt;
    return out;
}

/// Replaced whole, so a reader never sees half a name.
void writePhase(const fs::path& file, const std::string& phase) {
    fs::path partial = file;
    partial += ".new";
    std::ofstream(partial) << phase << '\n';
    fs::rename(partial, file);
    std::printf("phase %s\n", phase.c_str());
    std::fflush(stdout);
}

/// Ends this process where it stands when `phase` is the one to stop after.
void stopIfLast(const Arguments& arguments, const std::string& phase) {
    if (arguments.stopAfter != phase) return;
    std::fflush(stdout);
    std::raise(SIGKILL);
}

/// Runs Qt's loop for `seconds`, or until SIGINT or SIGTERM asked this run to end; false then.
bool spin(double seconds) {
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(static_cast<int>(seconds * 1000));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (stopRequested.load()) loop.quit();
    });
    poll.start(200);
    loop.exec();
    return !stopRequested.load();
}

/// An animated page filling 1280×720: a gradient that moves and a box that turns, forever.
void writePage(const fs::path& file) {
    std::ofstream(file) << R"(<!doctype html>
<html><head><style>
html, body { margin: 0; width: 1280px; height: 720px; overflow: hidden; background: transparent; }
#band { position: absolute; left: 0; top: 0; width: 1280px; height: 120px;
        background: linear-gradient(90deg, #e04040, #40b060, #4060e0, #e04040);
        background-size: 400% 100%; animation: slide 4s linear infinite; opacity: 0.8; }
#box { position: absolute; left: 560px; top: 280px; width: 160px; height: 160px;
       background: #f0c020; animation: turn 3s linear infinite; }
@keyframes slide { from { background-position: 0% 0%; } to { background-position: 100% 0%; } }
@keyframes turn { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
</style></head><body><div id="band"></div><div id="box"></div></body></html>
)";
}

/// Three full-HD slides of different colours, each with its number.
std::vector<fs::path> writeSlides(const fs::path& folder) {
    std::vector<fs::path> out;
    const QColor colours[] = {QColor(200, 60, 60), QColor(60, 160, 90), QColor(60, 90, 200)};
    for (int i = 0; i < 3; ++i) {
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(colours[i]);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        QFont font;
        font.setPixelSize(300);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
        painter.end();
        fs::path file = folder / ("slide" + std::to_string(i + 1) + ".png");
        image.save(QString::fromStdString(file.string()));
        out.push_back(file);
    }
    return out;
}

/// The show, added as the sidebar and the sheets add it to the new collection's scene, which already
/// shows the test signal and a title.
void buildShow(AppModel& model, const fs::path& folder) {
    auto add = [&model](sidebar::NewSource source) {
        model.addSource(std::move(source.descriptor), source.landscape, source.vertical);
    };
    auto slides = writeSlides(folder);
    sidebar::NewSource slideshow =
        *sidebar::slideshowSource(slides, [](const fs::path& p) { return fs::is_directory(p); });
    // The lower right quarter, as a user drags it, so the test signal stays in sight.
    slideshow.landscape.x = 0.5;
    slideshow.landscape.y = 0.5;
    slideshow.landscape.width = 0.5;
    slideshow.landscape.height = 0.5;
    add(std::move(slideshow));
    fs::path page = folder / "page.html";
    writePage(page);
    pickers::BrowserSheetState browser;
    browser.file = FileRef(page.string());
    add(pickers::browserSource(browser));
    add(sidebar::textSource("A long show"));

    // A second scene for studio mode's preview; the first goes back on the program.
    const Uuid main = model.collection().activeScene()->id;
    const Uuid guests = model.addScene("Guests");
    add(sidebar::colourSource());
    add(sidebar::textSource("Next: the guests"));
    model.selectScene(main);
    model.setStudioMode(true);
    model.selectScene(guests);
}

void saveShots(const fs::path& folder, const std::string& phase, shell::Studio& studio) {
    fs::create_directories(folder);
    auto save = [&](QWidget& widget, const std::string& name) {
        widget.grab().save(QString::fromStdString((folder / (phase + "-" + name + ".png")).string()));
    };
    save(studio.mainWindow(), "window");
    if (QWidget* stats = studio.windows().find(QStringLiteral("stats"))) save(*stats, "stats");
    int n = 0;
    for (auto* projector : projectors::ProjectorController::shared().windows())
        save(*projector, "projector" + std::to_string(++n));
}

/// Painted frames of every preview view in the studio's windows, by window title.
void printViews() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (auto* view : top->findChildren<window::PreviewView*>())
            std::printf("  view in \"%s\": %llu frames painted, visible %s\n",
                        top->windowTitle().toUtf8().constData(),
                        static_cast<unsigned long long>(view->paintedFrames()),
                        view->reportedVisible() ? "yes" : "no");
    }
}

void printFigures(AppModel& model) {
    const CompositorStats& compositor = model.compositorStats();
    for (const auto& [canvas, frames] : compositor.framesRendered)
        std::printf("  %s canvas: %lld frames rendered, %lld late ones skipped\n", canvas.c_str(),
                    static_cast<long long>(frames),
                    static_cast<long long>(compositor.lateFramesSkipped.contains(canvas)
                                               ? compositor.lateFramesSkipped.at(canvas)
                                               : 0));
    std::printf("  view targets: %lld frames rendered\n",
                static_cast<long long>(compositor.viewFramesRendered));
    printViews();
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    auto arguments = parse(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: soak_window --phase-file PATH [--minutes N] [--screenshots DIR] "
                             "[--stop-after PHASE]\n");
        return 2;
    }
    std::signal(SIGINT, [](int) { stopRequested.store(true); });
    std::signal(SIGTERM, [](int) { stopRequested.store(true); });

    // Room for the main window and three projectors side by side, none covering another.
    testing::XvfbServer xvfb(2600, 1100);
    if (!xvfb.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    testing::NginxRtmp nginx{
        testing::NginxRtmp::Options{.tls = false, .application = "live", .record = false}};
    if (!nginx.ok()) {
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.error().c_str());
        return 1;
    }
    testing::TempDir home("divezuz-soak-window");
    for (const char* sub : {"config", "data", "state", "show", "run"})
        fs::create_directories(home / sub);
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    // Stream keys stay in memory: no keyring of the desktop is asked.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);

    shell::Studio::Options options;
    options.launch.fresh = true;
    options.launch.freshRoot = home / "run";
    // What the program itself takes: the CPU renderer where there is no GPU.
    options.renderer = ImageContext::Renderer::automatic;
    auto studio = std::make_unique<shell::Studio>(std::move(options));
    AppModel& model = studio->model();
    studio->show();
    studio->mainWindow().setGeometry(0, 0, 1400, 900);
    studio->previewHub().setAppActive(true);

    buildShow(model, home / "show");

    auto& projectors = projectors::ProjectorController::shared();
    using projectors::ProjectorKind;
    int row = 0;
    for (const ProjectorKind& kind :
         {ProjectorKind::program(CanvasID::landscape), ProjectorKind::preview(CanvasID::landscape),
          ProjectorKind::multiview(CanvasID::landscape)}) {
        auto* window = projectors.openProjector(kind, studio->qtModel(), studio->previewHubPtr());
        window->move(1420, 20 + 370 * row++);
    }
    if (QWidget* stats = studio->windows().open(QStringLiteral("stats"))) stats->move(2080, 20);

    Destination destination = model.addDestination(Platform::custom);
    destination.serverURL = nginx.serverURL(false);
    model.updateDestination(destination);
    model.setStreamKey("soak", destination.id);

    const double phaseSeconds = arguments->minutes * 60;
    bool ran = true;
    writePhase(arguments->phaseFile, "off-air");
    ran = spin(phaseSeconds);
    std::printf("off air for %.0f s:\n", phaseSeconds);
    printFigures(model);
    if (arguments->screenshots) saveShots(*arguments->screenshots, "off-air", *studio);
    stopIfLast(*arguments, "off-air");

    if (ran && !model.startStreaming()) {
        std::fprintf(stderr, "going live failed: %s\n", model.alertMessage().value_or("").c_str());
        ran = false;
    }
    if (ran) {
        writePhase(arguments->phaseFile, "live");
        ran = spin(phaseSeconds);
        auto output = model.outputStats(destination.id);
        std::printf("live for %.0f s: %d frames sent, %d dropped\n", phaseSeconds,
                    output ? output->framesSent : 0, output ? output->droppedFrames : 0);
        printFigures(model);
        if (arguments->screenshots) saveShots(*arguments->screenshots, "live", *studio);
        if (!output || output->framesSent <= 0) {
            std::fprintf(stderr, "nothing reached the server\n");
            ran = false;
        }
        stopIfLast(*arguments, "live");
        model.stopStreaming();
    }
    if (ran) {
        writePhase(arguments->phaseFile, "after");
        ran = spin(phaseSeconds);
        std::printf("after the stream for %.0f s:\n", phaseSeconds);
        printFigures(model);
        stopIfLast(*arguments, "after");
        model.clearSummary();
    }
    writePhase(arguments->phaseFile, "done");
    projectors.destroyAll();
    studio.reset();
    return ran ? 0 : 1;
}
