// The test-server directory against scripted loopback servers: both document forms, the fallback key,
// the certificate fetched separately, bad replies, and servers that refuse, reset, stall or flood.
#include "VavirAzozuzOda/harness/TestServers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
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

} // namespace
} // namespace divezuz
