// `divezuz --scenario` with its statistics log piped into a reader that goes away: the lines are lost,
// the run is not.
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"
#include "platform/foundation/Json.h"
#include "tests/support/IngestSimulator.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// Whether the statistics text read so far holds a line telling that frames went out.
bool framesWentOut(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto parsed = json::parse(line);
        if (!parsed || (*parsed)["event"] != "stats") continue;
        for (const auto& output : (*parsed)["outputs"])
            if (output.value("framesSent", 0) > 0) return true;
    }
    return false;
}

} // namespace

TEST(StatsPipeIntegration, AReaderThatLeavesCostsTheLinesNotTheRun) {
    for (const char* program : {"nginx", "ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    IngestSimulator sim;
    ASSERT_TRUE(sim.ok());
    const auto* twitch = sim.server("twitch");
    ASSERT_TRUE(twitch);
    TempDir dir("divezuz-stats-pipe");
    for (const char* sub : {"home", "config", "data", "tmp", "cache"})
        std::filesystem::create_directories(dir / sub);
    const Json scenario = {
        {"duration", 8},
        {"goLiveAfter", 0},
        {"settings", {{"landscape", {{"width", 320}, {"height", 180}, {"fps", 30}, {"bitrateKbps", 500}}}}},
        {"destinations",
         {{{"id", "tw"}, {"platform", "twitch"}, {"server", twitch->url}, {"key", twitch->key}}}},
        {"recording", {{"folder", (dir / "rec").string()}}},
    };
    writeFile(dir / "run.json", scenario.dump(2));
    const auto fifo = dir / "stats.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened first, without waiting, so the studio's own open finds a reader; not inherited, so that the
    // studio never holds a read end itself.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    Process studio({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                    "HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                    "XDG_DATA_HOME=" + (dir / "data").string(), "TMPDIR=" + (dir / "tmp").string(),
                    "MESA_SHADER_CACHE_DIR=" + (dir / "cache").string(), DIVEZUZ_BINARY, "--scenario",
                    (dir / "run.json").string(), "--stats-file=" + fifo.string()},
                   {}, dir / "studio.log");
    // Reads until the stream is under way, then leaves: every later line meets a pipe without a reader.
    std::string text;
    char block[4096];
    while (!framesWentOut(text)) {
        ASSERT_FALSE(studio.wait(50ms)) << "the run ended before the reader left\n"
                                        << readFile(dir / "studio.log");
        for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;)
            text.append(block, static_cast<std::size_t>(n));
    }
    ::close(reader);

    const auto status = studio.wait(120s);
    ASSERT_TRUE(status) << "the run did not end\n" << readFile(dir / "studio.log");
    EXPECT_EQ(*status, 0) << "the run's own status, not a broken pipe's\n" << readFile(dir / "studio.log");
    std::vector<std::filesystem::path> recordings;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "rec"))
        recordings.push_back(entry.path());
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_TRUE(probeFile(recordings[0]).ok) << "the recording was finished";
}
