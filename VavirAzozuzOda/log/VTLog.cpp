#include "VavirAzozuzOda/log/VTLog.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/log/LogSink.h"

namespace divezuz {

static_assert(VTLog::subsystem == kLogSubsystem, "one subsystem name for every layer's lines");

namespace {
// The journal keeps every level, so nothing is filtered here; all protection is the masking.
void emit(LogLevel level, std::string_view category, std::string_view message) {
    writeLog(level, VTLog::subsystem, category, Redaction::redact(message));
}
} // namespace

void VTLog::debug(std::string_view message) const {
    emit(LogLevel::Debug, category_, message);
}
void VTLog::info(std::string_view message) const {
    emit(LogLevel::Info, category_, message);
}
void VTLog::error(std::string_view message) const {
    emit(LogLevel::Error, category_, message);
}

} // namespace divezuz
