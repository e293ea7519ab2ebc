#include "platform/log/LogHistory.h"

#include <fmt/format.h>

#include <ctime>
#include <deque>
#include <mutex>

namespace divezuz {
namespace {

struct Kept {
    std::chrono::system_clock::time_point at;
    LogLevel level;
    std::string category;
    std::string message;
};

/// The log sits below the dispatch layer and its annotated locks: `lines` is guarded by `mutex`.
struct History {
    std::mutex mutex;
    std::deque<Kept> lines;
};

/// Never destroyed: threads may still log while the process exits.
History& history() {
    static History* kept = new History;
    return *kept;
}

/// At most `limit` bytes, not ending inside a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::string logLine(std::chrono::system_clock::time_point at, std::string_view level,
                    std::string_view category, std::string_view message) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return fmt::format("{}.{:03}Z {} [{}] {}", text, ms % 1000, level, category.empty() ? "-" : category,
                       message);
}

void keepLogRecord(const LogRecord& record, std::chrono::system_clock::time_point at) {
    std::string message(cut(record.message, kLogHistoryMessageBytes));
    if (message.size() < record.message.size()) message += "…";
    History& kept = history();
    std::lock_guard lock(kept.mutex);
    if (kept.lines.size() == kLogHistoryLines) kept.lines.pop_front();
    kept.lines.push_back({at, record.level, std::string(record.category), std::move(message)});
}

std::vector<std::string> recentLogLines() {
    History& kept = history();
    std::vector<std::string> out;
    std::lock_guard lock(kept.mutex);
    out.reserve(kept.lines.size());
    for (const Kept& line : kept.lines)
        out.push_back(logLine(line.at, toString(line.level), line.category, line.message));
    return out;
}

} // namespace divezuz
