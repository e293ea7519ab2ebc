#pragma once
/// Shared pieces of the application's QTest suites: suite registration, screenshots, waiting.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>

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

/// The test binary itself, for suites that rerun part of it in a child with other settings.
QString selfPath();

/// Runs this binary with `arguments` in a child that starts under the visual direction `direction`
/// (a settings folder of its own, this display, these screenshots); false when it fails or does not
/// finish in time, with its output in `output`.
bool runChildUnderDirection(const QString& direction, const QStringList& arguments, int timeoutMs,
                            QByteArray& output);

} // namespace divezuz::apptest

#define DIVEZUZ_APP_SUITE(Class)                                                                             \
    static const bool registered_##Class = ::divezuz::apptest::registerSuite(#Class, [] { return new Class; })
