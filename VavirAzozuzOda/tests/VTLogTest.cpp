/*
 * Logs through VTLog and through FFmpeg's av_log, captures the resulting records and compares
 * their level, category and text. The registered secrets and the capture callback outlive a test,
 * so both tests clear the secrets first and undo both before checking what was collected. Masking
 * happens as a line is logged, so a secret must be registered before the line that carries it.
 */
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/log/FFmpegLog.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/log/LogSink.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/log.h>
}

using namespace divezuz;

namespace {

// Owns copies of a record's text, so the entries can be checked after the capture callback has
// returned.
struct Entry {
    LogLevel level;
    std::string subsystem, category, message;
};

} // namespace

TEST(VTLog, EveryLevelWritesMaskedTextUnderItsCategory) {
    Redaction::unregisterAll();
    std::vector<Entry> entries;
    setLogCaptureForTesting([&](const LogRecord& r) {
        entries.push_back(
            {r.level, std::string(r.subsystem), std::string(r.category), std::string(r.message)});
    });
    const VTLog log("output");
    log.info("connecting with key live_abcdefgh");
    Redaction::registerSecret("live_abcdefgh");
    const VTLog copy = log;
    copy.debug("key live_abcdefgh");
    copy.info("key live_abcdefgh");
    copy.error("rejected live_abcdefgh twice: live_abcdefgh");
    VTLog("recording").info("no secrets here");
    // The callback refers to the local entries, so it must be gone before they are destroyed.
    setLogCaptureForTesting({});
    Redaction::unregisterAll();

    // The mask does not show the secret's length: the nine characters before "efgh" become eight
    // bullets.
    const std::string masked = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022efgh";
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].message, "connecting with key live_abcdefgh"); // not yet registered
    EXPECT_EQ(entries[1].level, LogLevel::Debug);
    EXPECT_EQ(entries[1].message, "key " + masked);
    EXPECT_EQ(entries[2].level, LogLevel::Info);
    EXPECT_EQ(entries[2].message, "key " + masked);
    EXPECT_EQ(entries[3].level, LogLevel::Error);
    EXPECT_EQ(entries[3].message, "rejected " + masked + " twice: " + masked);
    EXPECT_EQ(entries[4].category, "recording");
    EXPECT_EQ(entries[4].message, "no secrets here");
    for (const auto& e : entries)
        EXPECT_EQ(e.subsystem, "com.maridel.Rurezov");
    EXPECT_EQ(entries[1].category, "output");
}

// Encoders' statistics and other chatter stay out of the log; warnings and errors come through it,
// masked, whole lines without FFmpeg's line ends.
TEST(VTLog, FFmpegKeepsOnlyWarningsAndErrors) {
    routeFFmpegLogToStudioLog();
    // Routing twice must not double the output: two accepted lines still give two entries below.
    routeFFmpegLogToStudioLog();
    Redaction::unregisterAll();
    Redaction::registerSecret("live_abcdefgh");
    std::vector<Entry> entries;
    setLogCaptureForTesting([&](const LogRecord& r) {
        entries.push_back(
            {r.level, std::string(r.subsystem), std::string(r.category), std::string(r.message)});
    });
    av_log(nullptr, AV_LOG_INFO, "frame I:4 Avg QP:20.1 size: 1234\n");
    av_log(nullptr, AV_LOG_VERBOSE, "Qavg: 120.5\n");
    av_log(nullptr, AV_LOG_DEBUG, "probing\n");
    av_log(nullptr, AV_LOG_WARNING, "deprecated option %s\n", "x");
    // The secret comes in as a format argument, so masking has to work on the finished text.
    av_log(nullptr, AV_LOG_ERROR, "cannot open rtmp://host/app/%s\n", "live_abcdefgh");
    setLogCaptureForTesting({});
    Redaction::unregisterAll();

    ASSERT_EQ(entries.size(), 2u);
    // An FFmpeg warning is recorded at Info level; an error keeps its own.
    EXPECT_EQ(entries[0].level, LogLevel::Info);
    EXPECT_EQ(entries[0].category, "ffmpeg");
    EXPECT_EQ(entries[0].message, "deprecated option x");
    EXPECT_EQ(entries[1].level, LogLevel::Error);
    EXPECT_EQ(entries[1].message,
              "cannot open rtmp://host/app/\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022efgh");
    EXPECT_EQ(entries[1].subsystem, "com.maridel.Rurezov");
}
