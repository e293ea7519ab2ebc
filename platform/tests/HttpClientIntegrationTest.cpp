/*
 * Runs HttpClient against real TLS servers on the loopback interface. A test sets up routes on a
 * FakePlatformServer or starts an UploadSink, pins that server's certificate in a client, sends a
 * request, and then checks both the client's answer or error kind and what the server recorded.
 * Together the tests cover unaltered transfer, certificate checks, time-outs, cancelling, upload
 * progress and redirects.
 */
#include "platform/http/HttpClient.h"

#include "tests/support/FakePlatformServer.h"
#include "tests/support/UploadSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

// Makes a client that accepts the given certificate for loopback servers; the test servers'
// certificates come from no authority the system knows.
HttpClient pinnedTo(const std::vector<std::uint8_t>& der) {
    HttpClientOptions options;
    options.loopbackPinDER = Bytes(der);
    return HttpClient(options);
}

HttpRequest get(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

} // namespace

TEST(HttpClientIntegration, SendsMethodHeadersAndBodyAsGivenAndReturnsTheAnswerUninterpreted) {
    FakePlatformServer server;
    // An unusual error status shows that the client hands a 4xx back as an answer, not as an
    // HttpError.
    auto teapot = FakeResponse::json(418, "{\"x\":1}");
    teapot.headers.emplace_back("X-Reply", "yes");
    server.route("POST", "/token", teapot);
    HttpRequest request;
    request.method = "POST";
    // The query is deliberately not in alphabetical order, so sorting or re-encoding it would
    // show. The route is registered by path alone.
    request.url = server.baseURL() + "/token?b=2&a=1";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = "a=%20b&c=d";

    auto answer = pinnedTo(server.certificateDER()).send(request);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->status, 418);
    EXPECT_EQ(answer->body, "{\"x\":1}");
    // The server sent "X-Reply", so the lookup has to ignore case.
    EXPECT_EQ(answer->header("x-reply"), "yes");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/token?b=2&a=1");
    EXPECT_EQ(seen[0].body, "a=%20b&c=d");
    EXPECT_EQ(seen[0].header("Content-Length"), "10");
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // Nothing beyond what the caller set, the host and the length.
    EXPECT_EQ(seen[0].headers.size(), 4u);
}

TEST(HttpClientIntegration, LeavesARedirectAlone) {
    FakePlatformServer server;
    server.route("GET", "/moved", FakeResponse::redirect(server.baseURL() + "/elsewhere"));
    auto answer = pinnedTo(server.certificateDER()).send(get(server.baseURL() + "/moved"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 302);
    // The request leaves maxRedirects at its default, so the 302 itself is the answer and its
    // target is never fetched.
    EXPECT_EQ(server.count("GET", "/elsewhere"), 0u);
}

TEST(HttpClientIntegration, RefusesServersItCannotVerify) {
    struct Case {
        const char* name;
        std::vector<std::string> serverNames; // what the server's certificate is made out to
        bool pinServerCertificate;            // else an unrelated certificate is pinned
    };
    // The first case pins the right certificate but its name does not match the address, so
    // pinning does not switch off the name check. In the second the names match and the pinned
    // certificate is a different one.
    const Case cases[] = {
        {"wrong host name", {"example.invalid"}, true},
        {"unknown authority", {"127.0.0.1", "localhost"}, false},
    };
    for (const auto& c : cases) {
        FakePlatformServer server(TestCertificate::make(c.serverNames));
        const auto pin =
            c.pinServerCertificate ? server.certificateDER() : TestCertificate::make().certificateDER;
        auto answer = pinnedTo(pin).send(get(server.baseURL() + "/"));
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().kind, HttpError::Kind::tlsFailed)
            << c.name << ": " << answer.error().message();
        // The handshake has to fail before the request is written, so no header or body reaches an
        // unverified server.
        EXPECT_TRUE(server.requests().empty()) << c.name;
    }
    // Without a pin a loopback server is checked against the system's authorities, which never issued it.
    FakePlatformServer server;
    auto answer = HttpClient().send(get(server.baseURL() + "/"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpError::Kind::tlsFailed);
}

TEST(HttpClientIntegration, TimesOutOnASilentServerAndStopsWhenCancelled) {
    FakePlatformServer server;
    server.route("GET", "/silent", FakeResponse::silence());
    const auto client = pinnedTo(server.certificateDER());

    auto request = get(server.baseURL() + "/silent", std::chrono::milliseconds(300));
    auto answer = client.send(request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpError::Kind::timedOut);

    // Cancelled only once the request has reached the server (its own path: the timed-out one may still
    // arrive late): the client is waiting for the answer.
    auto arrived = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    server.route("GET", "/held", [arrived, once](const RecordedRequest&) {
        // Setting a promise twice throws, so a repeated request to this path must not reach
        // set_value again.
        std::call_once(*once, [&] { arrived->set_value(); });
        return FakeResponse::silence();
    });
    CancelToken cancel;
    request = get(server.baseURL() + "/held");
    // The task borrows client, request and cancel. They are declared before the future, whose
    // destructor waits for the task, so the borrowed objects outlive it even if an assertion
    // leaves the test early.
    auto held = std::async(std::launch::async, [&] { return client.send(request, cancel); });
    ASSERT_EQ(arrived->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    cancel.cancel();
    // Far shorter than the request's own time-out: only the cancel ends it in time.
    ASSERT_EQ(held.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    answer = held.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpError::Kind::cancelled);
    // A token raised before the call sends nothing at all.
    const auto before = server.requests().size();
    // The token stays raised after its first use, so the same one serves here.
    EXPECT_EQ(client.send(request, cancel).error().kind, HttpError::Kind::cancelled);
    EXPECT_EQ(server.requests().size(), before);
}

TEST(HttpClientIntegration, RefusesAddressesThatAreNotHttps) {
    const HttpClient client;
    // The scheme is refused before any connection is tried; otherwise this would surface as a
    // connection error, not as insecureScheme.
    EXPECT_EQ(client.send(get("http://127.0.0.1:1/")).error().kind, HttpError::Kind::insecureScheme);
    EXPECT_EQ(client.send(get("not a url")).error().kind, HttpError::Kind::invalidURL);
    EXPECT_EQ(client.send(get("https:///nohost")).error().kind, HttpError::Kind::invalidURL);
}

TEST(HttpClientIntegration, UploadReportsWhatThePeerAcknowledged) {
    Bytes body(6 * 1024 * 1024, 0x5a);
    HttpRequest request;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/octet-stream"}};
    std::vector<std::int64_t> reports;
    // Collects the running totals without a lock; they are read only after upload() has returned.
    const auto record = [&](std::int64_t n) { reports.push_back(n); };

    // A server that takes everything: the reports climb to the whole body.
    {
        UploadSink sink({});
        request.url = sink.url();
        auto answer = pinnedTo(sink.certificateDER()).upload(request, body, record);
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(sink.bytesReceived(), static_cast<std::int64_t>(body.size()));
        ASSERT_FALSE(reports.empty());
        // Equal neighbours are allowed: a report may repeat the previous total but never fall
        // below it.
        EXPECT_TRUE(std::ranges::is_sorted(reports));
        EXPECT_EQ(reports.back(), static_cast<std::int64_t>(body.size()));
    }
    // A server that reads no body: what sits in this machine's send queue is not counted, so the
    // reports stay within what the server's receive buffer could take.
    {
        // Totals from the first upload would otherwise count towards the checks below.
        reports.clear();
        UploadSink sink({.bytesPerSecond = 0});
        request.url = sink.url();
        // The sink never drains the body, so this time-out is what ends the upload.
        request.timeout = std::chrono::milliseconds(1500);
        auto answer = pinnedTo(sink.certificateDER()).upload(request, body, record);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, HttpError::Kind::timedOut);
        ASSERT_GT(reports.size(), 5u) << "reports keep coming while nothing moves";
        // Had bytes counted as soon as they were handed to the system, the total could climb with
        // the size of the send queue; the limit is 1 MiB of the 6 MiB body.
        EXPECT_LT(reports.back(), 1024 * 1024);
    }
}

TEST(HttpClientIntegration, FollowsRedirectsOnlyWhenAskedAndOnlyOverHttps) {
    FakePlatformServer server;
    const auto base = server.baseURL();
    // One target is a bare path and the next a full URL, so the client has to resolve the first
    // against the address it just asked.
    server.route("GET", "/a", FakeResponse::redirect("/b"));
    server.route("GET", "/b", FakeResponse::redirect(base + "/c"));
    server.route("GET", "/c", FakeResponse::json(200, "{}"));
    server.route("GET", "/to-http",
                 FakeResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/c"));
    auto seeOther = FakeResponse::make(303, "", "text/plain");
    // It is the same server under another host name, which is enough to make the redirect leave
    // the host the credentials were meant for.
    seeOther.headers.emplace_back("Location", "https://localhost:" + std::to_string(server.port()) + "/c");
    server.route("POST", "/form", seeOther);
    const auto client = pinnedTo(server.certificateDER());

    auto request = get(base + "/a");
    // From /a to /b to /c takes exactly two redirects.
    request.maxRedirects = 2;
    auto answer = client.send(request);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(server.count("GET", "/c"), 1u);

    request.maxRedirects = 1;
    // Once following is asked for, running out of redirects is an error, unlike the default case,
    // where the 302 is returned as the answer.
    EXPECT_EQ(client.send(request).error().kind, HttpError::Kind::tooManyRedirects);

    request = get(base + "/to-http");
    request.maxRedirects = 5;
    // The allowance of five is not used up, so it is the plain http target that stops the chain.
    EXPECT_EQ(client.send(request).error().kind, HttpError::Kind::insecureScheme);

    // A 303 turns the POST into a GET without its body; credentials stay with the host they were for.
    HttpRequest post;
    post.method = "POST";
    post.url = base + "/form";
    post.body = "x=1";
    post.headers = {{"Authorization", "Bearer abcd"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    post.maxRedirects = 5;
    ASSERT_TRUE(client.send(post));
    const auto hops = server.requests("GET", "/c");
    // The first hit on /c belongs to the chain from /a, and the second to this POST. A count of
    // two also shows that neither refused chain got as far as /c.
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[1].header("Host"), "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(hops[1].header("Authorization"), "");
    EXPECT_EQ(hops[1].header("Content-Type"), "");
    EXPECT_EQ(hops[1].body, "");
}
