#pragma once
/// A scripted stand-in for a streaming platform's web services: HTTPS on 127.0.0.1 with a test-made
/// certificate, answers chosen per route by the test, and every request kept for byte-exact checks.

#include "tests/support/TestCertificate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace divezuz::testing {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target; ///< path and query as sent
    std::string path;   ///< without the query
    std::string query;  ///< after the "?", as sent
    FakeHeaders headers;
    std::string body;

    /// The first header of that name (any letter case), empty when absent.
    std::string header(std::string_view name) const;
    /// The first query item of that name, percent-decoded; empty when absent.
    std::string queryValue(std::string_view name) const;
};

struct FakeResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    FakeHeaders headers;
    /// Never answers: the connection stays open until the server stops (for time-out tests).
    bool silent = false;

    static FakeResponse json(int status, std::string body) {
        return make(status, std::move(body), "application/json");
    }
    static FakeResponse html(int status, std::string body) {
        return make(status, std::move(body), "text/html");
    }
    static FakeResponse redirect(std::string location) {
        auto r = make(302, {}, "text/plain");
        r.headers.emplace_back("Location", std::move(location));
        return r;
    }
    static FakeResponse silence() {
        FakeResponse r;
        r.silent = true;
        return r;
    }
    static FakeResponse make(int status, std::string body, std::string contentType) {
        FakeResponse r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = std::move(contentType);
        return r;
    }
};

/// The server's end of one WebSocket link; any thread may use it.
class FakeWebSocketPeer {
public:
    struct Impl;
    explicit FakeWebSocketPeer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    void send(std::string text);
    void sendBinary(std::string bytes);
    /// Drops the connection without a close frame, as a failing network would.
    void drop();
    /// The request target of the upgrade ("/ws?...").
    std::string target() const;
    /// The close code the client sent, once its close frame has arrived.
    std::optional<int> closeCode() const;
    /// Waits until the link is closed by either side; false on time-out.
    bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    bool isOpen() const;

private:
    std::shared_ptr<Impl> impl_;
};

class FakePlatformServer {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    explicit FakePlatformServer(TestCertificate certificate = TestCertificate::make());
    ~FakePlatformServer();
    FakePlatformServer(const FakePlatformServer&) = delete;
    FakePlatformServer& operator=(const FakePlatformServer&) = delete;

    /// Routes match the method and the path exactly; a later route for the same pair replaces the earlier.
    /// Unrouted requests get 404 with {"error":"not_found"}. Handlers run on the server's thread.
    void route(std::string method, std::string path, Handler handler);
    void route(std::string method, std::string path, FakeResponse response);
    /// Answers the calls in turn; the last answer repeats.
    void routeSequence(std::string method, std::string path, std::vector<FakeResponse> responses);

    /// Upgrades requests for `path` to WebSocket links, handed to the test by `nextWebSocket`.
    void acceptWebSockets(std::string path);
    /// The next link in the order they were accepted; none when no link comes within `timeout`.
    std::shared_ptr<FakeWebSocketPeer>
    nextWebSocket(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::size_t webSocketCount() const;
    /// "wss://127.0.0.1:<port>"
    std::string webSocketBaseURL() const;

    std::uint16_t port() const;
    /// "https://127.0.0.1:<port>"
    std::string baseURL() const;
    const std::vector<std::uint8_t>& certificateDER() const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    std::size_t count(std::string_view method, std::string_view path) const;

    /// Closes the listener and every connection, and joins the thread; the destructor does it too.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Sends "GET <target>" over plain TCP to 127.0.0.1:port and returns the whole answer (status line,
/// headers and body), or "" when nothing answered within `timeout`. For loopback listeners in tests.
std::string plainHttpGet(std::uint16_t port, const std::string& target,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace divezuz::testing
