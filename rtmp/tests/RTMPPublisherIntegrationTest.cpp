// The publisher against a real ingest: nginx with its RTMP module on loopback, RTMPS through nginx's
// stream module, and a few servers that misbehave on purpose.
#include "rtmp/FLV.h"
#include "rtmp/tests/LoopbackListener.h"
#include "rtmp/tests/PublisherHarness.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/Ports.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>

namespace divezuz {
namespace {

using namespace divezuz::testing;
using Event = RTMPPublisher::Event;

constexpr const char* streamKey = "testkey";

RTMPPublisher::Configuration configurationFor(const std::string& serverURL,
                                              const std::string& key = streamKey) {
    auto endpoint = RTMPEndpoint::parse(serverURL, key);
    EXPECT_TRUE(endpoint.has_value()) << serverURL;
    RTMPPublisher::Configuration configuration(*endpoint);
    // A loaded test machine may need long for TLS; the stage timers have tests of their own.
    configuration.connectTimeout = configuration.publishTimeout = 120;
    return configuration;
}

std::vector<std::uint8_t> tail(const std::vector<std::uint8_t>& body, std::size_t from) {
    return {body.begin() + static_cast<std::ptrdiff_t>(std::min(from, body.size())), body.end()};
}

/// Rebuilds ffmpeg's tag bodies with our FLV builders, so the ingest checks what we produce.
std::optional<RTMPMessage> messageFor(const RTMPPublisher& p, const FlvTag& tag, std::uint32_t& csid) {
    if (tag.type == 9 && tag.body.size() >= 5) {
        csid = RTMPChunkStream::video;
        bool key = (tag.body[0] >> 4) == 1;
        if (tag.body[1] == FLV::avcSequenceHeaderType)
            return p.videoMessage(FLV::avcSequenceHeader(tail(tag.body, 5)), tag.timestamp);
        if (tag.body[1] != FLV::avcNALUType) return std::nullopt;
        auto cts = static_cast<std::int32_t>((tag.body[2] << 16 | tag.body[3] << 8 | tag.body[4]) << 8) >> 8;
        return p.videoMessage(FLV::avcFrame(tail(tag.body, 5), key, cts), tag.timestamp);
    }
    if (tag.type == 8 && tag.body.size() >= 2) {
        csid = RTMPChunkStream::audio;
        auto data = tail(tag.body, 2);
        return p.audioMessage(tag.body[1] == FLV::aacSequenceHeaderType ? FLV::aacSequenceHeader(data)
                                                                        : FLV::aacFrame(data),
                              tag.timestamp);
    }
    return std::nullopt;
}

/// Sends the metadata and every tag of the clip as fast as the socket takes them; waits for every write.
void publishClip(PublisherHarness& h, const std::vector<FlvTag>& tags) {
    std::mutex mutex;
    std::condition_variable done;
    int outstanding = 0;
    auto completion = [&](std::int64_t, std::error_code) {
        std::lock_guard lock(mutex);
        --outstanding;
        done.notify_all();
    };
    h.onQueue([&](RTMPPublisher& p) {
        auto metadata = FLV::setDataFrame({640, 360, 30, 2500, "avc1", 160, 48000, 2, "Divezuz"});
        std::lock_guard lock(mutex);
        ++outstanding;
        p.send(p.metadataMessage(metadata), RTMPChunkStream::streamCommand, completion);
        for (const auto& tag : tags) {
            std::uint32_t csid = 0;
            auto message = messageFor(p, tag, csid);
            if (!message) continue;
            ++outstanding;
            p.send(*message, csid, completion);
        }
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(180), [&] { return outstanding == 0; }));
}

class RTMPPublisherIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto tool : {"nginx", "ffmpeg", "ffprobe", "openssl"})
            if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    }

    void publishAndCheckRecording(bool secure) {
        NginxRtmp nginx;
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        auto clip = makeTestClip(media.path(), 2.0);
        ASSERT_FALSE(clip.empty());
        auto tags = readFlvTags(clip);
        ASSERT_FALSE(tags.empty());

        auto configuration = configurationFor(nginx.serverURL(secure));
        if (secure) configuration.trustedLoopbackCertificateDER = nginx.certificateDER();
        PublisherHarness h(configuration);
        h.onQueue([](RTMPPublisher& p) { p.start(); });
        auto published = h.waitFor<Event::Published>();
        ASSERT_TRUE(published) << (h.waitForFailure(std::chrono::milliseconds(1))
                                       ? h.waitForFailure()->description()
                                       : "no answer")
                               << "\n"
                               << nginx.log();
        EXPECT_EQ(published->streamID, 1u);

        publishClip(h, tags);
        h.onQueue([](RTMPPublisher& p) { p.stop(); });
        ASSERT_TRUE(h.waitFor<Event::Closed>());
        EXPECT_FALSE(h.waitForFailure(std::chrono::milliseconds(1)));
        nginx.stop(); // a graceful stop finishes the recording on disk

        auto recordings = nginx.recordings(streamKey);
        ASSERT_EQ(recordings.size(), 1u) << nginx.log();
        auto source = probeMedia(clip);
        auto recorded = probeMedia(recordings.front());
        ASSERT_TRUE(source.ok && recorded.ok);
        ASSERT_TRUE(recorded.stream("video") && recorded.stream("audio"));
        EXPECT_EQ(recorded.stream("video")->codec, "h264");
        EXPECT_EQ(recorded.stream("audio")->codec, "aac");
        EXPECT_EQ(recorded.stream("video")->packets, source.stream("video")->packets);
        EXPECT_EQ(recorded.stream("audio")->packets, source.stream("audio")->packets);
        EXPECT_NEAR(recorded.duration, source.duration, 1.0 / 30);
    }

    TempDir media{"divezuz-clip"};
};

TEST_F(RTMPPublisherIntegration, PublishesH264AndAACThatNginxRecords) {
    publishAndCheckRecording(false);
}

TEST_F(RTMPPublisherIntegration, PublishesOverRTMPSTrustingTheLoopbackPin) {
    publishAndCheckRecording(true);
}

TEST_F(RTMPPublisherIntegration, RefusesCertificatesOtherThanThePin) {
    NginxRtmp nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    auto other = makeSelfSignedCertificate(media.path());
    ASSERT_TRUE(other);
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> pin;
    };
    for (const auto& c :
         {Case{"another certificate", other}, Case{"no pin: not in the system store", std::nullopt},
          Case{"an unreadable pin", std::vector<std::uint8_t>{1, 2, 3}}}) {
        auto configuration = configurationFor(nginx.serverURL(true));
        configuration.trustedLoopbackCertificateDER = c.pin;
        PublisherHarness h(configuration);
        h.onQueue([](RTMPPublisher& p) { p.start(); });
        auto error = h.waitForFailure();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind, RTMPError::Kind::tls) << c.name << ": " << error->description();
    }
}

TEST_F(RTMPPublisherIntegration, RefusedConnection) {
    PublisherHarness h(configurationFor("rtmp://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/live"));
    h.onQueue([](RTMPPublisher& p) { p.start(); });
    auto error = h.waitForFailure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Connection failed: ECONNREFUSED");
}

TEST_F(RTMPPublisherIntegration, UnknownApplication) {
    NginxRtmp nginx(NginxRtmp::Options{.tls = false});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    PublisherHarness h(configurationFor("rtmp://127.0.0.1:" + std::to_string(nginx.rtmpPort()) + "/nope"));
    h.onQueue([](RTMPPublisher& p) { p.start(); });
    auto error = h.waitForFailure();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, RTMPError::closedByServer()) << error->description();
    EXPECT_FALSE(h.waitFor<Event::Published>(std::chrono::milliseconds(1)));
}

TEST_F(RTMPPublisherIntegration, SilentServerTimesOut) {
    // The kernel completes the TCP handshake for a listening socket nobody accepts from.
    LoopbackListener silent;
    auto configuration = configurationFor("rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live");
    configuration.publishTimeout = 0.2;
    PublisherHarness h(configuration);
    h.onQueue([](RTMPPublisher& p) { p.start(); });
    auto error = h.waitForFailure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "Timed out during handshake/publish");
}

TEST_F(RTMPPublisherIntegration, ServerClosingMidStream) {
    NginxRtmp nginx(NginxRtmp::Options{.tls = false});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    auto clip = makeTestClip(media.path(), 1.0);
    auto tags = readFlvTags(clip);
    ASSERT_FALSE(tags.empty());
    PublisherHarness h(configurationFor(nginx.serverURL(false)));
    h.onQueue([](RTMPPublisher& p) { p.start(); });
    ASSERT_TRUE(h.waitFor<Event::Published>());
    publishClip(
        h, std::vector<FlvTag>(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(tags.size() / 2)));
    nginx.kill();
    auto error = h.waitForFailure();
    ASSERT_TRUE(error);
    // The kernel reports a killed peer as an end of stream or, with data in flight, as a reset.
    EXPECT_TRUE(*error == RTMPError::closedByServer() || *error == RTMPError::connection("ECONNRESET") ||
                *error == RTMPError::connection("EPIPE"))
        << error->description();
    std::int64_t written = -1;
    h.onQueue([&](RTMPPublisher& p) {
        written = p.send(p.videoMessage({1, 2, 3}, 0), RTMPChunkStream::video);
    });
    EXPECT_EQ(written, 0) << "nothing is sent after a failure";
}

} // namespace
} // namespace divezuz
