#include "platform/dispatch/Task.h"

#include <exception>
#include <iostream>
#include <string>

namespace divezuz {

namespace {

void reportEscapedException(std::string_view queueLabel, std::string_view what) noexcept {
    try {
        std::string line = "divezuz dispatch: a task on \"";
        line.append(queueLabel).append("\" threw: ").append(what).append("\n");
        std::cerr << line << std::flush;
    } catch (...) {
        // Nothing sensible is left to do when even the report cannot be written.
    }
}

} // namespace

void runTaskCatching(Task& task, std::string_view queueLabel) noexcept {
    if (!task) return;
    try {
        task();
    } catch (const std::exception& error) {
        reportEscapedException(queueLabel, error.what());
    } catch (...) {
        reportEscapedException(queueLabel, "an exception of unknown type");
    }
}

} // namespace divezuz
