#pragma once
/// Shared pieces of the application's QTest suites: suite registration, screenshots, waiting.

#include <QImage>
#include <QObject>
#include <QString>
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

/// The test binary itself, for suites that rerun part of it in a child with other settings.
QString selfPath();

} // namespace divezuz::apptest

#define DIVEZUZ_APP_SUITE(Class)                                                                             \
    static const bool registered_##Class = ::divezuz::apptest::registerSuite(#Class, [] { return new Class; })
