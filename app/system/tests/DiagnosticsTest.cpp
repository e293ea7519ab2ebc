// The diagnostics export: the dump against its golden file, the refusals (a value JSON cannot hold, a
// secret that slipped past the masking), the archive as unzip sees it, and the studio's journal lines
// read from a journal that systemd-journal-remote made.
#include "app/system/Diagnostics.h"

#include "app/model/Settings.h"
#include "app/model/tests/ModelTestSupport.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "platform/log/LogHistory.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* streamKey = "live_9f3/a7+Kq2";

/// Fixed values for everything, a path in an error text and a key that slipped into a name.
DiagnosticsDump sampleDump() {
    DiagnosticsDump dump;
    dump.app = "1.4.0";
    dump.os = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0";
    Destination studio(Uuid::parse("11111111-2222-3333-4444-555555555555").value(), Platform::twitch,
                       std::string("Studio/Main ") + streamKey);
    Destination phone(Uuid::parse("66666666-7777-8888-9999-AAAAAAAAAAAA").value(), Platform::tiktok,
                      std::string("Phone"));
    phone.canvas = CanvasID::vertical;
    phone.enabled = false;
    dump.destinations = {DiagnosticsDump::destinationLine(studio), DiagnosticsDump::destinationLine(phone)};
    OutputStats output("11111111-2222-3333-4444-555555555555", "Studio/Main", "twitch");
    output.framesSent = 300;
    output.bitrateKbps = 2500;
    output.lastError = "Could not write /tmp/out.flv";
    dump.outputs = {output};
    EncoderStats encoder;
    encoder.id = "E1";
    encoder.summary = "H.264 1280x720 30 fps 2500 kbps";
    encoder.framesIn = 300;
    encoder.framesOut = 298;
    encoder.users = {"stream"};
    dump.encoders = {encoder};
    dump.compositor.framesRendered = {{"landscape", 600}, {"vertical", 599}};
    dump.cpu = 12.5;
    dump.memoryMB = 256;
    dump.mixer = {{"blocksRendered", 4500}, {"jumps", 1}, {"soundLostFrames", 960}};
    dump.thermal = "Fair";
    return dump;
}

struct SecretScope {
    explicit SecretScope(std::string_view secret) { Redaction::registerSecret(secret); }
    ~SecretScope() { Redaction::unregisterAll(); }
};

Diagnostics::Sources noJournal(const TempDir& dir) {
    // An empty journal folder: no lines, no dependence on the machine's own journal.
    std::filesystem::create_directories(dir / "journal");
    return Diagnostics::Sources{JournalReader(dir / "journal"), 24h, std::chrono::system_clock::now()};
}

} // namespace

TEST(Diagnostics, DumpMatchesTheGoldenFile) {
    SecretScope secret(streamKey);
    auto text = Diagnostics::renderDump(sampleDump());
    ASSERT_TRUE(text) << text.error().message();
    const auto golden = readFile(std::filesystem::path(DIVEZUZ_FIXTURES_DIR) / "diagnostics.json");
    EXPECT_EQ(*text, golden) << *text;
    EXPECT_EQ(text->find(streamKey), std::string::npos);
    EXPECT_NE(text->find("Phone [tiktok] vertical enabled=false"), std::string::npos);
    EXPECT_NE(text->find("Could not write \\/tmp\\/out.flv"), std::string::npos);
    // Sorted keys at the top level.
    EXPECT_LT(text->find("\"app\""), text->find("\"compositor\""));
    EXPECT_LT(text->find("\"settings\""), text->find("\"thermal\""));
}

TEST(Diagnostics, RefusesWhatCannotBeWrittenSafely) {
    TempDir dir("divezuz-diagnostics-refused");
    Settings settings;

    auto notANumber = sampleDump();
    notANumber.cpu = std::nan("");
    auto refused = Diagnostics::exportTo(dir.path(), notANumber, settings, false, noJournal(dir));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DiagnosticsError::Kind::notFinite);

    // Masking catches a key as typed; the scan catches the forms masking cannot see.
    SecretScope secret(streamKey);
    struct Row {
        std::string destination;
        bool refused;
    };
    const Row rows[] = {
        {std::string("typed ") + streamKey, false},
        {"percent-encoded live_9f3%2Fa7%2BKq2", true},
        {"lower-case hex live_9f3%2fa7%2bKq2", true},
        {"half of it live_9f3", false},
    };
    for (const auto& row : rows) {
        auto dump = sampleDump();
        dump.destinations = {row.destination};
        auto result = Diagnostics::exportTo(dir.path(), dump, settings, false, noJournal(dir));
        EXPECT_EQ(!result, row.refused) << row.destination;
        if (!result) {
            EXPECT_EQ(result.error().kind, DiagnosticsError::Kind::secretFound);
            EXPECT_EQ(result.error().message(), "The diagnostics were not saved: “Divezuz diagnostics.json” "
                                                "would have shown a stream key or token.");
        }
        if (row.refused) {
            EXPECT_FALSE(std::filesystem::exists(dir / "Divezuz diagnostics.zip")) << row.destination;
        }
        std::filesystem::remove(dir / "Divezuz diagnostics.zip");
    }
}

TEST(DiagnosticsIntegration, PrivateArchiveAsUnzipListsIt) {
    if (!haveProgram("unzip")) GTEST_SKIP() << "no unzip";
    TempDir dir("divezuz-diagnostics-zip");
    Settings settings;
    settings.recordingFolderBookmark = Bytes{'/', 'v', 'i', 'd'};
    // An earlier export that others could read is replaced by a private one.
    writeFile(dir / "Divezuz diagnostics.zip", "old");
    ::chmod((dir / "Divezuz diagnostics.zip").c_str(), 0644);
    auto path = Diagnostics::exportTo(dir.path(), sampleDump(), settings, true, noJournal(dir));
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, dir / "Divezuz diagnostics.zip");
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto listing = run({"unzip", "-l", path->string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    for (const char* name : {"Divezuz diagnostics.json", "settings.json", "logs.txt", "system.txt"})
        EXPECT_NE(listing.output.find(name), std::string::npos) << name << "\n" << listing.output;
    EXPECT_NE(listing.output.find("4 files"), std::string::npos) << listing.output;

    auto dumped = run({"unzip", "-p", path->string(), "Divezuz diagnostics.json"});
    EXPECT_EQ(dumped.output, *Diagnostics::renderDump(sampleDump()));
    auto stored = run({"unzip", "-p", path->string(), "settings.json"});
    auto decoded = decodeSettingsFile(stored.output);
    ASSERT_TRUE(decoded) << stored.output;
    EXPECT_EQ(*decoded, settings);
    auto system = run({"unzip", "-p", path->string(), "system.txt"});
    EXPECT_NE(system.output.find("Divezuz 1.4.0\n"), std::string::npos) << system.output;
    EXPECT_NE(system.output.find("Thermal state: Fair\nPower saver: on\n"), std::string::npos)
        << system.output;
}

TEST(DiagnosticsIntegration, TheStudiosJournalLinesOfTheLastDayMasked) {
    const std::filesystem::path remote = "/lib/systemd/systemd-journal-remote";
    if (!std::filesystem::exists(remote)) GTEST_SKIP() << "no systemd-journal-remote";
    TempDir dir("divezuz-diagnostics-journal");
    const auto now = std::chrono::system_clock::now();
    auto usec = [&](std::chrono::system_clock::duration ago) {
        return std::to_string(
            std::chrono::duration_cast<std::chrono::microseconds>((now - ago).time_since_epoch()).count());
    };
    // Export format: one entry per paragraph.
    std::string entries;
    int monotonic = 1;
    auto entry = [&](std::chrono::system_clock::duration ago, const std::string& identifier,
                     const std::string& priority, const std::string& category, const std::string& message) {
        entries += "__REALTIME_TIMESTAMP=" + usec(ago) +
                   "\n__MONOTONIC_TIMESTAMP=" + std::to_string(monotonic++) +
                   "\n_BOOT_ID=0123456789abcdef0123456789abcdef\nSYSLOG_IDENTIFIER=" + identifier +
                   "\nPRIORITY=" + priority + "\nCATEGORY=" + category + "\nMESSAGE=" + message + "\n\n";
    };
    entry(48h, "divezuz", "6", "session", "two days ago");
    entry(2h, "divezuz", "6", "session", std::string("Connected with ") + streamKey);
    entry(90min, "other-program", "6", "x", "not ours");
    entry(1h, "divezuz", "3", "output", "Publish refused");
    writeFile(dir / "export.txt", entries);
    std::filesystem::create_directories(dir / "journal");
    auto made = run({remote.string(), "--output=" + (dir / "journal" / "remote.journal").string(),
                     (dir / "export.txt").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    // Registered after the line was written, as a key loaded later would be.
    SecretScope secret(streamKey);
    auto lines = JournalReader(dir / "journal").lines(24h, now);
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_TRUE((*lines)[0].ends_with(" info [session] Connected with " + Redaction::mask(streamKey)))
        << (*lines)[0];
    EXPECT_TRUE((*lines)[1].ends_with(" error [output] Publish refused")) << (*lines)[1];
    EXPECT_EQ((*lines)[0].find(' '), std::string("2024-01-01T00:00:00.000Z").size()) << (*lines)[0];

    auto archive = Diagnostics::entries(sampleDump(), Settings{}, false,
                                        Diagnostics::Sources{JournalReader(dir / "journal"), 24h, now});
    ASSERT_TRUE(archive) << archive.error().message();
    EXPECT_EQ((*archive)[2].name, "logs.txt");
    EXPECT_EQ((*archive)[2].text, (*lines)[0] + "\n" + (*lines)[1] + "\n");
}

// Where the log went to stderr only, or the journal holds none of the studio's lines, the export carries
// the lines the log kept in memory, masked also against a secret registered after the line was written.
TEST(Diagnostics, WithoutJournalLinesTheRecentLinesAreExported) {
    TempDir dir("divezuz-diagnostics-recent");
    SecretScope secret(streamKey);
    VTLog("diagnostics").info(std::string("Connected with ") + streamKey);
    // Below the masking, as the platform layer writes; its secret becomes known only later.
    writeLog(LogLevel::Error, kLogSubsystem, "image", "upload with sk_late_4711 refused");
    Redaction::registerSecret("sk_late_4711");
    const auto now = std::chrono::system_clock::now();
    std::filesystem::create_directories(dir / "journal");
    for (auto journal : {std::optional<JournalReader>(), std::optional(JournalReader(dir / "journal"))}) {
        auto archive = Diagnostics::entries(sampleDump(), Settings{}, false,
                                            Diagnostics::Sources{journal, 24h, now, recentLogLines()});
        ASSERT_TRUE(archive) << archive.error().message();
        ASSERT_EQ((*archive)[2].name, "logs.txt");
        const std::string& logs = (*archive)[2].text;
        EXPECT_NE(logs.find(" info [diagnostics] Connected with " + Redaction::mask(streamKey) + "\n"),
                  std::string::npos)
            << logs;
        EXPECT_NE(logs.find(" error [image] upload with " + Redaction::mask("sk_late_4711") + " refused\n"),
                  std::string::npos)
            << logs;
        EXPECT_EQ(logs.find(streamKey), std::string::npos);
        EXPECT_EQ(logs.find("sk_late_4711"), std::string::npos);
    }
}

// The lines in memory: the newest ones up to the limit, each message cut short at a character boundary,
// in the journal reader's form.
TEST(Diagnostics, RecentLinesAreBounded) {
    const std::string tag = "bounded-" + Uuid::random().uuidString();
    // Kept in memory all the same; the terminal is spared.
    setLogCaptureForTesting([](const LogRecord&) {});
    for (std::size_t i = 0; i < kLogHistoryLines + 5; ++i)
        writeLog(LogLevel::Debug, kLogSubsystem, tag, std::to_string(i));
    // "é" is two bytes: a cut at an odd limit would split one.
    writeLog(
        LogLevel::Info, kLogSubsystem, tag, std::string(1, 'x') + [] {
            std::string text;
            while (text.size() < kLogHistoryMessageBytes + 10)
                text += "é";
            return text;
        }());
    setLogCaptureForTesting(nullptr);
    const auto lines = recentLogLines();
    ASSERT_EQ(lines.size(), kLogHistoryLines);
    auto kept = [&](std::size_t i) {
        return std::ranges::any_of(lines, [&](const std::string& line) {
            return line.ends_with(" debug [" + tag + "] " + std::to_string(i));
        });
    };
    EXPECT_FALSE(kept(5)) << "the oldest go first";
    EXPECT_TRUE(kept(kLogHistoryLines + 4));
    EXPECT_EQ(lines.back().find(' '), std::string("2024-01-01T00:00:00.000Z").size()) << lines.back();
    const std::string& longest = lines.back();
    EXPECT_TRUE(longest.ends_with("é…")) << longest.substr(longest.size() - 20);
    EXPECT_LE(longest.size(), kLogHistoryMessageBytes + 100);
}

// The dump names the version About shows and the canvas the destinations are streamed from.
TEST(Diagnostics, DumpCarriesTheVersionAndTheStreamedCanvas) {
    ModelFixture f;
    AppModel& m = f.start();
    Destination twitch = m.addDestination(Platform::twitch);
    ASSERT_EQ(twitch.canvas, CanvasID::landscape);
    ASSERT_TRUE(m.setOrientation(CanvasID::vertical));
    const DiagnosticsDump dump = DiagnosticsDump::of(m);
    EXPECT_EQ(dump.app, DIVEZUZ_PROJECT_VERSION);
    ASSERT_EQ(dump.destinations.size(), 1u);
    EXPECT_EQ(dump.destinations[0], "Twitch [twitch] vertical enabled=true");
}

// The system report says in words what the dump's repeated-frame count counts: slots of the canvas at its
// own rate, which an encode at a lower rate takes only some of.
TEST(Diagnostics, TheSystemReportNamesWhatTheRepeatedFramesCount) {
    DiagnosticsDump dump = sampleDump();
    dump.compositor.framesRendered = {{"landscape", 13172}};
    dump.compositor.duplicatedFrames = {{"landscape", 11135}};
    dump.compositor.lateFramesSkipped = {{"vertical", 4}};
    Settings settings;
    settings.encoding.landscape.fps = 60;
    settings.encoding.vertical.fps = 30;
    auto archive =
        Diagnostics::entries(dump, settings, false, Diagnostics::Sources{std::nullopt, 24h, {}, {}});
    ASSERT_TRUE(archive) << archive.error().message();
    ASSERT_EQ((*archive)[3].name, "system.txt");
    const std::string& report = (*archive)[3].text;
    EXPECT_NE(
        report.find("Canvas landscape at 60 fps: 13172 frames rendered; 11135 of its frame slots repeated "
                    "the previous picture because a render was late (\"duplicatedFrames\", counted at "
                    "the canvas's rate: an encode at a lower rate takes only some of them); 0 slots "
                    "skipped, more than a second behind\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("Canvas vertical at 30 fps: 0 frames rendered; 0 of its frame slots"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("; 4 slots skipped"), std::string::npos) << report;
}

// A report made once the stream is over still carries what that stream did: each destination's frames
// sent and dropped and the encode's figures, as they ended. Stats itself lets go of them at the stop.
TEST(DiagnosticsIntegration, AfterTheStreamTheEndedSessionsFiguresAreExported) {
    NginxRtmp nginx(NginxRtmp::Options{.tls = false});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ModelFixture f;
    AppModel& m = f.startRecordable();
    auto d = m.addDestination(Platform::custom);
    d.serverURL = nginx.serverURL(false);
    m.updateDestination(d);
    m.setStreamKey("ended", d.id);
    auto runUntil = [&](std::chrono::milliseconds limit, const std::function<bool()>& done) {
        for (auto t = 0ms; t < limit && !done(); t += 50ms) {
            std::this_thread::sleep_for(50ms);
            f.queue.advance(50ms);
        }
    };

    ASSERT_TRUE(m.startStreaming()) << m.alertMessage().value_or("");
    runUntil(30s, [&] {
        auto stats = m.outputStats(d.id);
        return stats && stats->framesSent > 30 && !m.encoderStats().empty();
    });
    const auto live = DiagnosticsDump::of(m);
    ASSERT_EQ(live.outputs.size(), 1u);
    ASSERT_EQ(live.encoders.size(), 1u);

    m.stopStreaming();
    runUntil(20s, [&] {
        return !m.session() && !m.endedOutputStats().empty() &&
               m.endedOutputStats()[0].state.kind() == OutputState::Kind::stopped;
    });
    ASSERT_FALSE(m.session());
    f.queue.advance(1500ms); // a statistics tick without a session
    EXPECT_TRUE(m.outputStats().empty()) << "Stats shows no destination once the stream is over";
    EXPECT_TRUE(m.encoderStats().empty()) << "nor an encode";

    const auto ended = DiagnosticsDump::of(m);
    ASSERT_EQ(ended.outputs.size(), 1u);
    const OutputStats& output = ended.outputs[0];
    EXPECT_EQ(output.id, d.id.uuidString());
    EXPECT_EQ(output.state.kind(), OutputState::Kind::stopped) << "as it ended, not as it last ran";
    EXPECT_GE(output.framesSent, live.outputs[0].framesSent) << "with the tail sent at the stop";
    ASSERT_EQ(ended.encoders.size(), 1u);
    EXPECT_EQ(ended.encoders[0].id, live.encoders[0].id);
    EXPECT_GE(ended.encoders[0].framesOut, live.encoders[0].framesOut);
    EXPECT_TRUE(Diagnostics::renderDump(ended));
}

// Right after End Stream, while the outputs still send what they held, the summary and an export both
// name what the encode skipped before encoding (frames no viewer got), and the export the mixer's figures.
TEST(DiagnosticsIntegration, RightAfterTheStreamTheEncodesSkippedFramesAndTheSoundLostAreNamed) {
    NginxRtmp nginx(NginxRtmp::Options{.tls = false});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ModelFixture f;
    AppModel& m = f.startRecordable(std::make_shared<StallingRenderClock>());
    auto d = m.addDestination(Platform::custom);
    d.serverURL = nginx.serverURL(false);
    m.updateDestination(d);
    m.setStreamKey("skipped", d.id);

    ASSERT_TRUE(m.startStreaming()) << m.alertMessage().value_or("");
    for (auto t = 0ms; t < 30s; t += 50ms) {
        std::this_thread::sleep_for(50ms);
        f.queue.advance(50ms);
        if (!m.encoderStats().empty() && m.encoderStats()[0].droppedBeforeEncode > 0) break;
    }
    ASSERT_FALSE(m.encoderStats().empty());
    const int skipped = m.encoderStats()[0].droppedBeforeEncode;
    ASSERT_GT(skipped, 0) << "a second of repeats at once fills the backlog";

    m.stopStreaming();
    ASSERT_TRUE(m.summary());
    ASSERT_EQ(m.summary()->encoders.size(), 1u);
    EXPECT_GE(m.summary()->encoders[0].droppedBeforeEncode, skipped);
    EXPECT_EQ(m.summary()->outputs.size(), 1u);

    m.statsTick(); // Stats lets go of the encode at once
    const auto ended = DiagnosticsDump::of(m);
    ASSERT_EQ(ended.encoders.size(), 1u) << "the encode of the stream that just ended";
    EXPECT_GE(ended.encoders[0].droppedBeforeEncode, skipped);
    ASSERT_TRUE(ended.mixer.contains("soundLostFrames"));
    EXPECT_EQ(ended.mixer.at("soundLostFrames"), m.engine().mixer().lateFrames());
    auto text = Diagnostics::renderDump(ended);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"soundLostFrames\""), std::string::npos) << *text;
}
