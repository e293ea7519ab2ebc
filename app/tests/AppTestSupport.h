#pragma once
/// Shared pieces of the application's QTest suites: suite registration, screenshots, waiting.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {
class AppModel;
class MainQueue;
struct SourceDescriptor;
} // namespace divezuz
namespace divezuz::shell {
class Studio;
} // namespace divezuz::shell
namespace divezuz::testing {
class TempDir;
} // namespace divezuz::testing

namespace divezuz::apptest {

using SuiteFactory = std::function<QObject*()>;
bool registerSuite(const char* name, SuiteFactory factory);

/// Where screenshots go: $DIVEZUZ_SCREENSHOTS, else "screenshots" beside the test binary.
std::filesystem::path screenshotDir();

/// Grabs the widget (as it is painted now) into <screenshotDir>/<name>.png and returns the image.
QImage saveScreenshot(QWidget& widget, const QString& name);
/// Grabs what the screen shows in `area` (a window and whatever floats above it, popovers among them)
/// into <screenshotDir>/<name>.png.
void saveScreen(const QString& name, QRect area);

/// The environment of a program the test starts in `home`: its data, settings, state, cache and runtime
/// folders are the test's own, and its session bus is one where nothing answers.
QProcessEnvironment programEnvironmentIn(const testing::TempDir& home);

/// The test binary itself, for suites that rerun part of it in a child with other settings.
QString selfPath();

/// Runs this binary with `arguments` in a child that starts under the visual direction `direction`
/// (a settings folder of its own, this display, these screenshots); false when it fails or does not
/// finish in time, with its output in `output`.
bool runChildUnderDirection(const QString& direction, const QStringList& arguments, int timeoutMs,
                            QByteArray& output);

/// A studio on a fresh data folder under `root`, drawing on the CPU.
std::unique_ptr<shell::Studio> freshStudio(const testing::TempDir& root);

/// Canvases of 320×180 and 180×320 at 30 fps encoded at 1 Mb/s, for suites where the picture does not
/// matter: each frame then costs little with any renderer on any number of cores, so what the suite
/// checks never waits on the machine's speed. `settings` is a Settings, for a settings file that a
/// studio starts on, so that not even its first frames are drawn at full size.
void makeCanvasesSmall(auto& settings) {
    for (auto* canvas : {&settings.encoding.landscape, &settings.encoding.vertical}) {
        const bool portrait = canvas == &settings.encoding.vertical;
        canvas->width = portrait ? 180 : 320;
        canvas->height = portrait ? 320 : 180;
        canvas->fps = 30;
        canvas->bitrateKbps = 1000;
    }
}
/// The same for a studio already running (`model` is its AppModel).
void useSmallCanvases(auto& model) {
    model.updateSettings([](auto& settings) { makeCanvasesSmall(settings); });
}

/// The menu's own action titled `title` as it reads, its underlined letter left out (submenus are not
/// searched), or null.
QAction* actionNamed(QMenu& menu, const QString& title);
/// The action's title as it reads, its underlined letter left out.
QString shown(const QAction* action);
/// The collection's source named `name`, or null.
const SourceDescriptor* sourceNamed(AppModel& model, const std::string& name);
/// Runs the Qt loop until a task posted to `queue` now has run, so everything posted before it has run
/// too; false only when the loop hangs.
bool drained(MainQueue& queue);
/// Runs the Qt loop until a zero timer started now has fired, so every event posted and every zero
/// timer started before it has been handled; false only when the loop hangs.
bool settled();
/// UTF-8 text as a QString.
QString q(std::string_view text);
/// Whether the colours' red, green and blue each differ by at most `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance);

/// Once the next modal dialog named (or of a class named) one of `names` is up, runs `answer` on it (from
/// the event loop that the dialog's own exec() runs); call before whatever opens it. Stops looking, with a
/// warning, when none has come up within 120 s.
void whenModalUp(const QStringList& names, std::function<void(QWidget& dialog)> answer);

/// The `name` of each element, in order.
std::vector<std::string> names(const auto& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.name);
    return out;
}

} // namespace divezuz::apptest

#define DIVEZUZ_APP_SUITE(Class)                                                                             \
    static const bool registered_##Class = ::divezuz::apptest::registerSuite(#Class, [] { return new Class; })
