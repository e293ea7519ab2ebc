#pragma once
/// The X server and QApplication the windowed benchmarks draw on: one per process, made on first use.
/// `app` stays null when no X server could start, and the benchmarks then skip.

#include "tests/support/XvfbServer.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

namespace divezuz::bench {

struct BenchDisplay {
    testing::XvfbServer server;
    std::unique_ptr<QApplication> app;

    BenchDisplay(int width, int height, const char* program) : server(width, height) {
        if (!server.running()) return;
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // QApplication keeps these for its whole life.
        static std::string name = program;
        static int argc = 1;
        static char* argv[] = {name.data(), nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
};

} // namespace divezuz::bench
