#include "platform/dispatch/Task.h"

#include "platform/log/LogSink.h"

#include <exception>
#include <string>

namespace divezuz {

namespace {

void reportEscapedException(std::string_view queueLabel, std::string_view what) noexcept {
    try {
        std::string message = "A task on \"";
        message.append(queueLabel).append("\" threw: ").append(what);
        writeLog(LogLevel::Error, kLogSubsystem, "Dispatch", message);
    } catch (...) {
        // Nothing sensible is left to do when even the report cannot be built.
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
