// The test-server directory against scripted loopback servers: both document forms, the fallback key,
// the certificate fetched separately, bad replies, and servers that refuse, reset, stall or flood; and
// against the real simulator as tools/ingest-sim/testservers.sh runs it for a user.
#include "VavirAzozuzOda/harness/TestServers.h"

#include "platform/foundation/Json.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

/// Answers each connection with the reply scripted for its path; an unknown path gets a 404.
class ScriptedServer {
public:
    struct Reply {
        std::string bytes;
        bool reset = false;  ///< abort the connection after sending
        bool silent = false; ///< accept and never answer
    };
    explicit ScriptedServer(std::map<std::string, Reply> replies) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> requests;

private:
    void serve() {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char b[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::read(c, b, sizeof b);
                if (n <= 0) break;
                request.append(b, static_cast<std::size_t>(n));
            }
            requests.push_back(request);
            const auto path = request.substr(4, request.find(' ', 4) - 4);
            auto it = replies_.find(path);
            Reply reply = it != replies_.end()
                              ? it->second
                              : Reply{"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno"};
            if (reply.silent) {
                std::this_thread::sleep_for(3500ms);
            } else {
                for (std::size_t done = 0; done < reply.bytes.size();) {
                    const auto n =
                        ::send(c, reply.bytes.data() + done, reply.bytes.size() - done, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                if (reply.reset) {
                    linger l{1, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
            }
            ::close(c);
        }
    }
    std::map<std::string, Reply> replies_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

std::string ok(const std::string& body, const std::string& version = "HTTP/1.1") {
    return version + " 200 OK\r\nContent-Type: application/json\r\n\r\n" + body;
}

TEST(TestServers, BothDirectoryFormsAndTheFallbackKey) {
    ScriptedServer arrayForm({{"/api/servers", {ok(R"([{"id":"twitch","url":"rtmp://127.0.0.1:1935/app"},
        {"id":7,"url":"x"}, {"id":"mine","name":"Mine","url":"rtmps://127.0.0.1:1936/live","suggested_key":"sk"}])")}},
                              {"/cert.der", {ok("\x30\x82\x01", "HTTP/1.0")}}});
    auto d = TestServers::fetch(arrayForm.port(), 3);
    ASSERT_TRUE(d) << d.error().description();
    ASSERT_EQ(d->servers.size(), 2u) << "the element with a numeric id is skipped";
    EXPECT_EQ(d->servers[0], (TestServers::Server{"twitch", "twitch", "rtmp://127.0.0.1:1935/app",
                                                  "twitch-testkey1", Platform::twitch}));
    EXPECT_EQ(d->servers[1].platform, Platform::custom);
    EXPECT_EQ(d->servers[1].key, "sk");
    EXPECT_EQ(d->certificateDER, (Bytes{0x30, 0x82, 0x01}));
    EXPECT_EQ(arrayForm.requests[0], "GET /api/servers HTTP/1.0\r\nHost: 127.0.0.1:" +
                                         std::to_string(arrayForm.port()) + "\r\nConnection: close\r\n\r\n");

    ScriptedServer objectForm({{"/api/servers", {ok(R"({"servers":[], "cert_der_base64":"AQID"})")}}});
    d = TestServers::fetch(objectForm.port(), 3);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->servers.empty());
    EXPECT_EQ(d->certificateDER, (Bytes{1, 2, 3}));
    EXPECT_EQ(objectForm.requests.size(), 1u);

    ScriptedServer badCert({{"/api/servers", {ok(R"({"servers":[], "cert_der_base64":"not base64!"})")}},
                            {"/cert.der", {ok("DER")}}});
    d = TestServers::fetch(badCert.port(), 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->certificateDER, (Bytes{'D', 'E', 'R'})) << "a second request for the certificate";
}

TEST(TestServers, BadRepliesAndServersThatMisbehave) {
    using F = TestServerFailure;
    struct Case {
        ScriptedServer::Reply reply;
        F expected;
    };
    const Case cases[] = {
        {{"HTTP/2 200\r\n\r\n[]"}, F::badReply("HTTP/2 200")},
        {{"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\n"},
         F::badReply("HTTP/1.0 404 Not Found\r\nContent-Type: tex")},
        {{ok(R"([{"id":"a","url":"u"}, "text"])")}, F::badReply("no server list")},
        {{"garbage without a header"}, F::badReply("no HTTP header")},
        {{"HTTP/1.0 200 OK\r\n\r\n[{\"id\":\"a\",\"url\":\"u\"}, {\"id\":\"b\"", true}, F::badReply("")},
        {{"", false, true}, F::notRunning()},
        {{"HTTP/1.0 200 OK\r\n\r\n" + std::string(9u << 20, ' ')}, F::badReply("reply too large")},
    };
    for (const auto& c : cases) {
        ScriptedServer server({{"/api/servers", c.reply}});
        auto d = TestServers::fetch(server.port(), 3);
        ASSERT_FALSE(d) << c.reply.bytes.substr(0, 40);
        if (c.expected.kind == F::Kind::badReply && c.expected.detail.empty()) {
            // Cut short by a reset: the part received is parsed like any reply, and is not JSON.
            EXPECT_EQ(d.error().kind, F::Kind::badReply);
        } else {
            EXPECT_EQ(d.error(), c.expected) << d.error().description();
        }
    }
    EXPECT_EQ(F::badReply("x").description(), "The test servers answered something unexpected (x).");

    // Nothing listening: at once, not after the time-out.
    std::uint16_t closed;
    {
        ScriptedServer gone({});
        closed = gone.port();
    }
    const auto started = std::chrono::steady_clock::now();
    auto refused = TestServers::fetch(closed, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), F::notRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_EQ(TestServers::platform("youtubeVertical"), Platform::youtubeVertical);
    EXPECT_EQ(TestServers::platform("vimeo"), Platform::custom);
}

/// $XDG_RUNTIME_DIR set (or unset) for one scope.
class RuntimeDirEnv {
public:
    explicit RuntimeDirEnv(const char* value) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDirEnv() {
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> old_;
};

TEST(TestServers, ThePortsFileThisUsersServersLeave) {
    {
        RuntimeDirEnv runtime("/run/user/1000");
        EXPECT_EQ(TestServers::portsFile(), "/run/user/1000/divezuz-ingest-sim/ports.json");
    }
    const std::filesystem::path shared = "/tmp/divezuz-ingest-sim-" + std::to_string(::getuid());
    for (const char* value : {static_cast<const char*>(nullptr), "", "run/user/1000"}) {
        RuntimeDirEnv runtime(value);
        EXPECT_EQ(TestServers::portsFile(), shared / "ports.json") << (value ? value : "unset");
    }

    testing::TempDir dir("divezuz-ports-file");
    const auto file = dir / "ports.json";
    EXPECT_EQ(TestServers::statusPort(file), 0) << "missing";
    const std::pair<const char*, std::uint16_t> cases[] = {
        {R"({"status": 41234, "servers": []})", 41234},
        {R"({"status": 0})", 0},
        {R"({"status": 70000})", 0},
        {R"({"status": -5})", 0},
        {R"({"status": "41234"})", 0},
        {R"({"servers": []})", 0},
        {R"([41234])", 0},
        {R"({"status": 4123)", 0},
    };
    for (const auto& [text, port] : cases) {
        testing::writeFile(file, text);
        EXPECT_EQ(TestServers::statusPort(file), port) << text;
    }
    EXPECT_EQ(TestServers::statusURL(41234), "http://127.0.0.1:41234/");
}

/// One user's simulator, started by tools/ingest-sim/testservers.sh with `runtime` for their runtime
/// folder, and stopped by it when the object goes.
class UserSimulator {
public:
    explicit UserSimulator(const std::filesystem::path& runtime) : runtime_(runtime) {
        started = script({"start"});
    }
    ~UserSimulator() { script({"stop"}); }
    testing::ProcessResult script(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"sh",
                                      std::string(DIVEZUZ_SOURCE_DIR) + "/tools/ingest-sim/testservers.sh"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run(argv, 60s, {{"XDG_RUNTIME_DIR", runtime_.string()}});
    }
    std::filesystem::path state() const { return runtime_ / "divezuz-ingest-sim"; }
    /// The URL its ports file names for `id`.
    std::string url(const std::string& id) const {
        auto ports = json::parse(testing::readFile(state() / "ports.json"));
        if (ports && ports->contains("servers"))
            for (const auto& server : (*ports)["servers"])
                if (server.value("id", "") == id) return server.value("url", "");
        return {};
    }
    testing::ProcessResult started;

private:
    std::filesystem::path runtime_;
};

// Two users of one computer each start the simulator: each takes ports of its own, and each user's
// studio finds their own through their runtime folder.
TEST(TestServersIntegration, TwoUsersServersSideBySideEachFoundByItsOwnStudio) {
    if (!testing::haveProgram("nginx")) GTEST_SKIP() << "no nginx";
    testing::TempDir firstRuntime("divezuz-runtime"), secondRuntime("divezuz-runtime");
    UserSimulator first(firstRuntime.path()), second(secondRuntime.path());
    ASSERT_EQ(first.started.exitCode, 0) << first.started.output;
    ASSERT_EQ(second.started.exitCode, 0) << second.started.output;
    std::set<std::uint16_t> statusPorts;
    std::set<std::string> twitchURLs;
    for (const auto* sim : {&first, &second}) {
        RuntimeDirEnv runtime(sim->state().parent_path().c_str());
        const auto port = TestServers::statusPort();
        ASSERT_NE(port, 0) << testing::readFile(TestServers::portsFile());
        statusPorts.insert(port);
        EXPECT_NE(sim->started.output.find("status page on " + TestServers::statusURL(port)),
                  std::string::npos)
            << sim->started.output;
        auto directory = TestServers::fetch(port, 3);
        ASSERT_TRUE(directory) << directory.error().description();
        std::string twitch;
        for (const auto& server : directory->servers)
            if (server.id == "twitch") twitch = server.url;
        EXPECT_EQ(twitch, sim->url("twitch")) << "the servers of this user's simulator";
        twitchURLs.insert(twitch);
    }
    EXPECT_EQ(statusPorts.size(), 2u);
    EXPECT_EQ(twitchURLs.size(), 2u);

    // Stopped, it is not found any more; the other user's is not taken for it.
    const auto stopped = first.script({"stop"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    RuntimeDirEnv runtime(firstRuntime.path().c_str());
    EXPECT_EQ(TestServers::statusPort(), 0);
    auto gone = TestServers::fetch(TestServers::statusPort(), 3);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), TestServerFailure::notRunning());
}

// A slow link and its end, as a developer asks for them by hand: each reaches the named server's edge
// as the JSON a scenario would send; a rate that is no whole number above 0 is refused before anything
// is sent.
TEST(TestServersIntegration, ThrottleAndClearReachTheNamedServer) {
    if (!testing::haveProgram("nginx")) GTEST_SKIP() << "no nginx";
    testing::TempDir runtime("divezuz-runtime");
    UserSimulator sim(runtime.path());
    ASSERT_EQ(sim.started.exitCode, 0) << sim.started.output;
    const auto log = [&] { return testing::readFile(sim.state() / "log"); };
    const struct {
        std::vector<std::string> args;
        int status;
        std::string logged; ///< what the simulator's log gains; empty when nothing may reach it
    } cases[] = {
        {{"throttle", "twitch", "300"}, 0, "edge: {\"throttle\": 300}"},
        {{"clear", "twitch"}, 0, "edge: {\"clear\": true}"},
        {{"throttle", "kick", "0"}, 2, ""},
        {{"throttle", "kick", "1.5"}, 2, ""},
        {{"throttle", "kick", "fast"}, 2, ""},
        {{"throttle", "kick", "-3"}, 2, ""},
        {{"throttle", "kick"}, 2, ""},
        {{"clear"}, 2, ""},
        {{"throttle", "nowhere", "300"}, 2, ""},
    };
    for (const auto& c : cases) {
        const std::string before = log();
        const auto result = sim.script(c.args);
        std::string said;
        for (const auto& arg : c.args)
            said += arg + " ";
        EXPECT_EQ(result.exitCode, c.status) << said << ": " << result.output;
        const std::string gained = log().substr(before.size());
        if (c.logged.empty())
            EXPECT_EQ(gained.find("edge:"), std::string::npos) << said << ": " << gained;
        else
            EXPECT_NE(gained.find(c.logged), std::string::npos) << said << ": " << gained;
    }
    // The usage names both commands.
    const auto usage = sim.script({});
    EXPECT_NE(usage.output.find("throttle SERVER KBPS"), std::string::npos) << usage.output;
    EXPECT_NE(usage.output.find("clear SERVER"), std::string::npos) << usage.output;
}

// What a server received can be read back from its recording, also when the simulator lives in a
// private runtime folder (0700) and is started by root, whose nginx would hand its workers to nobody.
TEST(TestServersIntegration, WhatTheServersReceiveIsRecordedInAPrivateRuntimeFolder) {
    for (const char* program : {"nginx", "ffmpeg", "ffprobe"})
        if (!testing::haveProgram(program)) GTEST_SKIP() << "no " << program;
    testing::TempDir runtime("divezuz-runtime");
    ASSERT_EQ(std::filesystem::status(runtime.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    testing::TempDir media("divezuz-sim-media");
    const auto clip = testing::makeTestClip(media.path(), 2, "320x180", 500);
    ASSERT_FALSE(clip.empty());
    UserSimulator sim(runtime.path());
    ASSERT_EQ(sim.started.exitCode, 0) << sim.started.output;
    EXPECT_NE(sim.started.output.find((sim.state() / "work" / "rec").string()), std::string::npos)
        << "start says where the recordings go: " << sim.started.output;
    const auto url = sim.url("twitch");
    ASSERT_FALSE(url.empty());
    auto published = testing::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", clip.string(), "-c",
                                   "copy", "-f", "flv", url + "/rehearsal-key"});
    ASSERT_EQ(published.exitCode, 0) << published.output;
    // Stopping waits for nginx, so the recording is complete once the script returns.
    const auto stopped = sim.script({"stop"});
    ASSERT_EQ(stopped.exitCode, 0) << stopped.output;

    std::vector<std::filesystem::path> recordings;
    for (const auto& e : std::filesystem::directory_iterator(sim.state() / "work" / "rec"))
        recordings.push_back(e.path());
    ASSERT_EQ(recordings.size(), 1u) << testing::readFile(sim.state() / "work" / "logs" / "error.log");
    EXPECT_TRUE(recordings[0].filename().string().starts_with("rehearsal-key")) << recordings[0];
    const auto probe = testing::probeMedia(recordings[0]);
    ASSERT_TRUE(probe.ok) << recordings[0];
    ASSERT_TRUE(probe.stream("video"));
    EXPECT_EQ(probe.stream("video")->codec, "h264");
    EXPECT_GE(probe.stream("video")->packets, 55) << "the two seconds at 30 fps";
}

} // namespace
} // namespace divezuz
