// A whole session against a real nginx-rtmp on loopback: the test-signal collection composed, encoded
// once and streamed to two applications; the server going away and coming back; a peer that stops
// reading, and the reset of its connection when the output gives up on it.
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "VavirAzozuzOda/tests/TestSignalProgram.h"
#include "platform/hostclock/HostClock.h"

#include "tests/support/NginxRtmp.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::NginxRtmp;
using K = OutputState::Kind;

/// A forwarding TCP server on loopback that can stop reading from its client at any moment.
class FreezingProxy {
public:
    explicit FreezingProxy(std::uint16_t upstream) : upstream_(upstream) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~FreezingProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (int fd : sockets_)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& t : pumps_)
            t.join();
        for (int fd : sockets_)
            ::close(fd);
    }
    std::uint16_t port() const { return port_; }
    /// From now on nothing more is read from any client.
    void freeze() { frozen_ = true; }
    /// Bytes read from clients so far: what the server side of their connections took.
    std::uint64_t clientBytes() const { return clientBytes_; }
    /// Clients accepted so far.
    int connections() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(sockets_.size() / 2);
    }
    /// True once the `index`th client's connection is gone on our side: reset, or ended and closed. An
    /// orderly close from a client we stopped reading never gets here, its end of stream waits behind the
    /// unread bytes.
    bool clientGone(int index) {
        std::lock_guard lock(mutex_);
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(sockets_.at(2 * static_cast<std::size_t>(index)), IPPROTO_TCP, TCP_INFO, &info,
                         &length) != 0)
            return false;
        return info.tcpi_state == TCP_CLOSE;
    }

private:
    void acceptLoop() {
        while (!stopping_) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(upstream_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard lock(mutex_);
            sockets_.push_back(client);
            sockets_.push_back(server);
            pumps_.emplace_back([this, client, server] { pump(client, server, true); });
            pumps_.emplace_back([this, client, server] { pump(server, client, false); });
        }
    }
    void pump(int from, int to, bool fromClient) {
        char buffer[4096];
        while (!stopping_) {
            if (fromClient && frozen_) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            auto n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (fromClient) clientBytes_ += static_cast<std::uint64_t>(n);
            if (::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        ::shutdown(to, SHUT_WR);
    }

    std::uint16_t upstream_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<std::uint64_t> clientBytes_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
};

class StreamSessionIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static testing::TempDir cache("divezuz-shader-cache");
        setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    }
    void SetUp() override {
        if (!testing::haveProgram("nginx") || !testing::haveProgram("ffprobe"))
            GTEST_SKIP() << "no nginx/ffprobe";
        NginxRtmp::Options options;
        options.tls = false;
        options.application = "one";
        nginx = std::make_unique<NginxRtmp>(options, std::vector<std::string>{"two"});
        ASSERT_TRUE(nginx->ok()) << nginx->error();

        testing::loadTestSignal(compositor);
        const auto origin = HostClock::now();
        compositor.start(origin);
        mixer.start(origin);

        settings.landscape = CanvasOutputSettings{640, 360, 30, 1200, RateControl::cbr, 0.65, 1.0, false};
    }
    void TearDown() override {
        compositor.stop();
        mixer.stop();
    }

    SessionDestination destination(const std::string& app, const std::string& key, std::uint16_t port = 0) {
        auto endpoint = RTMPEndpoint(false, "127.0.0.1", port ? port : nginx->rtmpPort(), app, key);
        return SessionDestination(app, "Server " + app, Platform::custom, endpoint, CanvasID::landscape,
                                  VideoCodec::h264);
    }

    /// Waits until every output satisfies `ok`; false after `limit`.
    static bool waitUntil(const std::function<bool()>& ok, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ok()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return ok();
    }
    static bool allIn(const std::shared_ptr<StreamSession>& s, K kind) {
        auto stats = s->outputStats();
        return !stats.empty() && std::all_of(stats.begin(), stats.end(),
                                             [&](const OutputStats& o) { return o.state.kind() == kind; });
    }
    /// Waits until the first output's send queue trims: the network holds all it takes for a peer that
    /// stopped reading, which takes the sender's kernel many seconds to fill. Equal in-flight figures are
    /// no sign of it: the figures refresh only on the output's tick, and a busy link often shows the same
    /// few bytes in flight at two ticks in a row.
    /// Waits for frames dropped after the `before` already dropped: a connection that took over the send
    /// queue's span to come up (nginx slow under load) has trimmed the queue before any link got stuck.
    static bool waitUntilTheSendQueueTrims(const std::shared_ptr<StreamSession>& session, int before) {
        return waitUntil([&] { return session->outputStats()[0].droppedFrames > before; }, 60s);
    }
    static void stopAndWait(const std::shared_ptr<StreamSession>& session) {
        std::promise<void> done;
        std::atomic<int> calls{0};
        session->stop([&](std::vector<std::filesystem::path> files) {
            EXPECT_TRUE(files.empty());
            if (++calls == 1) done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
        // A second completion could only come from work that still holds the session: once the test's is
        // the last reference, nothing is left to run it.
        EXPECT_TRUE(waitUntil([&] { return session.use_count() <= 1; }));
        EXPECT_EQ(calls.load(), 1) << "the completion runs once";
    }

    std::unique_ptr<NginxRtmp> nginx;
    Compositor compositor;
    AudioMixer mixer;
    PacketFanout fanout;
    EncodingSettings settings;
};

TEST_F(StreamSessionIntegration, OneSharedEncodeStreamsToTwoApplications) {
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape);
    ASSERT_TRUE(session->startStreaming({destination("one", "first"), destination("two", "second")}));
    EXPECT_EQ(session->encoderStats().size(), 1u) << "both destinations share one video encode";
    EXPECT_EQ(session->audioEncodes().size(), 1u);
    EXPECT_EQ(compositor.canvas(CanvasID::landscape), (CanvasConfig{640, 360, 30}));
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::live); })) << nginx->log();
    // The warm-up group is skipped; let a few groups go out after it.
    ASSERT_TRUE(waitUntil([&] {
        auto s = session->outputStats();
        return std::all_of(s.begin(), s.end(), [](const OutputStats& o) { return o.framesSent >= 120; });
    }));
    const auto encoders = session->encoderStats();
    ASSERT_EQ(encoders.size(), 1u);
    EXPECT_EQ(encoders[0].users, std::vector<std::string>{"stream"});
    EXPECT_GT(encoders[0].framesOut, 120);
    EXPECT_GT(session->uploadBudgetMbps(), 0);

    // A player sees the stream's metadata as the server relays it.
    auto live = testing::run({"ffprobe", "-v", "error", "-show_entries", "format_tags:stream=width,height",
                              "-of", "default=noprint_wrappers=1",
                              "rtmp://127.0.0.1:" + std::to_string(nginx->rtmpPort()) + "/two/second"},
                             15s);
    // nginx rebuilds the metadata it relays from the fields we sent.
    for (auto field : {"displayWidth=640", "displayHeight=360", "fps=30"})
        EXPECT_NE(live.output.find(field), std::string::npos) << live.output;

    auto outputs = session->outputs();
    stopAndWait(session);
    EXPECT_FALSE(session->isActive());
    EXPECT_EQ(fanout.count(), 0u);
    EXPECT_FALSE(compositor.isProgram(CanvasID::landscape));
    nginx->stop(); // recordings complete on disk

    for (const auto& [key, app] : {std::pair{"first", "one"}, std::pair{"second", "two"}}) {
        const auto final = outputs.at(app)->stats();
        EXPECT_EQ(final.state, OutputState::stopped());
        auto files = nginx->recordings(key);
        ASSERT_EQ(files.size(), 1u) << key;
        auto probe = testing::probeMedia(files[0]);
        ASSERT_TRUE(probe.ok) << key;
        ASSERT_TRUE(probe.stream("video") && probe.stream("audio"));
        EXPECT_EQ(probe.stream("video")->codec, "h264");
        EXPECT_EQ(probe.stream("audio")->codec, "aac");
        EXPECT_EQ(probe.stream("video")->packets, final.framesSent) << "every frame sent was recorded";
        // Audio and video reach the server up to the stop: the video encoder holds no frames back.

        auto tags = testing::readFlvTags(files[0]);
        ASSERT_GE(tags.size(), 4u);
        int videoHeaders = 0, audioHeaders = 0;
        std::optional<std::uint32_t> firstFrame;
        for (const auto& t : tags) {
            if (t.type == 9 && t.body.size() > 1 && t.body[1] == 0) ++videoHeaders;
            if (t.type == 8 && t.body.size() > 1 && t.body[1] == 0) ++audioHeaders;
            if (t.type == 9 && t.body.size() > 1 && t.body[1] == 1 && !firstFrame) {
                firstFrame = t.timestamp;
                EXPECT_EQ(t.body[0] >> 4, 1) << "the first frame is a key frame";
            }
        }
        EXPECT_EQ(videoHeaders, 1);
        // A player reads the duration from the file's last tag. That may be an audio tag a few frames
        // behind the last video frame, which left the encoder at once while audio's encoder still
        // held its latest samples.
        std::uint32_t lastVideo = 0;
        for (const auto& t : tags)
            if (t.type == 9) lastVideo = std::max(lastVideo, t.timestamp);
        const double frame = 1.0 / 30;
        EXPECT_NEAR(probe.duration, tags.back().timestamp / 1000.0, frame);
        // The video timeline covers every frame sent (the container keeps whole milliseconds).
        EXPECT_GT(lastVideo / 1000.0, final.framesSent / 30.0 - 1.0 / 30 - 0.001);
        EXPECT_GE(audioHeaders, 1) << "the server repeats the AAC header it cached";
        EXPECT_EQ(firstFrame, 0u) << "timestamps start at zero";
    }
}

TEST_F(StreamSessionIntegration, AStoppedStreamStillSendsWhatTheEncoderHeld) {
    // With B-frames the encoder holds the frames of its reorder delay at any moment, at ten frames a
    // second a quarter of a second of picture: the output keeps listening until the encoder has handed
    // them over, and the ingest gets them all.
    settings.landscape = CanvasOutputSettings{640, 360, 10, 800, RateControl::cbr, 0.65, 1.0, true};
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape);
    ASSERT_TRUE(session->startStreaming({destination("one", "tail")}));
    ASSERT_TRUE(waitUntil([&] {
        auto s = session->outputStats();
        return !s.empty() && s[0].framesSent >= 30;
    })) << nginx->log();
    // Every frame handed to the encoder before the stop belongs to the stream.
    const int framesBeforeStop = session->encoderStats()[0].framesIn;
    // The stream's zero is the decode time of its first key frame: it places the stop on the stream's
    // timeline, in milliseconds.
    const auto epoch = session->outputStats()[0].epochSeconds;
    ASSERT_TRUE(epoch);
    const double stopFrom = (HostClock::seconds(HostClock::now()) - *epoch) * 1000;
    const auto atStop = session->stopStreaming();
    const double stopTo = (HostClock::seconds(HostClock::now()) - *epoch) * 1000;
    stopAndWait(session);
    nginx->stop(); // the recording is complete on disk

    auto files = nginx->recordings("tail");
    ASSERT_EQ(files.size(), 1u);
    std::optional<std::uint32_t> lastVideo, lastAudio, firstAudio;
    int videoFrames = 0;
    for (const auto& t : testing::readFlvTags(files[0])) {
        if (t.body.size() < 2 || t.body[1] != 1) continue; // media, not the headers
        if (t.type == 9) ++videoFrames;
        // A video tag's time is its decode time; the picture shows its composition offset later.
        if (t.type == 9 && t.body.size() >= 5) {
            auto offset = static_cast<std::int32_t>((std::uint32_t(t.body[2]) << 16) |
                                                    (std::uint32_t(t.body[3]) << 8) | t.body[4]);
            if (offset & 0x800000) offset -= 0x1000000;
            lastVideo = std::max<std::uint32_t>(lastVideo.value_or(0), t.timestamp + offset);
        }
        if (t.type == 8) lastAudio = std::max(lastAudio.value_or(0), t.timestamp);
        if (t.type == 8) firstAudio = std::min(firstAudio.value_or(t.timestamp), t.timestamp);
    }
    ASSERT_TRUE(lastVideo && lastAudio);
    // The output skips the first group, a second of ten frames, as the encoder's warm-up, and a connection
    // slower to come up than the send queue's span (nginx under load) trims the queue back to a key frame;
    // every other frame from before the stop reaches the ingest, also those the encoder still held at the stop.
    ASSERT_EQ(atStop.size(), 1u);
    EXPECT_GE(videoFrames + 10 + atStop[0].droppedFrames, framesBeforeStop);
    // The last picture and the last sound are those presented just before the stop; the ends alone
    // would agree even with both tails lost. Tag times are whole milliseconds.
    for (const auto& [kind, last] : {std::pair{"video", *lastVideo}, std::pair{"audio", *lastAudio}}) {
        EXPECT_GT(double(last), stopFrom - 100 - 1) << kind << ": what came just before the stop is sent";
        EXPECT_LT(double(last), stopTo + 1) << kind << ": nothing from after the stop is";
    }
    // The sound of the first key frame's moment left its encoder a second before that frame did.
    EXPECT_LE(*firstAudio, 100u + 22) << "the sound starts with the picture";
}

TEST_F(StreamSessionIntegration, OutputsReconnectWithBackoffWhenTheServerComesBack) {
    SessionOptions options;
    options.backoff = BackoffPolicy{{0.2, 0.4, 0.8}, 0, 60};
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape, options);
    ASSERT_TRUE(session->startStreaming({destination("one", "first"), destination("two", "second")}));
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::live); })) << nginx->log();
    ASSERT_TRUE(waitUntil([&] { return session->encoderStats()[0].framesOut > 30; }));
    const auto before = session->encoderStats();

    nginx->kill();
    std::set<std::string> seen;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& o : session->outputStats())
            seen.insert(o.state.label());
        return allIn(session, K::reconnecting) && seen.contains("Retry 2");
    })) << "failed attempts move along the schedule while the server is away";
    for (const auto& o : session->outputStats())
        EXPECT_TRUE(o.lastError.has_value());

    ASSERT_TRUE(nginx->restart()) << nginx->error();
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::live); })) << nginx->log();
    for (const auto& o : session->outputStats()) {
        EXPECT_GE(o.reconnects, 2) << o.name;
        EXPECT_EQ(o.sessions, 2) << o.name;
        EXPECT_FALSE(o.lastError) << "publishing again clears the last error";
    }
    const auto after = session->encoderStats();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, before[0].id) << "the encoder kept running";
    EXPECT_TRUE(waitUntil([&] { return session->encoderStats()[0].framesOut > before[0].framesOut + 15; }));
    stopAndWait(session);
}

TEST_F(StreamSessionIntegration, APeerThatStopsReadingStallsTrimsAndIsAbandoned) {
    FreezingProxy proxy(nginx->rtmpPort());
    std::atomic<std::uint64_t> offset{0};
    RTMPOutputEnvironment environment;
    environment.now = [&] { return HostClock::now() + offset.load(); };
    SessionOptions options;
    options.backoff = BackoffPolicy{{30}, 0, 60}; // no reconnection within the test
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape, options);
    session->setOutputEnvironment(environment);
    ASSERT_TRUE(session->startStreaming({destination("one", "stuck", proxy.port())}));
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::live); })) << nginx->log();
    ASSERT_TRUE(waitUntil([&] { return session->outputStats()[0].framesSent > 60; }));

    const int droppedBeforeFreeze = session->outputStats()[0].droppedFrames;
    proxy.freeze();
    ASSERT_TRUE(waitUntilTheSendQueueTrims(session, droppedBeforeFreeze))
        << "the send queue trims while the link is stuck";

    offset += HostClock::ticks(3.5);
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::stalled); }));
    offset += HostClock::ticks(7.0);
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::reconnecting); }));
    const auto o = session->outputStats()[0];
    EXPECT_EQ(o.reconnects, 1);
    ASSERT_TRUE(o.lastError);
    EXPECT_TRUE(o.lastError->starts_with("No data accepted for 1")) << *o.lastError;
    EXPECT_GT(o.droppedPercent, 0);
    stopAndWait(session);
}

// A peer that stops reading is credited with what it took, not with what the network still accepted for
// it: the bytes and bitrates the rows, the statistics and the summary show stay with what the proxy read.
TEST_F(StreamSessionIntegration, APeerThatStopsReadingIsCreditedOnlyWithWhatItTook) {
    FreezingProxy proxy(nginx->rtmpPort());
    SessionOptions options;
    options.backoff = BackoffPolicy{{30}, 0, 60}; // no reconnection within the test
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape, options);
    ASSERT_TRUE(session->startStreaming({destination("one", "credited", proxy.port())}));
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::live); })) << nginx->log();
    // What the proxy had read by each moment, for the bitrate windows.
    struct Sample {
        std::chrono::steady_clock::time_point at;
        std::uint64_t read;
    };
    std::vector<Sample> history;
    auto sampled = [&](auto done) {
        return [&, done] {
            history.push_back({std::chrono::steady_clock::now(), proxy.clientBytes()});
            return done(session->outputStats()[0]);
        };
    };
    ASSERT_TRUE(waitUntil(sampled([](const OutputStats& o) { return o.framesSent > 60; })));

    const int droppedBeforeFreeze = session->outputStats()[0].droppedFrames;
    proxy.freeze();
    // The send queue trims once the network holds all it takes for the stuck peer.
    ASSERT_TRUE(waitUntil(
        sampled([&](const OutputStats& o) { return o.droppedFrames > droppedBeforeFreeze; }), 60s));
    const auto o = session->outputStats()[0];
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t read = proxy.clientBytes();
    // The proxy's socket acknowledges what it holds unread: a small receive buffer and one block read.
    constexpr std::int64_t slack = 64 * 1024;
    const auto tenSecondsAgo =
        std::find_if(history.rbegin(), history.rend(), [&](const Sample& s) { return s.at <= now - 10s; });
    const std::uint64_t readBefore = tenSecondsAgo == history.rend() ? 0 : tenSecondsAgo->read;
    EXPECT_LE(o.bytesSent, static_cast<std::int64_t>(read) + slack) << "the proxy read " << read;
    EXPECT_GE(o.bytesSent + slack, static_cast<std::int64_t>(read));
    EXPECT_LE(o.bitrate10sKbps * 10 * 1000 / 8, static_cast<double>(read - readBefore + slack))
        << "the proxy read " << read - readBefore << " bytes in the last 10 s";
    stopAndWait(session);
}

TEST_F(StreamSessionIntegration, AStalledConnectionIsResetWhenTheOutputReconnects) {
    FreezingProxy proxy(nginx->rtmpPort());
    std::atomic<std::uint64_t> offset{0};
    RTMPOutputEnvironment environment;
    environment.now = [&] { return HostClock::now() + offset.load(); };
    SessionOptions options;
    options.backoff = BackoffPolicy{{0.1}, 0, 60};
    auto session =
        StreamSession::make(SessionEngine{compositor, mixer, fanout}, settings, CanvasID::landscape, options);
    session->setOutputEnvironment(environment);
    ASSERT_TRUE(session->startStreaming({destination("one", "halfopen", proxy.port())}));
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::live); })) << nginx->log();
    ASSERT_TRUE(waitUntil([&] { return session->outputStats()[0].framesSent > 30; }));

    proxy.freeze();
    // The output finds the link stuck on its own clock: nothing completed for the stall limit.
    ASSERT_TRUE(waitUntil([&] { return allIn(session, K::stalled); }, 60s));
    EXPECT_FALSE(proxy.clientGone(0));

    // Each stall moves the output's clock past the reconnect limit: the output drops the connection and
    // reconnects. A send that still completes after the move starts the output's count again, so a
    // later stall moves the clock once more.
    bool wasStalled = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const bool stalled = allIn(session, K::stalled);
            if (stalled && !wasStalled) offset += HostClock::ticks(10.5);
            wasStalled = stalled;
            return proxy.connections() >= 2;
        },
        60s))
        << "the output reconnected";
    EXPECT_TRUE(waitUntil([&] { return proxy.clientGone(0); }, 1s))
        << "the abandoned connection is reset, not left half-open behind its unsent bytes";
    stopAndWait(session);
}

} // namespace
} // namespace divezuz
