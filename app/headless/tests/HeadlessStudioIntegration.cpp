// `divezuz --scenario` as a user's machine runs it, without any display: against the ingest simulator
// over RTMP and RTMPS, with logind mocked on a private system bus, in a home of its own; and on a scene
// collection of its own.
#include "VavirAzozuzOda/harness/TestServers.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"
#include "platform/foundation/Json.h"
#include "tests/support/DBusMock.h"
#include "tests/support/IngestSimulator.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// The program with no display of any kind, plus `env` (each "NAME=value").
std::vector<std::string> withoutDisplay(const std::vector<std::string>& env,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(DIVEZUZ_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

/// A home of its own: the user's defaults, data and temporary folders, all inside `dir`.
std::vector<std::string> homeIn(const TempDir& dir) {
    for (const char* sub : {"home", "config/Divezuz", "data", "tmp", "cache"})
        std::filesystem::create_directories(dir / sub);
    return {"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
            "XDG_DATA_HOME=" + (dir / "data").string(), "TMPDIR=" + (dir / "tmp").string(),
            "MESA_SHADER_CACHE_DIR=" + (dir / "cache").string()};
}

std::vector<Json> jsonLines(const std::filesystem::path& path) {
    std::vector<Json> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        auto parsed = json::parse(line);
        EXPECT_TRUE(parsed) << "not a JSON line: " << line;
        if (parsed) lines.push_back(*parsed);
    }
    return lines;
}

struct BlackSpan {
    double start, end;
};

std::vector<BlackSpan> blackSpans(const std::filesystem::path& file) {
    auto r = run({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-an", "-vf",
                  "blackdetect=d=0.5:pix_th=0.10", "-f", "null", "-"});
    std::vector<BlackSpan> spans;
    std::regex pattern(R"(black_start:([0-9.]+) black_end:([0-9.]+))");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), pattern), end; it != end; ++it)
        spans.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    return spans;
}

std::vector<std::string> leftInTemp(const TempDir& dir);

/// The simulator's plain RTMP server for Twitch, from its directory; an empty one when it cannot be read.
TestServers::Server twitchServer(const IngestSimulator& sim) {
    auto directory = TestServers::fetch(sim.statusPort(), 3);
    EXPECT_TRUE(directory) << directory.error().description();
    if (directory)
        for (const auto& s : directory->servers)
            if (s.platform == Platform::twitch) return s;
    return {};
}

/// The frames the statistics log, while the run still writes it, last counted as sent to "tw".
double twitchSent(const std::filesystem::path& stats) {
    double sent = 0;
    std::istringstream in(readFile(stats));
    // A line still being written has no newline yet, and is left for the next look.
    for (std::string line; std::getline(in, line) && !in.eof();) {
        auto parsed = json::parse(line);
        if (!parsed || (*parsed)["event"] != "stats") continue;
        for (const auto& o : (*parsed)["outputs"])
            if (o["name"] == "tw (test server)") sent = o["framesSent"].get<double>();
    }
    return sent;
}

/// A loopback port with nothing behind it.
int closedLoopbackPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

/// A small run of `seconds` that records into `dir`/rec and streams nowhere; callers add their keys.
Json recordingRun(const TempDir& dir, double seconds) {
    return {
        {"duration", seconds},
        {"goLiveAfter", 0},
        {"settings", {{"landscape", {{"width", 320}, {"height", 180}, {"fps", 30}, {"bitrateKbps", 500}}}}},
        {"destinations", Json::array()},
        {"recording", {{"folder", (dir / "rec").string()}}},
    };
}

int countOf(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(HeadlessStudioIntegration, ScriptedRunThroughTheModelAgainstTheSimulator) {
    for (const char* program : {"nginx", "ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    if (!haveDBusMock()) GTEST_SKIP() << "no python3-dbusmock";
    IngestSimulator sim;
    ASSERT_TRUE(sim.ok());
    DBusMock logind("logind", "org.freedesktop.login1");
    ASSERT_TRUE(logind.ok()) << logind.error();
    TempDir dir("divezuz-headless-run");
    auto env = homeIn(dir);
    env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + logind.address());
    const auto defaults = dir / "config" / "Divezuz" / "defaults.json";
    const std::string userDefaults = "{\n  \"RurezovAppearance\": \"dark\"\n}\n";
    writeFile(defaults, userDefaults);

    // The scenario as a developer writes it from the simulator's directory.
    auto directory = TestServers::fetch(sim.statusPort(), 3);
    ASSERT_TRUE(directory) << directory.error().description();
    ASSERT_TRUE(directory->certificateDER);
    writeFile(dir / "cert.der",
              std::string(directory->certificateDER->begin(), directory->certificateDER->end()));
    auto serverOf = [&](Platform platform) {
        for (const auto& s : directory->servers)
            if (s.platform == platform) return s;
        return TestServers::Server{};
    };
    const auto twitch = serverOf(Platform::twitch), facebook = serverOf(Platform::facebook);
    ASSERT_TRUE(facebook.url.starts_with("rtmps://")) << facebook.url;
    const Json scenario = {
        {"duration", 7},
        {"goLiveAfter", 2},
        {"settings",
         {{"landscape",
           {{"width", 640}, {"height", 360}, {"fps", 30}, {"bitrateKbps", 1000}, {"keyframeSeconds", 1}}}}},
        {"destinations",
         {{{"id", "tw"}, {"platform", "twitch"}, {"server", twitch.url}, {"key", twitch.key}},
          {{"id", "fb"},
           {"platform", "facebook"},
           {"server", facebook.url},
           {"key", facebook.key},
           {"canvas", "vertical"}}}},
        {"recording", {{"folder", (dir / "rec").string()}}},
        {"trustCert", (dir / "cert.der").string()},
        {"statsFile", (dir / "not-this.jsonl").string()},
        {"actions",
         {{{"at", 0}, {"do", "addScene Black"}},
          {{"at", 2}, {"do", "switchScene Black"}},
          {{"at", 4}, {"do", "switchScene Main"}}}},
    };
    writeFile(dir / "run.json", scenario.dump(2));
    const auto stats = dir / "run.jsonl";

    Process studio(
        withoutDisplay(env, {"--scenario", (dir / "run.json").string(), "--stats-file=" + stats.string()}),
        {}, dir / "studio.log");
    struct Sample {
        double at;
        int inhibitors;
        bool live, done;
    };
    std::vector<Sample> samples;
    const auto started = std::chrono::steady_clock::now();
    std::optional<int> status;
    bool dropped = false;
    while (!(status = studio.wait(200ms))) {
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_LT(at, 120) << "the run must end by itself:\n" << readFile(dir / "studio.log");
        auto log = readFile(stats);
        auto list =
            logind.send("/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors").output;
        samples.push_back({at, countOf(list, "\"Divezuz\""), log.find("\"live\"") != std::string::npos,
                           log.find("scenario.done") != std::string::npos});
        // Once Twitch has had a second of the stream, it is dropped as a developer drops it by hand.
        if (!dropped && twitchSent(stats) > 30) {
            const auto drop = sim.command({"drop", "twitch"});
            ASSERT_EQ(drop.exitCode, 0) << drop.output;
            dropped = true;
        }
    }
    ASSERT_EQ(*status, 0) << readFile(dir / "studio.log");
    ASSERT_TRUE(dropped) << "Twitch never had a second of the stream";

    // The logind mock listed our one inhibitor while live, and none before or after.
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().inhibitors, 0) << "at " << samples.front().at << " s, before going live";
    bool heldWhileLive = false;
    for (const auto& s : samples) {
        EXPECT_LE(s.inhibitors, 1) << "at " << s.at << " s";
        if (s.live && !s.done && s.inhibitors == 1) heldWhileLive = true;
    }
    EXPECT_TRUE(heldWhileLive);
    for (int i = 0;
         i < 50 &&
         countOf(
             logind.send("/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors").output,
             "\"Divezuz\"") > 0;
         ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(
        countOf(
            logind.send("/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors").output,
            "\"Divezuz\""),
        0);

    // The statistics log, line by line; the command line's file won over the scenario's own.
    EXPECT_FALSE(std::filesystem::exists(dir / "not-this.jsonl"));
    const auto text = readFile(stats);
    EXPECT_EQ(text.find(twitch.key), std::string::npos) << "no plain key in the log";
    EXPECT_EQ(text.find(facebook.key), std::string::npos) << "no plain key in the log";
    auto lines = jsonLines(stats);
    ASSERT_GE(lines.size(), 6u) << text;
    EXPECT_EQ(lines.front()["event"], "live");
    EXPECT_EQ(lines.front()["t"], 0);
    EXPECT_NE(lines.front()["note"].get<std::string>().find("640"), std::string::npos) << lines.front();
    // The one session streams landscape: the destination that asked for portrait is told so, once.
    const std::string canvasNote = "destinations[1] “fb” asks for a portrait stream, but this run streams "
                                   "landscape: it gets the landscape picture.";
    EXPECT_EQ(countOf(readFile(dir / "studio.log"), "divezuz: " + canvasNote), 1)
        << readFile(dir / "studio.log");
    EXPECT_EQ(std::ranges::count_if(
                  lines, [&](const Json& l) { return l["event"] == "alert" && l["note"] == canvasNote; }),
              1);
    double lastT = 0;
    int statsLines = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const auto& l = lines[i];
        if (l["event"] == "stats") {
            ++statsLines;
            EXPECT_GE(l["t"].get<double>(), lastT);
            lastT = l["t"].get<double>();
            EXPECT_EQ(l["outputs"].size(), 2u) << l;
        } else if (l["event"] != "alert") { // a model alert, as stderr has it too
            ADD_FAILURE() << "unexpected line " << l;
        }
    }
    EXPECT_GE(statsLines, 6);
    const auto& done = lines.back();
    ASSERT_EQ(done["event"], "scenario.done") << done;
    ASSERT_EQ(done["outputs"].size(), 2u);
    for (const auto& o : done["outputs"]) {
        EXPECT_GT(o["framesSent"].get<double>(), 30) << o;
        if (o["name"] == "tw (test server)") {
            EXPECT_GE(o["reconnects"].get<int>(), 1) << "the dropped link came back";
        }
    }

    // Every file plays; the scene switched to black at 2 s and back at 4 s.
    ASSERT_EQ(done["files"].size(), 1u) << done;
    const std::filesystem::path recording = done["files"][0].get<std::string>();
    EXPECT_EQ(recording.parent_path(), dir / "rec");
    auto probe = probeFile(recording);
    ASSERT_TRUE(probe.ok) << probe.errors;
    auto spans = blackSpans(recording);
    ASSERT_EQ(spans.size(), 1u);
    // The switch fades (the collection's 0.3 s transition), and on a software GPU the first fade also
    // waits for its kernel to compile; the way back shows the first lit frame at once.
    EXPECT_GE(spans[0].start, 2.0);
    EXPECT_LE(spans[0].start, 3.3);
    EXPECT_NEAR(spans[0].end, 4.0, 0.6);
    sim.stopNginx();
    // On a busy machine the drop can cut a connection that has published but not yet sent a frame:
    // nginx then leaves an empty file. Every file with something in it must play.
    int flvs = 0;
    for (const auto& e : std::filesystem::directory_iterator(sim.recordingsFolder())) {
        if (e.file_size() == 0) continue;
        ++flvs;
        EXPECT_TRUE(probeFile(e.path()).ok) << e.path();
    }
    EXPECT_GE(flvs, 2) << "facebook, and twitch at least after the drop";

    // Nothing of the user's was read or written.
    EXPECT_EQ(readFile(defaults), userDefaults);
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Divezuz"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config" / "Divezuz" / "rurezov.fresh.view.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "home" / "Videos"));
    EXPECT_TRUE(leftInTemp(dir).empty()) << "the run's own settings folder is gone";
}

TEST(HeadlessStudioIntegration, DamagedScenariosExitTwoNamingFileAndPath) {
    TempDir dir("divezuz-headless-damaged");
    auto env = homeIn(dir);
    struct Row {
        const char* file;
        const char* text;
        const char* path;
    };
    const Row rows[] = {
        {"syntax.json", R"({"duration": 5,, "destinations": []})", "syntax.json: "},
        {"no-duration.json", R"({"destinations": []})", "duration"},
        {"bad-action.json",
         R"({"duration": 5, "destinations": [], "actions": [{"at": 1, "do": "startStream"}]})",
         "actions[0].do"},
        {"same-id.json",
         R"({"duration": 5, "destinations": [
             {"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/a", "key": "k1"},
             {"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1/b", "key": "k2"}]})",
         "destinations[1].id: “a” is already the id of destinations[0]"},
        {"track.json",
         R"({"duration": 5, "destinations": [], "recording": {"folder": "rec", "tracks": [7]}})",
         "recording.tracks[0]: 7 is not one of the studio’s audio tracks"},
        {"twice.json", R"({"duration": 5, "destinations": [], "duration": 60, "destinations": []})",
         "duration: given twice"},
        {"late-impairment.json",
         R"({"duration": 5, "destinations": [], "impairments": [{"at": 9, "port": 1, "cmd": {}}]})",
         "impairments[0].at: 9 s is outside the run"},
    };
    for (const auto& row : rows) {
        writeFile(dir / row.file, row.text);
        auto result = run(withoutDisplay(env, {"--scenario", (dir / row.file).string()}), 60s);
        EXPECT_EQ(result.exitCode, 2) << row.file << ": " << result.output;
        EXPECT_NE(result.output.find((dir / row.file).string()), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(row.path), std::string::npos) << result.output;
    }
    auto unknown =
        run(withoutDisplay(env, {"--scenario", (dir / "x.json").string(), "--stats-fle", "s"}), 60s);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("Unknown option --stats-fle"), std::string::npos) << unknown.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Divezuz"));
}

// A run short enough that its media reach the ingest only while it stops, as the outputs send what they
// hold: it is judged on what the stop delivered, and passes.
TEST(HeadlessStudioIntegration, MediaThatArriveOnlyAtTheStopCount) {
    for (const char* program : {"nginx", "ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    IngestSimulator sim;
    ASSERT_TRUE(sim.ok());
    TempDir dir("divezuz-headless-short");
    auto env = homeIn(dir);
    const auto twitch = twitchServer(sim);
    ASSERT_FALSE(twitch.url.empty());
    const Json scenario = {
        {"duration", 2.2},
        {"goLiveAfter", 0},
        {"settings",
         {{"landscape",
           {{"width", 320}, {"height", 180}, {"fps", 30}, {"bitrateKbps", 500}, {"keyframeSeconds", 0.5}}}}},
        {"destinations",
         {{{"id", "tw"}, {"platform", "twitch"}, {"server", twitch.url}, {"key", twitch.key}}}},
    };
    writeFile(dir / "run.json", scenario.dump(2));
    const auto stats = dir / "run.jsonl";
    auto result =
        run(withoutDisplay(env, {"--scenario", (dir / "run.json").string(), "--stats-file", stats.string()}),
            120s);
    auto lines = jsonLines(stats);
    ASSERT_FALSE(lines.empty()) << result.output;
    // Before the stop the outputs had taken nothing yet: that is what the run used to be judged on.
    int framesBeforeStop = 0;
    for (const auto& l : lines)
        if (l["event"] == "stats")
            for (const auto& o : l["outputs"])
                framesBeforeStop = std::max(framesBeforeStop, o["framesSent"].get<int>());
    const auto& done = lines.back();
    ASSERT_EQ(done["event"], "scenario.done") << done;
    ASSERT_EQ(done["outputs"].size(), 1u) << done;
    const int delivered = done["outputs"][0]["framesSent"].get<int>();
    sim.stopNginx();
    int ingestVideo = 0;
    for (const auto& e : std::filesystem::directory_iterator(sim.recordingsFolder()))
        if (e.file_size() > 0)
            if (auto probe = probeFile(e.path()); probe.ok && !probe.tracks.empty())
                ingestVideo += probe.tracks[0].packets;
    EXPECT_GT(ingestVideo, 0) << "the ingest got the run's media";
    EXPECT_GT(delivered, framesBeforeStop) << "the count includes what the stop delivered: " << done;
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(HeadlessStudioIntegration, ANamedCollectionShowsItsMediaFile) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    TempDir dir("divezuz-headless-collection");
    auto env = homeIn(dir);
    const auto clip = dir / "red.mp4";
    ASSERT_EQ(
        run({"ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "color=c=red:size=320x180:rate=30",
             "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-y", clip.string()})
            .exitCode,
        0);
    SceneCollection show;
    show.sources.emplace_back(Uuid::random(), "Clip", SourceKind::mediaFile, std::nullopt, clip.string());
    show.sources.back().loop = true;
    StudioScene scene{Uuid::random(), "Show", {}, false, {}};
    scene.items.emplace_back(Uuid::random(), show.sources.back().id, ItemLayout::full(), ItemLayout::full());
    show.activeSceneID = scene.id;
    show.scenes.push_back(std::move(scene));
    writeFile(dir / "show.json", *writeSceneCollection(show));
    Json scenario = recordingRun(dir, 2);
    scenario["goLiveAfter"] = 0.5;
    scenario["collection"] = (dir / "show.json").string();
    writeFile(dir / "run.json", scenario.dump(2));
    auto result = run(withoutDisplay(env, {"--scenario", (dir / "run.json").string()}), 120s);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir / "rec"))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    // The whole picture averaged to one pixel, a second in: the clip's red, where the studio could not
    // make the media source it would be black.
    auto pixel = run({"ffmpeg", "-v", "error", "-ss", "1", "-i", files[0].string(), "-frames:v", "1", "-vf",
                      "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(pixel.output.size(), 3u) << pixel.output;
    EXPECT_GT(static_cast<unsigned char>(pixel.output[0]), 180) << "red";
    EXPECT_LT(static_cast<unsigned char>(pixel.output[1]), 80) << "green";
}

// Files that give nothing to show: the show goes on without them, and the run's statistics log and
// stderr say why each shows nothing, once. A source name holding a line break forges no line of its own
// in the log's lines on stderr.
TEST(HeadlessStudioIntegration, UnusableInputIsSaidInTheStatisticsLog) {
    if (!haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    TempDir dir("divezuz-headless-unusable");
    auto env = homeIn(dir);
    env.push_back("DIVEZUZ_LOG_STDERR=1");
    writeFile(dir / "empty.png", "");
    // Only its header: a 30000 × 30000 RGBA picture.
    writeFile(dir / "poster.png",
              std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06"
                          "\0\0\0\x66\x27\xf8\xba",
                          33));
    const auto clip = dir / "clip.mp4";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red:size=160x90:rate=30", "-t", "1",
                   "-c:v", "libx264", "-pix_fmt", "yuv420p", "-y", clip.string()})
                  .exitCode,
              0);
    const std::string whole = readFile(clip);
    ASSERT_NE(whole.find("moov"), std::string::npos);
    writeFile(dir / "cut-off.mp4", whole.substr(0, whole.find("moov") - 4));
    writeFile(dir / "big.cube", "LUT_3D_SIZE 1000\n0 0 0\n");

    SceneCollection show;
    StudioScene scene{Uuid::random(), "Show", {}, false, {}};
    auto add = [&](SourceDescriptor source) {
        scene.items.emplace_back(Uuid::random(), source.id, ItemLayout::full(), ItemLayout::full());
        show.sources.push_back(std::move(source));
    };
    add({Uuid::random(), "Logo\ndivezuz: forged", SourceKind::image, std::nullopt,
         (dir / "empty.png").string()});
    add({Uuid::random(), "Poster", SourceKind::image, std::nullopt, (dir / "poster.png").string()});
    add({Uuid::random(), "Clip", SourceKind::mediaFile, std::nullopt, (dir / "cut-off.mp4").string()});
    SourceDescriptor graded(Uuid::random(), "Backdrop", SourceKind::color, "#336699");
    FilterSpec look(FilterKind::lut, "Look");
    look.file = FileRef{(dir / "big.cube").string()};
    graded.filters = std::vector<FilterSpec>{look};
    add(graded);
    show.activeSceneID = scene.id;
    show.scenes.push_back(std::move(scene));
    writeFile(dir / "show.json", *writeSceneCollection(show));
    Json scenario = recordingRun(dir, 3);
    scenario["collection"] = (dir / "show.json").string();
    scenario["statsFile"] = (dir / "stats.jsonl").string();
    writeFile(dir / "run.json", scenario.dump(2));
    auto result = run(withoutDisplay(env, {"--scenario", (dir / "run.json").string()}), 120s);
    ASSERT_EQ(result.exitCode, 0) << result.output;

    std::vector<std::string> said;
    for (const auto& line : jsonLines(dir / "stats.jsonl"))
        if (line["event"] == "sourceProblem") said.push_back(line["note"].get<std::string>());
    const std::vector<std::string> expected = {
        "Logo\ndivezuz: forged: “empty.png” is empty (0 bytes).",
        "Poster: “poster.png” is 30000 × 30000 pixels; pictures up to 16384 × 16384 can be shown.",
        "Clip: “cut-off.mp4” can’t be played: it is damaged or not a media file (an MP4 or MOV cut off "
        "before its end has no index).",
        "Backdrop: The filter “Look” has no effect: “big.cube”: LUT_3D_SIZE 1000 is not supported (2 to 65).",
    };
    for (const auto& sentence : expected) {
        EXPECT_EQ(std::ranges::count(said, sentence), 1) << sentence;
        std::string escaped = sentence;
        if (auto at = escaped.find('\n'); at != std::string::npos) escaped.replace(at, 1, "\\n");
        EXPECT_NE(result.output.find("divezuz: " + escaped + "\n"), std::string::npos) << escaped;
    }
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.starts_with("divezuz: forged")) << line;
}

// An edge throttled far below the stream: the socket takes the backlog, our own queue stays short, and
// still the output says "Slow link" while it lasts and the run fails, saying what the link lost.
TEST(HeadlessStudioIntegration, ALinkSlowerThanTheStreamIsToldAndFailsTheRun) {
    for (const char* program : {"nginx", "ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    IngestSimulator sim;
    ASSERT_TRUE(sim.ok());
    TempDir dir("divezuz-headless-slow");
    auto env = homeIn(dir);
    const auto twitch = twitchServer(sim);
    ASSERT_FALSE(twitch.url.empty());
    const auto* edge = sim.server("twitch");
    ASSERT_TRUE(edge);
    const Json scenario = {
        {"duration", 12},
        {"goLiveAfter", 0},
        {"settings", {{"landscape", {{"width", 640}, {"height", 360}, {"fps", 30}, {"bitrateKbps", 1000}}}}},
        {"destinations",
         {{{"id", "tw"}, {"platform", "twitch"}, {"server", twitch.url}, {"key", twitch.key}}}},
        {"impairments", {{{"at", 0.5}, {"port", edge->edgePort}, {"cmd", {{"throttle", 300}}}}}},
    };
    writeFile(dir / "run.json", scenario.dump(2));
    const auto stats = dir / "run.jsonl";
    auto result =
        run(withoutDisplay(env, {"--scenario", (dir / "run.json").string(), "--stats-file", stats.string()}),
            120s);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("tw (test server): the link was slower than the stream, and the last "),
              std::string::npos)
        << result.output;
    bool slow = false;
    for (const auto& l : jsonLines(stats))
        if (l["event"] == "stats")
            for (const auto& o : l["outputs"])
                slow = slow || o["state"].dump().find("congested") != std::string::npos;
    EXPECT_TRUE(slow) << readFile(stats);
}

// Over a whole run with a slow link and a cut connection, each destination's frames add up: every frame its
// encode handed it was sent, dropped (by its queue, with a lost connection, or still unsent at the stop) or
// skipped before its first key frame. The three share one encode, which handed each the same frames: all it
// had made when the run ended, and the few it made while the stop reached the outputs.
TEST(HeadlessStudioIntegration, EachDestinationsFramesAddUpOverAWholeRun) {
    for (const char* program : {"nginx", "ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    IngestSimulator sim;
    ASSERT_TRUE(sim.ok());
    TempDir dir("divezuz-headless-add-up");
    auto env = homeIn(dir);
    auto directory = TestServers::fetch(sim.statusPort(), 3);
    ASSERT_TRUE(directory) << directory.error().description();
    Json destinations = Json::array();
    for (const auto& [platform, id] :
         {std::pair{Platform::twitch, "slow"}, std::pair{Platform::youtube, "cut"},
          std::pair{Platform::kick, "clean"}})
        for (const auto& server : directory->servers)
            if (server.platform == platform)
                destinations.push_back(
                    {{"id", id}, {"platform", "custom"}, {"server", server.url}, {"key", server.key}});
    ASSERT_EQ(destinations.size(), 3u);
    const auto* slow = sim.server("twitch");
    const auto* cut = sim.server("youtube");
    ASSERT_TRUE(slow && cut);
    const Json scenario = {
        {"duration", 10},
        {"goLiveAfter", 0},
        {"settings",
         {{"landscape",
           {{"width", 640}, {"height", 360}, {"fps", 30}, {"bitrateKbps", 1000}, {"keyframeSeconds", 1}}}}},
        {"destinations", destinations},
        {"impairments",
         {{{"at", 0.5}, {"port", slow->edgePort}, {"cmd", {{"throttle", 300}}}},
          {{"at", 4}, {"port", cut->edgePort}, {"cmd", {{"drop", true}}}}}},
    };
    writeFile(dir / "run.json", scenario.dump(2));
    const auto stats = dir / "run.jsonl";
    auto result =
        run(withoutDisplay(env, {"--scenario", (dir / "run.json").string(), "--stats-file", stats.string()}),
            120s);
    EXPECT_EQ(result.exitCode, 1) << "the slow link lost the show's end: " << result.output;
    auto lines = jsonLines(stats);
    ASSERT_FALSE(lines.empty()) << result.output;
    const auto& done = lines.back();
    ASSERT_EQ(done["event"], "scenario.done") << done;
    ASSERT_EQ(done["encoders"].size(), 1u) << done;
    ASSERT_EQ(done["outputs"].size(), 3u) << done;
    const auto made = done["encoders"][0]["framesOut"].get<int>();
    const auto handed = done["outputs"][0]["framesHanded"].get<int>();
    EXPECT_GE(handed, made) << done["encoders"][0];
    std::map<std::string, Json> by;
    for (const auto& o : done["outputs"]) {
        SCOPED_TRACE(o.dump());
        const auto figure = [&](const char* name) { return o[name].get<int>(); };
        EXPECT_EQ(figure("framesHanded"), handed) << "one encode, one stop: the same frames for each";
        EXPECT_EQ(figure("framesSent") + figure("droppedFrames") + figure("skippedBeforeKeyFrame"), handed);
        EXPECT_GT(figure("skippedBeforeKeyFrame"), 0) << "the warm-up group";
        by[o["name"].get<std::string>()] = o;
    }
    EXPECT_GT(by["slow (test server)"]["droppedFrames"].get<int>(), 0);
    EXPECT_GT(by["slow (test server)"]["unsentAtStopSeconds"].get<double>(), 1);
    EXPECT_GE(by["cut (test server)"]["reconnects"].get<int>(), 1);

    // While the run went on, no destination ever counted more frames than its encode had handed it.
    for (const auto& l : lines) {
        if (l["event"] != "stats") continue;
        for (const auto& o : l["outputs"])
            EXPECT_LE(o["framesSent"].get<int>() + o["droppedFrames"].get<int>() +
                          o["skippedBeforeKeyFrame"].get<int>(),
                      o["framesHanded"].get<int>())
                << l;
    }
}

// Inputs that once left the program waiting for ever (or spinning) are refused before anything
// starts: exit 2 within seconds, with a sentence naming the field or option.
TEST(HeadlessStudioIntegration, InputsThatHungAreRefusedAtOnce) {
    TempDir dir("divezuz-headless-hangs");
    auto env = homeIn(dir);
    const std::string plain = R"({"duration": 5, "goLiveAfter": 0, "destinations": []})";
    writeFile(dir / "plain.json", plain);
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    const auto fifo = (dir / "stats.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto plainWith = [&](const char* key, const std::string& value) {
        return Json({{"duration", 5}, {"goLiveAfter", 0}, {"destinations", Json::array()}, {key, value}})
            .dump();
    };
    struct Row {
        const char* name;
        std::string scenario; ///< written to run.json, unless empty
        std::vector<std::string> args;
        std::string says;
    };
    const Row rows[] = {
        {"empty recording folder",
         R"({"duration": 5, "goLiveAfter": 0, "destinations": [], "recording": {"folder": ""}})",
         {},
         "recording.folder: empty"},
        {"recording folder with a NUL",
         Json({{"duration", 5},
               {"goLiveAfter", 0},
               {"destinations", Json::array()},
               {"recording", {{"folder", (dir / "rec").string() + std::string("\0x", 2)}}}})
             .dump(),
         {},
         "recording.folder: holds a NUL character"},
        {"a FIFO as the scenario", "", {"--scenario", (dir / "fifo.json").string()}, "not a regular file"},
        {"statistics in a missing folder",
         "",
         {"--scenario", (dir / "plain.json").string(), "--stats-file", (dir / "gone" / "s.jsonl").string()},
         "--stats-file " + (dir / "gone" / "s.jsonl").string() +
             " can’t be written: No such file or directory."},
        {"statistics into a folder",
         "",
         {"--scenario", (dir / "plain.json").string(), "--stats-file", dir.path().string()},
         "can’t be written: Is a directory."},
        {"statistics into a FIFO nobody reads",
         "",
         {"--scenario", (dir / "plain.json").string(), "--stats-file", fifo},
         "--stats-file " + fifo + " can’t be written: it is a FIFO that no program reads yet"},
        {"the scenario's statistics into a FIFO nobody reads",
         plainWith("statsFile", fifo),
         {},
         "statsFile: " + fifo + " can’t be written: it is a FIFO that no program reads yet"},
        {"a FIFO as the certificate",
         plainWith("trustCert", fifo),
         {},
         "trustCert: " + fifo + " is not a regular file, which a certificate is."},
        {"statistics over the scenario",
         "",
         {"--scenario", (dir / "plain.json").string(), "--stats-file", (dir / "plain.json").string()},
         " is the scenario itself, which the statistics would overwrite."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto args = row.args;
        if (!row.scenario.empty()) {
            writeFile(dir / "run.json", row.scenario);
            args = {"--scenario", (dir / "run.json").string()};
        }
        // The bound only catches a hang; a refusal takes well under a second.
        auto result = run(withoutDisplay(env, args), 60s);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find("divezuz: "), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "rec")) << "no folder made anywhere";
    EXPECT_EQ(readFile(dir / "plain.json"), plain);
    EXPECT_TRUE(leftInTemp(dir).empty());
}

namespace {

/// No folder the run made for itself is left in the temporary folder.
std::vector<std::string> leftInTemp(const TempDir& dir) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "tmp"))
        if (entry.path().filename().string().starts_with("rurezov-fresh-")) left.push_back(entry.path());
    return left;
}

} // namespace

// SIGTERM, SIGINT and SIGHUP end a run as its time would: the stream unpublished, the recording
// closed, the log's last line written, the run's folder removed, and the status the run earned.
TEST(HeadlessStudioIntegration, ASignalEndsTheRunInOrder) {
    for (const char* program : {"nginx", "ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    IngestSimulator sim;
    ASSERT_TRUE(sim.ok());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir("divezuz-headless-signal");
        auto env = homeIn(dir);
        const auto twitch = twitchServer(sim);
        ASSERT_FALSE(twitch.url.empty());
        const Json scenario = {
            {"duration", 600},
            {"goLiveAfter", 0},
            {"settings",
             {{"landscape", {{"width", 320}, {"height", 180}, {"fps", 30}, {"bitrateKbps", 500}}}}},
            {"destinations",
             {{{"id", "tw"}, {"platform", "twitch"}, {"server", twitch.url}, {"key", twitch.key}}}},
            {"recording", {{"folder", (dir / "rec").string()}}},
        };
        writeFile(dir / "run.json", scenario.dump(2));
        const auto stats = dir / "run.jsonl";
        Process studio(withoutDisplay(env, {"--scenario", (dir / "run.json").string(),
                                            "--stats-file=" + stats.string()}),
                       {}, dir / "studio.log");
        // Signalled once it has streamed a little.
        bool streaming = false;
        for (int i = 0; i < 1200 && !streaming; ++i) {
            ASSERT_FALSE(studio.wait(100ms)) << readFile(dir / "studio.log");
            for (const auto& line : jsonLines(stats))
                if (line["event"] == "stats")
                    for (const auto& o : line["outputs"])
                        streaming = streaming || o["framesSent"].get<int>() > 30;
        }
        ASSERT_TRUE(streaming) << readFile(dir / "studio.log");
        // One signal, to the studio alone: a second one while the first is handled means "now", and
        // signalling the process group as well would deliver two.
        ASSERT_EQ(::kill(studio.pid(), signal), 0);
        const auto status = studio.wait(120s);
        ASSERT_TRUE(status) << readFile(dir / "studio.log");
        EXPECT_EQ(*status, 0) << readFile(dir / "studio.log");
        auto lines = jsonLines(stats);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(std::ranges::any_of(lines, [](const Json& l) { return l["event"] == "interrupted"; }));
        const auto& done = lines.back();
        ASSERT_EQ(done["event"], "scenario.done") << done;
        ASSERT_EQ(done["files"].size(), 1u) << done;
        EXPECT_TRUE(probeFile(done["files"][0].get<std::string>()).ok) << "the recording was closed";
        EXPECT_NE(readFile(dir / "studio.log")
                      .find(signal == SIGTERM  ? "SIGTERM"
                            : signal == SIGINT ? "SIGINT"
                                               : "SIGHUP"),
                  std::string::npos);
        EXPECT_TRUE(leftInTemp(dir).empty());
    }
}

// Runs that deliver nothing, or cannot start, say why on stderr and exit 1; none leaves its folder behind.
TEST(HeadlessStudioIntegration, FailedRunsSayWhyAndExitOne) {
    TempDir dir("divezuz-headless-failures");
    auto env = homeIn(dir);
    const int closedPort = closedLoopbackPort();
    auto destination = [](std::string server) {
        return Json::array(
            {{{"id", "a"}, {"platform", "custom"}, {"server", server}, {"key", "live_secret_key_1234"}}});
    };
    struct Row {
        const char* name;
        Json scenario;
        std::string says;
        const char* neverSays = nullptr;
    };
    auto recordInto = [](const std::string& folder) {
        return Json({{"duration", 2},
                     {"goLiveAfter", 0},
                     {"settings",
                      {{"landscape", {{"width", 320}, {"height", 180}, {"fps", 30}, {"bitrateKbps", 500}}}}},
                     {"destinations", Json::array()},
                     {"recording", {{"folder", folder}}}});
    };
    auto recordWith = [&](const char* key, Json value) {
        Json scenario = recordInto((dir / "rec").string());
        scenario[key] = std::move(value);
        return scenario;
    };
    const std::string closed = "rtmp://127.0.0.1:" + std::to_string(closedPort) + "/live";
    const Row rows[] = {
        {"nothing listens",
         {{"duration", 2}, {"goLiveAfter", 0}, {"destinations", destination(closed)}},
         "Nothing reached any destination."},
        {"port out of range",
         {{"duration", 2}, {"goLiveAfter", 0}, {"destinations", destination("rtmp://127.0.0.1:99999/live")}},
         "destinations[0] “a”: The server address has a port that is not a number from 1 to 65535."},
        {"no certificate",
         {{"duration", 2},
          {"goLiveAfter", 0},
          {"destinations", destination(closed)},
          {"trustCert", (dir / "missing.der").string()}},
         "can’t be used: No such file or directory."},
        // Each of these would otherwise pass: what failed is said, and only that.
        {"saving a replay with no buffer running",
         recordWith("actions", Json::array({{{"at", 0.5}, {"do", "saveReplay"}}})),
         "actions[0] “saveReplay” failed: no replay buffer is running"},
        {"saving a replay with no folder to keep it",
         {{"duration", 3},
          {"goLiveAfter", 0},
          {"destinations", destination(closed)},
          {"replaySeconds", 5},
          {"actions", Json::array({{{"at", 1}, {"do", "saveReplay"}}})}},
         "actions[0] “saveReplay” failed: the scenario gives no folder to keep the clip in"},
        {"statistics to a full disk", recordWith("statsFile", "/dev/full"),
         "The statistics log /dev/full is missing lines: No space left on device."},
        {"recording into the process's own view", recordInto("/proc/self"),
         "The recording into /proc/self failed: cannot create ", "almost full"},
        {"recording into the kernel's view", recordInto("/sys/kernel"),
         "The recording into /sys/kernel failed: cannot create ", "almost full"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(dir / "run.json", row.scenario.dump());
        auto result = run(withoutDisplay(env, {"--scenario", (dir / "run.json").string()}), 120s);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
        if (row.neverSays) {
            EXPECT_EQ(result.output.find(row.neverSays), std::string::npos) << result.output;
        }
        EXPECT_EQ(result.output.find("live_secret_key_1234"), std::string::npos) << "no key on stderr";
        EXPECT_TRUE(leftInTemp(dir).empty());
    }
}

// A clip saved from the replay buffer stays in the recording folder and is named with the recording
// among the files the run wrote.
TEST(HeadlessStudioIntegration, AReplayClipIsKeptAndNamedAmongTheFiles) {
    for (const char* program : {"ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    TempDir dir("divezuz-headless-replay");
    auto env = homeIn(dir);
    Json scenario = recordingRun(dir, 4);
    scenario["replaySeconds"] = 10;
    scenario["actions"] = Json::array({{{"at", 2.5}, {"do", "saveReplay"}}});
    writeFile(dir / "run.json", scenario.dump(2));
    const auto stats = dir / "run.jsonl";
    auto result = run(
        withoutDisplay(env, {"--scenario", (dir / "run.json").string(), "--stats-file=" + stats.string()}),
        120s);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = jsonLines(stats);
    ASSERT_FALSE(lines.empty());
    const auto& done = lines.back();
    ASSERT_EQ(done["event"], "scenario.done") << done;
    ASSERT_EQ(done["files"].size(), 2u) << done;
    int clips = 0;
    for (const auto& file : done["files"]) {
        const std::filesystem::path path = file.get<std::string>();
        EXPECT_EQ(path.parent_path(), dir / "rec");
        EXPECT_TRUE(probeFile(path).ok) << path;
        clips += path.filename().string().starts_with("Replay ");
    }
    EXPECT_EQ(clips, 1) << done;
    EXPECT_TRUE(leftInTemp(dir).empty());
}

// A recording folder removed while the run records into it: the run says so at once, not that no video
// came, and not first at the stop.
TEST(HeadlessStudioIntegration, ARecordingFolderRemovedMidRunIsSaid) {
    for (const char* program : {"ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    TempDir dir("divezuz-headless-removed");
    auto env = homeIn(dir);
    const Json scenario = recordingRun(dir, 600);
    writeFile(dir / "run.json", scenario.dump(2));
    Process studio(withoutDisplay(env, {"--scenario", (dir / "run.json").string()}), {}, dir / "studio.log");
    // Removed once the recorder has written into its file.
    auto written = [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir / "rec", ec))
            if (e.file_size(ec) > 10'000) return true;
        return false;
    };
    for (int i = 0; i < 1200 && !written(); ++i)
        ASSERT_FALSE(studio.wait(100ms)) << readFile(dir / "studio.log");
    ASSERT_TRUE(written()) << readFile(dir / "studio.log");
    std::filesystem::remove_all(dir / "rec");
    // Said while the run goes on, not first at its end.
    const std::string told = "divezuz: Recording failed: its folder " + (dir / "rec").string() +
                             " was removed while the recording was written into it";
    for (int i = 0; i < 1200 && readFile(dir / "studio.log").find(told) == std::string::npos; ++i)
        ASSERT_FALSE(studio.wait(100ms)) << readFile(dir / "studio.log");
    ASSERT_NE(readFile(dir / "studio.log").find(told), std::string::npos) << readFile(dir / "studio.log");
    ASSERT_EQ(::kill(studio.pid(), SIGTERM), 0);
    const auto status = studio.wait(120s);
    ASSERT_TRUE(status) << readFile(dir / "studio.log");
    EXPECT_EQ(*status, 1) << readFile(dir / "studio.log");
    const auto log = readFile(dir / "studio.log");
    EXPECT_NE(log.find("divezuz: The recording into " + (dir / "rec").string() + " failed: its folder " +
                       (dir / "rec").string() + " was removed while the recording was written into it"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("no video reached the recorder"), std::string::npos) << log;
    EXPECT_EQ(log.find("Nothing was recorded"), std::string::npos) << "it was, and went with the folder\n"
                                                                   << log;
    EXPECT_NE(log.find("None of what was recorded could be kept."), std::string::npos) << log;
    EXPECT_TRUE(leftInTemp(dir).empty());
}

// What the ingest received, counted by ffprobe, is what the statistics say each destination was sent, and
// the frames the encode made are all accounted for; a destination that received nothing fails the run
// by name, also when another one got the stream.
TEST(HeadlessStudioIntegration, FiguresAgreeWithWhatArrivedAndADestinationWithoutPictureIsNamed) {
    for (const char* program : {"nginx", "ffprobe", "ffmpeg"})
        if (!haveProgram(program)) GTEST_SKIP() << "no " << program;
    NginxRtmp nginx(NginxRtmp::Options{.tls = false});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    TempDir dir("divezuz-headless-counts");
    auto env = homeIn(dir);
    const int closedPort = closedLoopbackPort();
    const Json scenario = {
        {"duration", 6},
        {"goLiveAfter", 0},
        {"settings",
         {{"landscape",
           {{"width", 320}, {"height", 180}, {"fps", 30}, {"bitrateKbps", 500}, {"keyframeSeconds", 1}}}}},
        {"destinations",
         {{{"id", "seen"}, {"platform", "custom"}, {"server", nginx.serverURL(false)}, {"key", "counted"}},
          {{"id", "unseen"},
           {"platform", "custom"},
           {"server", "rtmp://127.0.0.1:" + std::to_string(closedPort) + "/live"},
           {"key", "nowhere"}}}},
        {"recording", {{"folder", (dir / "rec").string()}}},
    };
    writeFile(dir / "run.json", scenario.dump(2));
    const auto stats = dir / "run.jsonl";
    auto result =
        run(withoutDisplay(env, {"--scenario", (dir / "run.json").string(), "--stats-file", stats.string()}),
            120s);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(result.output.find("Nothing reached any destination."), std::string::npos) << result.output;
    EXPECT_EQ(
        countOf(result.output, "divezuz: “unseen (test server)” received no picture: its encode E1 made "), 1)
        << result.output;
    EXPECT_EQ(result.output.find("“seen (test server)” received no picture"), std::string::npos);

    auto lines = jsonLines(stats);
    ASSERT_FALSE(lines.empty()) << result.output;
    std::vector<std::string> undelivered;
    for (const auto& l : lines)
        if (l["event"] == "undelivered") undelivered.push_back(l["note"].get<std::string>());
    ASSERT_EQ(undelivered.size(), 1u) << result.output;
    EXPECT_EQ(undelivered[0].rfind("“unseen (test server)” received no picture: its encode E1 made ", 0), 0u)
        << undelivered[0];
    EXPECT_NE(result.output.find(undelivered[0]), std::string::npos) << "stderr says the same";
    const auto& done = lines.back();
    ASSERT_EQ(done["event"], "scenario.done") << done;
    ASSERT_EQ(done["outputs"].size(), 2u) << done;
    ASSERT_EQ(done["encoders"].size(), 1u) << done;
    const Json& seen = done["outputs"][0];
    ASSERT_EQ(seen["name"], "seen (test server)") << done;
    const Json& encode = done["encoders"][0];

    nginx.stop();
    std::int64_t received = 0;
    for (const auto& file : nginx.recordings("counted"))
        if (auto probe = probeFile(file); probe.ok && probe.track("video"))
            received += probe.track("video")->packets;
    ASSERT_EQ(done["files"].size(), 1u) << done;
    auto recorded = probeFile(done["files"][0].get<std::string>());
    ASSERT_TRUE(recorded.ok && recorded.track("video")) << recorded.errors;
    const Json& unseen = done["outputs"][1];
    const auto made = encode["framesOut"].get<std::int64_t>();
    const auto sent = [](const Json& o) { return o["framesSent"].get<std::int64_t>(); };
    const auto dropped = [](const Json& o) { return o["droppedFrames"].get<std::int64_t>(); };
    EXPECT_EQ(received, sent(seen)) << "the server got what Stats says was sent: " << seen;
    // The recording shares the encode and keeps every frame it made, also those made while it stopped.
    EXPECT_GE(recorded.track("video")->packets, made) << encode;
    // Each frame the encode made before the stop was sent or dropped; only the encoder's first group, its
    // warm-up (a second here), is left out of the stream on purpose and counted as neither.
    EXPECT_GE(sent(seen) + dropped(seen), made - 30) << seen << encode;
    EXPECT_EQ(sent(unseen), 0) << unseen;
    EXPECT_GE(dropped(unseen), made) << "a destination that never connected lost every frame: " << unseen
                                     << encode;
    EXPECT_NE(
        undelivered[0].find(fmt::format("made {} frames, 0 were sent and {} dropped", made, dropped(unseen))),
        std::string::npos)
        << undelivered[0];
}
