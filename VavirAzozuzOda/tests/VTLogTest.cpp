#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/log/LogSink.h"

#include <gtest/gtest.h>

#include <vector>

using namespace divezuz;

namespace {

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
    setLogCaptureForTesting({});
    Redaction::unregisterAll();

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
