#include "platform/log/LogSink.h"

#include "platform/log/LogHistory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <sys/uio.h>
#include <unistd.h>

// Every record would otherwise carry this file's name and line, which say nothing about the caller.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace divezuz {

std::string_view toString(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

std::optional<LogLevel> logLevelFromString(std::string_view text) {
    for (LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Error})
        if (toString(level) == text) return level;
    return std::nullopt;
}

int journalPriority(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return 7;
    case LogLevel::Info:
        return 6;
    case LogLevel::Error:
        return 3;
    }
    return 6;
}

namespace {

using Capture = std::function<void(const LogRecord&)>;

// The hook is swapped rarely (tests) and read on every message: an atomic flag keeps the normal path
// free of the lock, and the shared_ptr lets a hook run outside the lock (it may log itself).
std::atomic<bool> captureActive{false};
std::mutex captureMutex;
std::shared_ptr<const Capture> captureHook;

bool journalReachable() {
    static const bool reachable = ::access("/run/systemd/journal/socket", W_OK) == 0;
    return reachable;
}

bool stderrRequested() {
    const char* value = std::getenv("DIVEZUZ_LOG_STDERR");
    return value && value[0] == '1' && value[1] == '\0';
}

int clampedLength(std::string_view text) {
    return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
}

bool sendToJournal(const LogRecord& r) {
    return sd_journal_send("MESSAGE=%.*s", clampedLength(r.message), r.message.data(), "PRIORITY=%i",
                           journalPriority(r.level), "SUBSYSTEM=%.*s", clampedLength(r.subsystem),
                           r.subsystem.data(), "CATEGORY=%.*s", clampedLength(r.category), r.category.data(),
                           "SYSLOG_IDENTIFIER=divezuz", nullptr) >= 0;
}

// One writev per record keeps lines from different threads whole and needs no buffer.
void sendToStderr(const LogRecord& r) {
    std::string_view level = toString(r.level);
    auto piece = [](std::string_view s) { return iovec{const_cast<char*>(s.data()), s.size()}; };
    iovec parts[] = {piece("divezuz "), piece(level), piece(" "),       piece(r.subsystem), piece(" ["),
                     piece(r.category), piece("] "),  piece(r.message), piece("\n")};
    ssize_t n;
    do
        n = ::writev(STDERR_FILENO, parts, static_cast<int>(std::size(parts)));
    while (n < 0 && errno == EINTR);
}

/// The code point of a two-byte UTF-8 C1 control (U+0080…U+009F) starting at `i`, or -1.
int c1ControlAt(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size() || static_cast<unsigned char>(text[i]) != 0xC2) return -1;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9F ? next : -1;
}

bool isC0OrDelete(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::optional<std::string> escapeLogControls(std::string_view message) {
    bool any = false;
    for (std::size_t i = 0; i < message.size() && !any; ++i)
        any = isC0OrDelete(static_cast<unsigned char>(message[i])) || c1ControlAt(message, i) >= 0;
    if (!any) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(message.size() + 16);
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (const int c1 = c1ControlAt(message, i); c1 >= 0) {
            out += "\\u00";
            out += hex[c1 >> 4];
            out += hex[c1 & 15];
            ++i;
            continue;
        }
        if (!isC0OrDelete(c)) {
            out += char(c);
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void writeLog(LogLevel level, std::string_view subsystem, std::string_view category,
              std::string_view message) noexcept {
    std::optional<std::string> escaped;
    try {
        escaped = escapeLogControls(message);
    } catch (...) {
        // No memory for the escaped copy: a line that could forge others is not written raw.
        message = "(a message with control characters, not written: out of memory)";
    }
    if (escaped) message = *escaped;
    const LogRecord record{level, subsystem, category, message};
    try {
        keepLogRecord(record, std::chrono::system_clock::now());
    } catch (...) {
        // Out of memory for the kept copy: the line still goes out below.
    }
    if (captureActive.load(std::memory_order_acquire)) {
        std::shared_ptr<const Capture> hook;
        {
            std::lock_guard lock(captureMutex);
            hook = captureHook;
        }
        if (hook) {
            try {
                (*hook)(record);
            } catch (...) {
                // A failing test hook must not take the logging thread down with it.
            }
            return;
        }
    }
    bool journaled = journalReachable() && sendToJournal(record);
    if (!journaled || stderrRequested()) sendToStderr(record);
}

bool logWritesToJournal() {
    return journalReachable();
}

void setLogCaptureForTesting(std::function<void(const LogRecord&)> capture) {
    std::shared_ptr<const Capture> hook;
    if (capture) hook = std::make_shared<const Capture>(std::move(capture));
    std::lock_guard lock(captureMutex);
    captureHook = std::move(hook);
    captureActive.store(captureHook != nullptr, std::memory_order_release);
}

} // namespace divezuz
