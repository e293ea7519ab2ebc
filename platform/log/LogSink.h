#pragma once
/// The bottom of the log: hands finished records to the system journal (or stderr) and to tests.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

enum class LogLevel { Debug, Info, Error };

/// Every line of the studio, from any layer, is filed under this one subsystem.
inline constexpr std::string_view kLogSubsystem = "com.maridel.Rurezov";

std::string_view toString(LogLevel level);
std::optional<LogLevel> logLevelFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<LogLevel> fromString(std::string_view text, LogLevel*) {
    return logLevelFromString(text);
}

/// The syslog priority journald files the level under: 7 debug, 6 info, 3 error.
int journalPriority(LogLevel level);

/// One message as it reaches the sink; the views are only valid during the call that receives it.
struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::string_view subsystem;
    std::string_view category;
    std::string_view message;
};

/// `message` with every control character written out (`\n`, `\r`, `\t`, `\x1b`, C1 controls as
/// `\u0085`), so that a name holding a line break or a terminal escape can neither start a forged line
/// nor steer the terminal that shows the log. Nothing when there is nothing to escape.
std::optional<std::string> escapeLogControls(std::string_view message);

/// Sends one message to the journal with SUBSYSTEM, CATEGORY, PRIORITY and SYSLOG_IDENTIFIER=divezuz;
/// also to stderr when no journal is reachable or DIVEZUZ_LOG_STDERR=1. Callable from any thread;
/// never throws. Everything above this has already masked secrets; control characters are escaped
/// here (`escapeLogControls`), the one place every line passes.
void writeLog(LogLevel level, std::string_view subsystem, std::string_view category,
              std::string_view message) noexcept;

/// Whether records go to the system journal (its socket is there to write to); otherwise to stderr only.
bool logWritesToJournal();

/// While set, every record goes to `capture` instead of the journal and stderr; an empty function
/// restores normal output.
void setLogCaptureForTesting(std::function<void(const LogRecord&)> capture);

} // namespace divezuz
