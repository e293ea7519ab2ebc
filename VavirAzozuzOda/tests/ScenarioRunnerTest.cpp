// The scenario runner: runs that cannot go live, and a whole run against nginx on loopback with a
// recording, an impairment and its statistics log read line by line.
#include "VavirAzozuzOda/harness/ScenarioRunner.h"
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/harness/HarnessJson.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"
#include "VavirAzozuzOda/tests/TestSignalProgram.h"
#include "platform/foundation/Json.h"
#include "platform/hostclock/HostClock.h"

#include "VavirAzozuzOda/harness/TestServers.h"
#include "tests/support/IngestSimulator.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

// Every line has to be a complete JSON text by itself. A blank line is not skipped but handed to
// the parser like the others.
std::vector<Json> readLines(const std::filesystem::path& path) {
    std::vector<Json> lines;
    std::istringstream in(testing::readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

// The parts of a host that a run needs, with the compositor drawing on the CPU. Each test declares
// this before its runner, so that at the end of the scope the test's hold on the runner goes first
// and the engine last. Nothing here starts the compositor or the mixer; a test that needs pictures
// and sound does that itself.
struct Engine {
    Compositor compositor{RenderClock::host(), ImageContext::Renderer::cpu};
    AudioMixer mixer;
    PacketFanout fanout;
    std::shared_ptr<ScenarioTarget> target() {
        return std::make_shared<EngineScenarioTarget>(SessionEngine{compositor, mixer, fanout});
    }
};

/// Runs and waits for the completion; counts its calls.
bool runAndWait(const std::shared_ptr<ScenarioRunner>& runner, int* calls) {
    // The promise and the counter are shared with the completion, which runs at a time of the
    // runner's choosing and must not depend on this stack frame.
    auto done = std::make_shared<std::promise<bool>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    runner->run([done, count](bool ok) {
        // Only the first call may set the promise, since a second set_value would throw
        // std::future_error. Further calls are just counted, so that the caller can report them.
        if (++*count == 1) done->set_value(ok);
    });
    auto future = done->get_future();
    EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
    const bool ok = future.get();
    // The completion holds `count`: once it is the last holder, the completion is gone and cannot run again.
    for (int i = 0; i < 6000 && count.use_count() > 1; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(count.use_count(), 1) << "the completion is let go of";
    *calls = count->load();
    return ok;
}

TEST(ScenarioRunner, RunsThatCannotGoLiveLogWhyAndCompleteFalseOnce) {
    testing::TempDir dir;
    struct Case {
        std::string destinations;
        std::string note;
        bool sessionMade;
        // Further members of the scenario, pasted in behind the destinations; a text that is not
        // empty must therefore begin with a comma.
        std::string more = "";
    };
    // Its address is well formed, so in the rows that use it the certificate is the only thing to
    // refuse.
    const std::string plain =
        R"([{"id":"a","platform":"custom","server":"rtmp://127.0.0.1:9/live","key":"k"}])";
    // The first row gets as far as a session, whose start then fails. The others are refused
    // before a session exists. The notes are compared in full, with the destination's index and id
    // or the certificate's path.
    const Case cases[] = {
        {"[]", "No destination or recording is enabled.", true},
        {R"([{"id":"a","platform":"custom","server":"srt://127.0.0.1:9000","key":"k"}])",
         "destinations[0] “a”: The server address must start with rtmp:// or rtmps://, not srt://.", false},
        {R"([{"id":"b","platform":"custom","server":"rtmp://127.0.0.1:99999/live","key":"k"}])",
         "destinations[0] “b”: The server address has a port that is not a number from 1 to 65535.", false},
        {plain,
         "The trusted certificate “" + (dir / "none.der").string() +
             "” can’t be used: No such file or directory.",
         false, R"(, "trustCert": ")" + (dir / "none.der").string() + R"(")"},
        {plain,
         "The trusted certificate “" + dir.path().string() +
             "” can’t be used: it is not a regular file, which a certificate is.",
         false, R"(, "trustCert": ")" + dir.path().string() + R"(")"},
        // A FIFO with no writer is refused at once instead of holding the runner's queue.
        {plain,
         "The trusted certificate “" + (dir / "cert.fifo").string() +
             "” can’t be used: it is not a regular file, which a certificate is.",
         false, R"(, "trustCert": ")" + (dir / "cert.fifo").string() + R"(")"},
    };
    ASSERT_EQ(::mkfifo((dir / "cert.fifo").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Engine engine;
        // All rows write to the same path and each expects exactly two lines, so a run has to
        // begin its log afresh instead of adding to the one before.
        const auto stats = dir / "fail.jsonl";
        auto scenario = decodeScenario(*json::parse(R"({"duration": 1, "goLiveAfter": 0, "statsFile": ")" +
                                                    stats.string() + R"(", "destinations": )" +
                                                    c.destinations + c.more + "}"));
        // A bad address or certificate path passes decoding. It is found only when the run tries
        // to go live, which is why it ends up in the log and the result.
        ASSERT_TRUE(scenario) << scenario.error().message();
        auto runner = ScenarioRunner::make(*scenario, engine.target());
        int calls = 0;
        EXPECT_FALSE(runAndWait(runner, &calls));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(runner->session() != nullptr, c.sessionMade);
        if (runner->session()) {
            EXPECT_FALSE(runner->session()->isActive()) << "a failed start leaves nothing running";
        }
        auto lines = readLines(stats);
        ASSERT_EQ(lines.size(), 2u);
        // The whole objects are compared, so an additional member would fail as well. The time is
        // 0 in both lines because the run never went live.
        EXPECT_EQ(lines[0], Json({{"event", "error"}, {"note", c.note}, {"t", 0}}));
        EXPECT_EQ(lines[1], Json({{"event", "scenario.done"}, {"note", "error"}, {"t", 0}}));
        EXPECT_EQ(runner->result().failure, c.note);
    }
}

// An early end (a signal) stops the run as its time would, once; before going live the run simply ends.
TEST(ScenarioRunner, AnEarlyEndStopsTheRunAsItsTimeWould) {
    testing::TempDir dir;
    // The duration is 600 s, and in the second round so is the time before going live. Neither can
    // pass within the 60 s waited below, so a completion can only come from the early end.
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        Engine engine;
        const auto stats = dir / "early.jsonl";
        // In this format string the doubled braces stand for single ones in the JSON; the two
        // single pairs are the places filled with the start time and the path.
        auto scenario = decodeScenario(*json::parse(
            fmt::format(R"({{"duration": 600, "goLiveAfter": {}, "statsFile": "{}", "destinations":
                [{{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1:9/live", "key": "k"}}]}})",
                        live ? 0 : 600, stats.string())));
        ASSERT_TRUE(scenario);
        auto runner = ScenarioRunner::make(*scenario, engine.target());
        auto done = std::make_shared<std::promise<bool>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        runner->run([done, calls](bool ok) {
            if (++*calls == 1) done->set_value(ok);
        });
        if (live) {
            // The early end has to meet a run that already has its session; before that it would
            // take the path of the second round.
            for (int i = 0; i < 6000 && !runner->session(); ++i)
                std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(runner->session());
        }
        runner->endEarly("Ended early by SIGTERM.");
        runner->endEarly("Ended early by SIGINT."); // the first one counts
        auto future = done->get_future();
        ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
        // A run cut short while live still completes with true, and one that never went live
        // completes with false.
        EXPECT_EQ(future.get(), live);
        EXPECT_EQ(runner->result().interruption, "Ended early by SIGTERM.");
        auto lines = readLines(stats);
        // Only a lower bound, because a live run adds lines of its own. The last line must still
        // be scenario.done, so nothing may be logged after it.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back()["event"], "scenario.done") << lines.back();
        int interrupted = 0;
        for (const auto& l : lines)
            interrupted += l["event"] == "interrupted";
        EXPECT_EQ(interrupted, 1);
        if (live) {
            EXPECT_FALSE(runner->session()->isActive()) << "everything stopped";
            ASSERT_EQ(runner->result().outputs.size(), 1u);
            // Judged once the output had sent what it held and closed, not as it was before the stop.
            EXPECT_EQ(runner->result().outputs[0].state.kind(), OutputState::Kind::stopped);
            EXPECT_TRUE(lines.back()["outputs"][0]["state"].contains("stopped")) << lines.back();
        } else {
            EXPECT_FALSE(runner->session());
        }
        // The completion holds `calls`: once it is the last holder, the completion cannot run again.
        for (int i = 0; i < 6000 && calls.use_count() > 1; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(calls.use_count(), 1) << "the completion is let go of";
        EXPECT_EQ(calls->load(), 1);
        // The ended run holds nothing: its timers still due (the end 600 s on, or the start) keep
        // neither the runner nor, through it, the session and the target's engine.
        std::weak_ptr<ScenarioRunner> released = runner;
        // Gives up the test's own hold, so the weak pointer expires only if nobody else has one.
        // It is polled because another thread may let go of the runner a little later.
        runner.reset();
        for (int i = 0; i < 6000 && !released.expired(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(released.expired());
    }
}

/// A host whose going live throws, as a file-system call given a path it cannot use does.
struct ThrowingTarget final : ScenarioTarget {
    // The ordinary way to report a failure is the error in the returned value. Throwing bypasses
    // that and leaves the session argument untouched, so the runner has no session to stop
    // afterwards.
    std::expected<void, std::string> goLive(SessionConfig, const std::optional<Bytes>&,
                                            std::shared_ptr<StreamSession>&) override {
        throw std::runtime_error("cannot make absolute path: Invalid argument");
    }
    void stop(const std::shared_ptr<StreamSession>&, StreamSession::StopCompletion) override {}
    CompositorStats compositorStats() const override { return {}; }
    std::int64_t mixerBlocks() const override { return 0; }
    std::int64_t soundLostFrames() const override { return 0; }
};

// An exception in a step of the run ends it with its message; the host is never left waiting.
TEST(ScenarioRunner, AStepThatThrowsEndsTheRunWithItsMessage) {
    testing::TempDir dir;
    const auto stats = dir / "throws.jsonl";
    // The empty list of destinations does not hide the exception: the runner hands it to the
    // target unjudged, so the thrown message is reported and not the one about nothing being
    // enabled.
    auto scenario = decodeScenario(*json::parse(fmt::format(
        R"({{"duration": 5, "goLiveAfter": 0, "statsFile": "{}", "destinations": []}})", stats.string())));
    ASSERT_TRUE(scenario);
    auto runner = ScenarioRunner::make(*scenario, std::make_shared<ThrowingTarget>());
    int calls = 0;
    EXPECT_FALSE(runAndWait(runner, &calls));
    EXPECT_EQ(calls, 1);
    // The exception's text must arrive unchanged, without anything put before it, in both the
    // result and the log.
    const std::string message = "cannot make absolute path: Invalid argument";
    EXPECT_EQ(runner->result().failure, message);
    auto lines = readLines(stats);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Json({{"event", "error"}, {"note", message}, {"t", 0}}));
    EXPECT_EQ(lines[1]["event"], "scenario.done");
}

/// A loopback listener standing in for the simulator's edge-control port.
class EdgeListener {
public:
    // The port in the zeroed address is 0, which lets the system pick a free one, and getsockname
    // then reads back which it was. The thread starts last, when the socket is listening and all
    // members are constructed, although the mutex and the list are declared after it.
    EdgeListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Serves one connection at a time and reads until the other end closes, so each connection
        // becomes one entry, however many reads it took. The list is locked only for adding the
        // entry, not while waiting on the network.
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                // This is the way out of the loop: accept fails once the destructor has shut the
                // socket down.
                if (c < 0) return;
                std::string data;
                char b[256];
                for (ssize_t n; (n = ::read(c, b, sizeof b)) > 0;)
                    data.append(b, static_cast<std::size_t>(n));
                ::close(c);
                std::lock_guard lock(mutex_);
                received_.push_back(data);
            }
        });
    }
    // On Linux the shutdown wakes a thread blocked in accept, which closing the descriptor alone
    // would not do, and the join would then wait for good. Joining here also ends the thread
    // before the members it uses are destroyed.
    ~EdgeListener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // Returns a copy made under the lock, because the thread may add to the list while the caller
    // is still looking.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

// An impairment that reaches no listener is said in the log and in the run's result, never logged as
// if it had taken place; one that arrives is not.
TEST(ScenarioRunner, AnImpairmentThatWentNowhereIsSaid) {
    testing::TempDir dir;
    EdgeListener edge;
    std::uint16_t closedPort;
    {
        // Opening a listener and closing it again yields a port that was just free and where
        // nothing listens any more, so that a connection to it is refused.
        EdgeListener gone;
        closedPort = gone.port();
    }
    Engine engine;
    const auto stats = dir / "impair.jsonl";
    // Both commands are due at once and differ in whether their port has a listener. The refused
    // one comes first, so the second also shows that a failed delivery does not hold up the next.
    auto scenario = decodeScenario(*json::parse(fmt::format(
        R"({{"duration": 1, "goLiveAfter": 0, "statsFile": "{}", "destinations":
            [{{"id": "a", "platform": "custom", "server": "rtmp://127.0.0.1:9/live", "key": "k"}}],
            "impairments": [{{"at": 0, "port": {}, "cmd": {{"drop": true}}}},
                            {{"at": 0, "port": {}, "cmd": {{"stall": 1}}}}]}})",
        stats.string(), closedPort, edge.port())));
    ASSERT_TRUE(scenario) << scenario.error().message();
    auto runner = ScenarioRunner::make(*scenario, engine.target());
    int calls = 0;
    // A lost command does not make the run fail; it is reported beside the result.
    EXPECT_TRUE(runAndWait(runner, &calls));
    // The number in brackets is the command's position in the scenario's list, counted from 0.
    const std::vector<std::string> lost = {fmt::format(
        "impairments[0] was not delivered: nothing listens on port {} (Connection refused).", closedPort)};
    EXPECT_EQ(runner->result().impairmentsLost, lost);
    // The listener's thread stores the command only after the connection has closed, which may be
    // later than the end of the run.
    for (int i = 0; i < 6000 && edge.received().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(edge.received(), std::vector<std::string>{"{\"stall\":1}\n"});
    std::vector<std::string> errors;
    auto lines = readLines(stats);
    for (const auto& l : lines)
        if (l["event"] == "error") errors.push_back(l["note"]);
    // Equality with the one lost entry also shows that the delivered command left no error line.
    EXPECT_EQ(errors, lost) << "in the log before it closed";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"], "scenario.done");
}

TEST(ScenarioRunnerIntegration, StreamsRecordsImpairsAndLogsTheRun) {
    if (!testing::haveProgram("nginx") || !testing::haveProgram("ffprobe"))
        GTEST_SKIP() << "no nginx/ffprobe";
    testing::NginxRtmp nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    EdgeListener edge;
    testing::TempDir dir{"divezuz-scenario"};
    Engine engine;
    testing::loadTestSignal(engine.compositor);
    // One origin for both, so that pictures and sound are timed from the same instant.
    const auto origin = HostClock::now();
    engine.compositor.start(origin);
    engine.mixer.start(origin);

    const std::string key = "scenario-stream-key-77";
    const auto stats = dir / "run.jsonl";
    // In these nested lists, pairs of name and value make an object, and one more pair of braces
    // around such an object makes it an array. That is why the single destination has a pair more
    // than the recording.
    const Json file = {
        {"duration", 4},
        {"goLiveAfter", 0},
        {"settings",
         {{"landscape",
           {{"width", 640}, {"height", 360}, {"fps", 30}, {"bitrateKbps", 1200}, {"keyframeSeconds", 1}}}}},
        {"destinations",
         {{{"id", "local"},
           {"platform", "custom"},
           {"server", "rtmp://127.0.0.1:" + std::to_string(nginx.rtmpPort()) + "/live"},
           {"key", key},
           {"canvas", "landscape"}}}},
        {"recording", {{"folder", (dir / "rec").string()}}},
        {"statsFile", stats.string()},
        {"impairments",
         {{{"at", 1.5}, {"port", edge.port()}, {"cmd", {{"drop", true}}}},
          {{"at", 30}, {"port", edge.port()}, {"cmd", {{"clear", true}}}}}},
    };
    auto scenario = decodeScenario(file);
    ASSERT_TRUE(scenario) << scenario.error().message();
    // Done before the runner exists, so that the key is already known as a secret when the first
    // line is logged.
    Redaction::registerSecret(key);
    auto runner = ScenarioRunner::make(*scenario, engine.target());
    int calls = 0;
    EXPECT_TRUE(runAndWait(runner, &calls));
    EXPECT_EQ(calls, 1);
    // The test started the compositor and the mixer, so it stops them itself, after the run has
    // finished with them.
    engine.compositor.stop();
    engine.mixer.stop();

    const auto text = testing::readFile(stats);
    // Searches the raw text rather than the parsed lines, so the key would be found in whichever
    // member it appeared.
    EXPECT_EQ(text.find(key), std::string::npos) << "no plain key in the log";
    auto lines = readLines(stats);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front()["event"], "live");
    EXPECT_EQ(lines.front()["t"], 0);
    EXPECT_NE(lines.front()["note"].get<std::string>().find("640"), std::string::npos) << lines.front();
    double lastT = 0;
    int statsLines = 0, impairments = 0;
    // The first and last lines have their own checks. Equal times are allowed for neighbouring
    // stats lines, but time must not run backwards.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const auto& l = lines[i];
        if (l["event"] == "stats") {
            ++statsLines;
            EXPECT_GE(l["t"].get<double>(), lastT);
            lastT = l["t"].get<double>();
            EXPECT_TRUE(l.contains("outputs") && l.contains("encoders") && l.contains("compositor") &&
                        l.contains("mixerBlocks") && l.contains("soundLostFrames"));
        } else if (l["event"] == "impairment") {
            ++impairments;
            // With a start position of 0, rfind can match only at the very beginning, so this
            // tests for a prefix.
            EXPECT_EQ(l["note"].get<std::string>().rfind("port " + std::to_string(edge.port()) + " ", 0), 0u);
        }
    }
    EXPECT_GE(statsLines, 4) << "one a second and one at the end";
    EXPECT_EQ(impairments, 1) << "the command due after the end is dropped";
    EXPECT_EQ(edge.received(), std::vector<std::string>{"{\"drop\":true}\n"});
    const auto& done = lines.back();
    EXPECT_EQ(done["event"], "scenario.done");
    ASSERT_EQ(done["files"].size(), 1u);
    const std::filesystem::path recorded = done["files"][0].get<std::string>();
    EXPECT_EQ(recorded.parent_path(), dir / "rec");
    EXPECT_TRUE(recorded.filename().string().starts_with("scenario-landscape"));
    auto probe = testing::probeFile(recorded);
    ASSERT_TRUE(probe.ok) << probe.errors;
    // The run is live for 4 s; asking for more than 2 leaves room for encoders and connections to
    // get going. The frame count below is as generous: 4 s at 30 frames a second would be about
    // 120.
    EXPECT_GT(probe.tracks[0].duration, 2);
    ASSERT_EQ(done["outputs"].size(), 1u);
    EXPECT_GT(done["outputs"][0]["framesSent"].get<double>(), 30);
    // The server is stopped before its recordings are opened, so it is no longer writing to them.
    nginx.stop();
    auto flv = nginx.recordings(key);
    ASSERT_FALSE(flv.empty());
    EXPECT_TRUE(testing::probeFile(flv[0]).ok);
    // The registered secrets are not tied to this test's scope, so they are removed by hand, or
    // they would still apply in the tests after it.
    Redaction::unregisterAll();
}

TEST(ScenarioRunnerIntegration, AgainstTheIngestSimulatorOverRTMPAndRTMPSWithADrop) {
    if (!testing::haveProgram("nginx") || !testing::haveProgram("ffprobe"))
        GTEST_SKIP() << "no nginx/ffprobe";
    testing::IngestSimulator sim;
    ASSERT_TRUE(sim.ok());
    auto directory = TestServers::fetch(sim.statusPort(), 3);
    ASSERT_TRUE(directory) << directory.error().description();
    EXPECT_EQ(directory->servers.size(), sim.servers().size());
    ASSERT_TRUE(directory->certificateDER);
    testing::TempDir dir{"divezuz-scenario-sim"};
    const auto cert = dir / "cert.der";
    // The scenario takes a certificate by path, so the bytes fetched from the simulator are first
    // put into a file.
    testing::writeFile(cert,
                       std::string(directory->certificateDER->begin(), directory->certificateDER->end()));
    const auto* twitch = sim.server("twitch");
    const auto* instagram = sim.server("instagram");
    ASSERT_TRUE(twitch && instagram);
    // The certificate plays a part only where TLS is used, so the test insists that this
    // destination really has an rtmps address.
    ASSERT_TRUE(instagram->url.starts_with("rtmps://"));

    Engine engine;
    testing::loadTestSignal(engine.compositor);
    const auto origin = HostClock::now();
    engine.compositor.start(origin);
    engine.mixer.start(origin);
    const auto stats = dir / "run.jsonl";
    // The connection is dropped 2 s into a run of 7 s, which leaves about 5 s to notice the loss,
    // connect again and go on sending. The command goes to the edge port of one server only, so
    // the other output runs beside it undisturbed.
    const Json file = {
        {"duration", 7},
        {"goLiveAfter", 0},
        {"settings",
         {{"landscape",
           {{"width", 640}, {"height", 360}, {"fps", 30}, {"bitrateKbps", 1000}, {"keyframeSeconds", 1}}}}},
        {"destinations",
         {{{"id", "tw"},
           {"platform", "twitch"},
           {"server", twitch->url},
           {"key", "tw-secret-key-1"},
           {"canvas", "landscape"}},
          {{"id", "ig"},
           {"platform", "instagram"},
           {"server", instagram->url},
           {"key", "ig-secret-key-2"},
           {"canvas", "landscape"}}}},
        {"recording", {{"folder", (dir / "rec").string()}}},
        {"trustCert", cert.string()},
        {"statsFile", stats.string()},
        {"stallSeconds", 2},
        {"impairments", {{{"at", 2}, {"port", twitch->edgePort}, {"cmd", {{"drop", true}}}}}},
    };
    auto scenario = decodeScenario(file);
    ASSERT_TRUE(scenario) << scenario.error().message();
    for (const auto& d : scenario->destinations)
        Redaction::registerSecret(d.key);
    auto runner = ScenarioRunner::make(*scenario, engine.target());
    int calls = 0;
    EXPECT_TRUE(runAndWait(runner, &calls));
    engine.compositor.stop();
    engine.mixer.stop();

    const auto text = testing::readFile(stats);
    // Both keys contain this piece, so one search covers the two of them.
    EXPECT_EQ(text.find("secret-key"), std::string::npos) << "no plain key in the log";
    auto lines = readLines(stats);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front()["event"], "live");
    bool sawImpairment = false;
    for (const auto& l : lines)
        if (l["event"] == "impairment") {
            sawImpairment = true;
            EXPECT_EQ(l["note"].get<std::string>().rfind("port " + std::to_string(twitch->edgePort) + " ", 0),
                      0u);
        }
    EXPECT_TRUE(sawImpairment);
    const auto& done = lines.back();
    ASSERT_EQ(done["event"], "scenario.done");
    ASSERT_EQ(done["outputs"].size(), 2u);
    for (const auto& o : done["outputs"]) {
        EXPECT_GT(o["framesSent"].get<double>(), 30) << o;
        // Only this output had its connection cut, so only here is a reconnect required. The frame
        // count above is asked of both.
        if (o["id"] == "tw") {
            EXPECT_GE(o["reconnects"].get<int>(), 1) << "the dropped output came back";
        }
    }
    ASSERT_EQ(done["files"].size(), 1u);
    EXPECT_TRUE(testing::probeFile(done["files"][0].get<std::string>()).ok);
    sim.stopNginx();
    // On a busy machine the drop can cut a connection that has published but not yet sent a frame:
    // nginx then leaves an empty file. Every file with something in it must play.
    int flvs = 0;
    for (const auto& e : std::filesystem::directory_iterator(sim.recordingsFolder())) {
        if (e.file_size() == 0) continue;
        ++flvs;
        EXPECT_TRUE(testing::probeFile(e.path()).ok) << e.path();
    }
    // A third file appears if frames had already arrived before the drop, as the new connection is
    // then recorded separately; hence a lower bound and not an exact number.
    EXPECT_GE(flvs, 2) << "instagram, and twitch at least after the drop";
    Redaction::unregisterAll();
}

} // namespace
} // namespace divezuz
