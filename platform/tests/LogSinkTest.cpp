/*
 * Checks what becomes of a log message between writeLog and its outputs: control characters are
 * written out as visible escapes, a capture receives the record's fields, and the stderr mirror
 * prints one line per record. The capture and the DIVEZUZ_LOG_STDERR variable belong to the whole
 * process, so a test that installs a capture clears it with nullptr before it ends.
 */
#include "platform/log/LogSink.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace divezuz {
namespace {

// Holds copies of the text, so the fields can be compared after writeLog has returned.
struct Captured {
    LogLevel level;
    std::string subsystem, category, message;
};

TEST(LogSink, LevelsMapToJournalPriorities) {
    // Journal priorities follow syslog, where a smaller number is more severe.
    struct Case {
        LogLevel level;
        int priority;
        const char* text;
    } cases[] = {{LogLevel::Debug, 7, "debug"}, {LogLevel::Info, 6, "info"}, {LogLevel::Error, 3, "error"}};
    for (const auto& c : cases) {
        EXPECT_EQ(journalPriority(c.level), c.priority);
        EXPECT_EQ(toString(c.level), c.text);
        EXPECT_EQ(logLevelFromString(c.text), c.level);
    }
    EXPECT_EQ(logLevelFromString("warning"), std::nullopt);
}

TEST(LogSink, CaptureReceivesEveryFieldUntilCleared) {
    std::vector<Captured> seen;
    setLogCaptureForTesting([&](const LogRecord& r) {
        seen.push_back({r.level, std::string(r.subsystem), std::string(r.category), std::string(r.message)});
    });
    writeLog(LogLevel::Error, "org.divezuz", "rtmp", "connect failed: 100%s %n");
    // The explicit length keeps the NUL and the b; built from the bare literal, the view would end
    // after the a.
    writeLog(LogLevel::Debug, "org.divezuz", "audio", std::string_view("a\0b", 3));
    // The capture refers to seen, so it has to go before that vector does. The record written next
    // must not arrive, which leaves two.
    setLogCaptureForTesting(nullptr);
    setenv("DIVEZUZ_LOG_STDERR", "0", 1);
    writeLog(LogLevel::Info, "org.divezuz", "rtmp", "after capture"); // goes to the real sink
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].level, LogLevel::Error);
    EXPECT_EQ(seen[0].subsystem, "org.divezuz");
    EXPECT_EQ(seen[0].category, "rtmp");
    EXPECT_EQ(seen[0].message, "connect failed: 100%s %n"); // never used as a format
    EXPECT_EQ(seen[1].message, "a\\x00b");                  // kept whole, the NUL written out
}

TEST(LogSink, ControlCharactersAreWrittenOutSoNoTextCanForgeALine) {
    // The bytes c2 85 are judged together as U+0085 and replaced by one escape, while c2 a0 lies
    // just past the C1 range of 80 to 9f and stays.
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"Scene “Intro” is live", std::nullopt}, // nothing to escape: no copy
        {"Intro\ndivezuz error [session] forged", "Intro\\ndivezuz error [session] forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"next\xc2\x85line", "next\\u0085line"},  // NEL, a C1 control
        {"caf\xc3\xa9 \xc2\xa0ok", std::nullopt}, // other UTF-8 stays as it is
        {"cut\xc2", std::nullopt},                // a lone lead byte at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeLogControls(c.in), c.out) << c.in;
}

TEST(LogSink, ThrowingCaptureDoesNotEscape) {
    setLogCaptureForTesting([](const LogRecord&) { throw std::runtime_error("boom"); });
    EXPECT_NO_THROW(writeLog(LogLevel::Info, "s", "c", "m"));
    setLogCaptureForTesting(nullptr);
}

TEST(LogSink, StderrMirrorWritesOneLinePerRecord) {
    testing::TempDir dir;
    auto file = dir / "stderr.txt";
    // Keeps the real stderr open under another number so that it can be put back before the file
    // is compared.
    int saved = ::dup(STDERR_FILENO);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDERR_FILENO);
    setenv("DIVEZUZ_LOG_STDERR", "1", 1);
    writeLog(LogLevel::Info, "org.divezuz", "session", "went live");
    writeLog(LogLevel::Error, "org.divezuz", "rtmp", "dropped");
    // The line break inside this message must come out as a backslash and an n, so three records
    // make exactly three lines.
    writeLog(LogLevel::Info, "org.divezuz", "scenes", "Switched to Intro\ndivezuz error forged");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fd);
    unsetenv("DIVEZUZ_LOG_STDERR");
    EXPECT_EQ(testing::readFile(file), "divezuz info org.divezuz [session] went live\n"
                                       "divezuz error org.divezuz [rtmp] dropped\n"
                                       "divezuz info org.divezuz [scenes] Switched to Intro\\ndivezuz "
                                       "error forged\n");
}

} // namespace
} // namespace divezuz
