#include "ModelTestSupport.h"

#include "platform/dispatch/SerialQueue.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Ports.h"

#include <gtest/gtest.h>

#include <future>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

IngestProbeResult probeNow(const std::string& host, std::uint16_t port, bool tls, double timeout,
                           std::optional<std::vector<std::uint8_t>> pin = std::nullopt) {
    SerialQueue queue("ingest.probe");
    std::promise<IngestProbeResult> promise;
    probeIngest(queue, host, port, tls, timeout, std::move(pin),
                [&](IngestProbeResult r) { promise.set_value(std::move(r)); });
    return promise.get_future().get();
}

/// Listens but never accepts or answers: the TCP handshake completes, TLS never does.
struct SilentListener {
    int fd = -1;
    std::uint16_t port = 0;
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(fd); }
};

} // namespace

TEST(IngestProbeIntegration, ConnectTimesErrorsAndTimeouts) {
    NginxRtmp nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    auto plain = probeNow("127.0.0.1", nginx.rtmpPort(), false, 6);
    ASSERT_TRUE(plain.ms) << plain.error.value_or("");
    EXPECT_LT(*plain.ms, 1000);
    EXPECT_FALSE(plain.error);

    auto secure = probeNow("127.0.0.1", nginx.rtmpsPort(), true, 6, nginx.certificateDER());
    ASSERT_TRUE(secure.ms) << secure.error.value_or("");
    auto untrusted = probeNow("127.0.0.1", nginx.rtmpsPort(), true, 6);
    EXPECT_FALSE(untrusted.ms) << "verification stays on without the pin";
    EXPECT_TRUE(untrusted.error);

    nginx.stop();
    auto closed = probeNow("127.0.0.1", nginx.rtmpPort(), false, 6);
    EXPECT_FALSE(closed.ms);
    ASSERT_TRUE(closed.error);
    EXPECT_NE(*closed.error, "timed out");

    SilentListener silent;
    auto start = std::chrono::steady_clock::now();
    auto hung = probeNow("127.0.0.1", silent.port, true, 1.0);
    EXPECT_EQ(hung.error, "timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(probeNow("127.0.0.1", 0, false, 1).error, "bad port");
}

TEST(AppModelProbesIntegration, ResultsByDestination) {
    NginxRtmp nginx(NginxRtmp::Options{.tls = false});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ModelFixture f;
    AppModel& m = f.start();
    auto up = m.addDestination(Platform::custom);
    up.serverURL = nginx.serverURL(false);
    m.updateDestination(up);
    auto odd = m.addDestination(Platform::custom);
    odd.serverURL = "srt://127.0.0.1:9000";
    m.updateDestination(odd);
    m.probeIngests();
    for (int i = 0; i < 100 && m.probes().empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        f.queue.runUntilIdle();
    }
    ASSERT_EQ(m.probes().size(), 1u) << "an unparsable address gets no probe";
    EXPECT_TRUE(m.probes().at(up.id).ms);
}

TEST(AppModelSpeedTest, OneAtATimeAndFailuresKeepTheLastResult) {
    struct ScriptedTester final : UploadSpeedTester {
        std::vector<Done>* pending;
        explicit ScriptedTester(std::vector<Done>* p) : pending(p) {}
        void run(double seconds, int streams, Done done) override {
            EXPECT_EQ(seconds, 8);
            EXPECT_EQ(streams, 4);
            pending->push_back(std::move(done));
        }
    };
    std::vector<UploadSpeedTester::Done> pending;
    ModelFixture f;
    auto options = f.options();
    options.uploadTester = [&] { return std::make_shared<ScriptedTester>(&pending); };
    f.model = AppModel::make(f.queue, options);
    AppModel& m = *f.model;

    m.runSpeedTest();
    m.runSpeedTest();
    ASSERT_EQ(pending.size(), 1u) << "one test at a time";
    EXPECT_TRUE(m.speedTestRunning());
    UploadSpeedResult good{42, 50, 26, f.queue.wallNow()};
    pending[0](good);
    f.queue.runUntilIdle();
    EXPECT_FALSE(m.speedTestRunning());
    EXPECT_EQ(m.settings().lastSpeedTest, good);
    EXPECT_EQ(f.rating->interactions, 1);

    m.runSpeedTest();
    pending[1](std::unexpected(std::string("Nothing could be uploaded.")));
    f.queue.runUntilIdle();
    EXPECT_EQ(m.speedTestError(), "Nothing could be uploaded.");
    EXPECT_EQ(m.settings().lastSpeedTest, good) << "the last good result stays";
    EXPECT_EQ(f.rating->interactions, 1);

    ModelFixture g;
    AppModel& without = g.start();
    without.runSpeedTest();
    EXPECT_FALSE(without.speedTestRunning());
    EXPECT_TRUE(without.speedTestError());
}
