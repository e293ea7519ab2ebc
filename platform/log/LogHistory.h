#pragma once
/// The studio's most recent log lines, kept in memory for the diagnostics export: where there is no
/// journal they are the only record of what happened.

#include "platform/log/LogSink.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

/// How many of the newest lines are kept, and how many bytes of each message.
inline constexpr std::size_t kLogHistoryLines = 2000;
inline constexpr std::size_t kLogHistoryMessageBytes = 2000;

/// "2024-05-01T12:00:00.123Z info [session] Output live", as a person reads it; "-" for no category.
std::string logLine(std::chrono::system_clock::time_point at, std::string_view level,
                    std::string_view category, std::string_view message);

/// Keeps `record` as a line stamped `at`, dropping the oldest line beyond the limit; a longer message is
/// cut at a character boundary and ends in "…". `writeLog` calls this for every record, so the messages
/// are masked already.
void keepLogRecord(const LogRecord& record, std::chrono::system_clock::time_point at);
/// The kept lines, oldest first.
std::vector<std::string> recentLogLines();

} // namespace divezuz
