// The RTMP output's lifecycle, packet path and watch against a scripted connection and a test clock.
#include "VavirAzozuzOda/tests/RTMPOutputTestSupport.h"

#include "rtmp/AMF0.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

using testing::audioPacket;
using testing::ScriptedOutput;
using testing::videoPacket;
using K = OutputState::Kind;

TEST(RTMPOutputTest, SendsMetadataAndSequenceHeadersBeforeTheFirstKeyFrameAtZero) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.sync();
    EXPECT_EQ(s.output->stats().state, OutputState::connecting());
    s.goLive();
    EXPECT_EQ(s.output->stats().state, OutputState::live());
    EXPECT_EQ(s.output->stats().sessions, 1);

    s.output->enqueue(audioPacket(9.990));            // before any key frame: never sent
    s.output->enqueue(videoPacket(10.0, true));       // the epoch
    s.output->enqueue(audioPacket(10.0004 - 0.0008)); // 0.4 ms before the epoch: timestamp 0
    s.output->enqueue(audioPacket(10.0 - 0.0006));    // 0.6 ms before: dropped
    s.output->enqueue(videoPacket(10.0404, false));   // 40.4 ms: 40
    s.output->enqueue(videoPacket(10.0406, false));   // 40.6 ms: 41
    s.output->enqueue(videoPacket(10.0, true, "E2")); // another encode's track
    s.output->enqueue(audioPacket(10.05, "A2-9"));
    s.sync();

    auto media = s.media(s.transport());
    ASSERT_EQ(media.size(), 7u);
    EXPECT_EQ(media[0].typeID, 18);
    auto meta = AMF0::decodeAll(media[0].payload);
    ASSERT_TRUE(meta && meta->size() == 3);
    EXPECT_EQ((*meta)[0], AMF0Value::string("@setDataFrame"));
    EXPECT_EQ(media[1].typeID, 9);
    EXPECT_EQ(media[1].payload[1], 0) << "AVC sequence header";
    EXPECT_EQ(media[2].typeID, 8);
    EXPECT_EQ(media[2].payload[1], 0) << "AAC sequence header";
    std::vector<std::pair<int, std::uint32_t>> stamps;
    for (std::size_t i = 0; i < media.size(); ++i)
        stamps.emplace_back(media[i].typeID, media[i].timestamp);
    EXPECT_EQ(stamps, (std::vector<std::pair<int, std::uint32_t>>{
                          {18, 0}, {9, 0}, {8, 0}, {9, 0}, {8, 0}, {9, 40}, {9, 41}}));
    EXPECT_EQ(s.refreshed().epochSeconds, std::optional(10.0));
}

TEST(RTMPOutputTest, SoundThatArrivedBeforeTheFirstKeyFrameFollowsIt) {
    // The video encode hands its frames over later than the sound of the same instant; the stream's
    // sound starts with its picture, not that latency later.
    for (const bool beforeLive : {false, true}) {
        SCOPED_TRACE(beforeLive ? "queued before the connection was live" : "sent on a live connection");
        auto config = ScriptedOutput::config();
        config.skipWarmUpGOP = !beforeLive; // going live starts at the newest key frame anyway
        ScriptedOutput s(config);
        s.output->start();
        s.sync();
        if (!beforeLive) s.goLive();
        s.output->enqueue(videoPacket(9.0, true)); // the warm-up group, not sent
        s.output->enqueue(audioPacket(9.5));
        s.output->enqueue(videoPacket(9.5, false));
        s.output->enqueue(audioPacket(9.979));
        s.output->enqueue(audioPacket(10.0));
        s.output->enqueue(audioPacket(10.021));
        s.output->enqueue(videoPacket(10.0, true)); // the epoch
        s.output->enqueue(audioPacket(10.042));
        s.output->enqueue(videoPacket(10.033, false));
        s.sync();
        if (beforeLive) s.goLive();
        s.sync();
        std::vector<std::pair<int, std::uint32_t>> stamps;
        for (const auto& m : s.media(s.transport()))
            stamps.emplace_back(m.typeID, m.timestamp);
        EXPECT_EQ(stamps, (std::vector<std::pair<int, std::uint32_t>>{
                              {18, 0}, {9, 0}, {8, 0}, {9, 0}, {8, 0}, {8, 21}, {8, 42}, {9, 33}}));
    }
}

TEST(RTMPOutputTest, SkipsTheWarmUpGroupOnlyOnTheFirstConnection) {
    auto config = ScriptedOutput::config();
    config.skipWarmUpGOP = true;
    config.backoff = {{0.001}, 0, 60};
    ScriptedOutput s(config);
    s.output->start();
    s.sync();
    s.goLive();
    s.output->enqueue(videoPacket(1.0, true));
    s.output->enqueue(videoPacket(1.033, false));
    s.output->enqueue(videoPacket(2.0, true));
    s.sync();
    auto media = s.media(s.transport());
    ASSERT_EQ(media.size(), 4u);
    s.completeAll(s.transport());
    const auto first = s.refreshed();
    EXPECT_EQ(first.epochSeconds, std::optional(2.0));
    // Counted under a name of their own, the frames add up to those given.
    EXPECT_EQ(first.skippedBeforeKeyFrame, 2);
    EXPECT_EQ(first.framesSent, 1);
    EXPECT_EQ(first.droppedFrames, 0);
    EXPECT_EQ(first.framesHanded, 3);

    s.sync([&] { s.transport().handlers.failed(RTMPError::connection("reset")); });
    ASSERT_TRUE(s.waitForConnections(2)) << "the short reconnection runs";
    s.goLive();
    s.output->enqueue(videoPacket(3.0, true));
    s.sync();
    EXPECT_EQ(s.media(s.transport()).size(), 4u) << "after a reconnection the first key frame is sent";
    EXPECT_EQ(s.refreshed().skippedBeforeKeyFrame, 2);
}

TEST(RTMPOutputTest, AStopRightAfterAStartLeavesTheOutputRefusingPackets) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.output->stop();
    s.sync();
    EXPECT_FALSE(s.output->isAccepting());
    EXPECT_EQ(s.output->stats().state, OutputState::stopped());
    s.output->enqueue(videoPacket(1.0, true));
    s.sync([&] { s.output->refreshStats(); });
    EXPECT_EQ(s.output->stats().queueMs, 0);

    s.output->start();
    s.sync();
    EXPECT_TRUE(s.output->isAccepting()) << "a later start begins again";
    EXPECT_EQ(s.output->stats().state, OutputState::connecting());
}

TEST(RTMPOutputTest, CompletionsOfAnAbandonedConnectionChangeNothing) {
    auto config = ScriptedOutput::config();
    config.backoff = {{0.001}, 0, 60};
    ScriptedOutput s(config);
    s.output->start();
    s.sync();
    s.goLive();
    s.output->enqueue(videoPacket(1.0, true));
    s.sync();
    auto first = s.transports.back();
    ASSERT_GT(s.refreshed().inFlightBytes, 0);

    s.sync([&] { first->handlers.failed(RTMPError::connection("reset")); });
    EXPECT_EQ(s.output->stats().state.kind(), K::reconnecting);
    ASSERT_TRUE(s.waitForConnections(2));
    s.goLive();
    s.output->enqueue(videoPacket(2.0, true));
    s.sync();
    const auto before = s.refreshed();
    ASSERT_GT(before.inFlightBytes, 0);

    s.completeAll(*first); // late completions of the old connection
    const auto after = s.refreshed();
    EXPECT_EQ(after.inFlightBytes, before.inFlightBytes);
    EXPECT_EQ(after.bytesSent, before.bytesSent);
    EXPECT_EQ(after.framesSent, before.framesSent);

    s.completeAll(s.transport());
    const auto done = s.refreshed();
    EXPECT_EQ(done.inFlightBytes, 0);
    EXPECT_EQ(done.framesSent, 1);
    EXPECT_GT(done.bytesSent, 0);
    EXPECT_EQ(done.reconnects, 1);
    EXPECT_EQ(done.sessions, 2);
}

TEST(RTMPOutputTest, FramesTheStoppedConnectionStillHandsOverAreCounted) {
    for (const bool accepted : {true, false}) {
        ScriptedOutput s(ScriptedOutput::config());
        s.output->start();
        s.sync();
        s.goLive();
        s.output->enqueue(videoPacket(1.0, true));
        s.output->enqueue(videoPacket(1.1, false));
        s.sync();
        auto& connection = s.transport();
        s.output->stop();
        s.sync();
        EXPECT_TRUE(connection.closed);
        s.completeAll(connection,
                      accepted ? std::error_code{} : std::make_error_code(std::errc::operation_canceled));
        const auto o = s.output->stats();
        EXPECT_EQ(o.state, OutputState::stopped());
        EXPECT_EQ(o.framesSent, accepted ? 2 : 0) << "only frames the connection accepted count, all of them";
        EXPECT_EQ(o.droppedFrames, accepted ? 0 : 2) << "what never reached the server is dropped";
    }
}

TEST(RTMPOutputTest, StallsThenAbandonsAConnectionThatAcceptsNothing) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.sync();
    s.goLive();
    s.output->enqueue(videoPacket(1.0, true));
    s.sync();
    s.completeAll(s.transport()); // headers and frame accepted
    s.output->enqueue(videoPacket(1.033, false));
    s.sync();

    s.advance(3.0);
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::live()) << "exactly 3 s is not a stall";
    s.advance(0.1);
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::stalled());
    s.completeAll(s.transport());
    EXPECT_EQ(s.output->stats().state, OutputState::live()) << "any completion ends the stall";

    s.output->enqueue(videoPacket(1.066, false));
    s.sync();
    s.advance(10.9);
    s.tick();
    const auto stats = s.output->stats();
    EXPECT_EQ(stats.state, OutputState::reconnecting(1, 0.5));
    EXPECT_EQ(stats.lastError, "No data accepted for 10 s");
    EXPECT_EQ(stats.reconnects, 1);
    EXPECT_EQ(stats.uptimeSeconds, 0);
    EXPECT_TRUE(s.transports.front()->closed);
}

TEST(RTMPOutputTest, NeverStallsWithNothingInFlight) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.sync();
    s.goLive();
    s.advance(100);
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::live());
}

TEST(RTMPOutputTest, ARejectedStreamKeyEndsInFailedUnlessRetried) {
    {
        ScriptedOutput s(ScriptedOutput::config());
        s.output->start();
        s.sync();
        s.reject("NetStream.Publish.BadName");
        const auto stats = s.output->stats();
        EXPECT_EQ(stats.state.kind(), K::failed);
        EXPECT_FALSE(s.output->isAccepting());
        ASSERT_TRUE(stats.lastError);
        EXPECT_EQ(stats.state.message(), *stats.lastError);
    }
    {
        auto config = ScriptedOutput::config();
        config.retryAuthFailures = true;
        ScriptedOutput s(config);
        s.output->start();
        s.sync();
        s.reject("NetStream.Publish.BadName");
        EXPECT_EQ(s.output->stats().state, OutputState::reconnecting(1, 0.5));
        EXPECT_TRUE(s.output->isAccepting());
    }
}

TEST(RTMPOutputTest, FailuresBackOffAlongTheScheduleAndStopCancelsThePendingAttempt) {
    auto config = ScriptedOutput::config();
    config.backoff = {{100, 200, 400}, 0, 60};
    ScriptedOutput s(config);
    s.output->start();
    s.sync();
    s.sync([&] { s.transport().handlers.failed(RTMPError::connection("refused")); });
    EXPECT_EQ(s.output->stats().state, OutputState::reconnecting(1, 100));
    s.output->stop();
    s.sync();
    EXPECT_EQ(s.output->stats().state, OutputState::stopped());
    EXPECT_EQ(s.transports.size(), 1u);
    EXPECT_EQ(s.output->stats().lastError, "Connection failed: refused") << "the last failure stays reported";
}

// Frames that waited for a connection that went away never reach the server: they count as dropped, so
// that Stats and the ingest agree on what was lost.
TEST(RTMPOutputTest, FramesALostConnectionThrowsAwayCountAsDropped) {
    for (bool stopWhileWaiting : {false, true}) {
        SCOPED_TRACE(stopWhileWaiting ? "stopped while reconnecting" : "failed before publishing");
        auto config = ScriptedOutput::config();
        config.backoff = {{100, 200, 400}, 0, 60};
        ScriptedOutput s(config);
        s.output->start();
        s.sync();
        auto enqueueFrames = [&] {
            s.output->enqueue(videoPacket(1.0, true));
            for (int i = 1; i <= 3; ++i)
                s.output->enqueue(videoPacket(1.0 + i / 30.0, false));
            s.sync();
        };
        if (!stopWhileWaiting) enqueueFrames(); // while connecting
        s.sync([&] { s.transport().handlers.failed(RTMPError::connection("refused")); });
        ASSERT_EQ(s.output->stats().state, OutputState::reconnecting(1, 100));
        if (stopWhileWaiting) {
            enqueueFrames();
            s.output->stop();
            s.sync();
        }
        const auto stats = s.output->stats();
        EXPECT_EQ(stats.framesSent, 0);
        EXPECT_EQ(stats.droppedFrames, 4);
        EXPECT_EQ(stats.droppedPercent, 100);
    }
}

TEST(RTMPOutputTest, StatisticsReportBitrateDropsAndLatencyPercentiles) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.sync();
    s.goLive();
    s.completeAll(s.transport());
    const auto fresh = s.refreshed();
    EXPECT_EQ(fresh.bitrateKbps, 0);
    EXPECT_EQ(fresh.fps, 0);
    EXPECT_EQ(fresh.droppedPercent, 0);
    EXPECT_FALSE(fresh.epochSeconds);
    EXPECT_EQ(fresh.limitKbps, std::nullopt);

    s.output->enqueue(videoPacket(1.0, true, "E1", 125'000));
    s.sync();
    s.advance(0.005);
    s.completeAll(s.transport());
    const auto stats = s.refreshed();
    EXPECT_EQ(stats.framesSent, 1);
    EXPECT_EQ(stats.fps, 1);
    EXPECT_GT(stats.bitrateKbps, 1000);
    EXPECT_NEAR(stats.bitrate10sKbps, stats.bitrateKbps / 10, 1e-9);
    EXPECT_NEAR(stats.sendLatencyP95Ms, 5, 1e-6);

    s.advance(11);
    const auto later = s.refreshed();
    EXPECT_EQ(later.bitrateKbps, 0);
    EXPECT_EQ(later.bitrate10sKbps, 0);
    EXPECT_GT(later.bitrate60sKbps, 0) << "the minute window still holds the earlier second";
}

// A peer that stops reading still lets the network accept megabytes: the figures follow what it took.
TEST(RTMPOutputTest, StatisticsCountWhatThePeerTookNotWhatTheNetworkAccepted) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.sync();
    s.goLive();
    s.completeAll(s.transport());
    const auto taken0 = s.refreshed().bytesSent;
    s.output->enqueue(videoPacket(1.0, true, "E1", 125'000));
    s.sync();
    const std::size_t withFirst = s.transport().writes.size();
    s.output->enqueue(videoPacket(1.033, false, "E1", 125'000));
    s.sync();
    s.completeAll(s.transport(), {}, false);
    const auto accepted = s.refreshed();
    EXPECT_EQ(accepted.inFlightBytes, 0) << "the network accepted both frames";
    EXPECT_EQ(accepted.bytesSent, taken0);
    EXPECT_EQ(accepted.framesSent, 0);
    EXPECT_EQ(accepted.bitrateKbps, 0);

    s.sync([&] { ScriptedOutput::take(s.transport(), withFirst); });
    const auto first = s.refreshed();
    EXPECT_EQ(first.framesSent, 1);
    EXPECT_NEAR(first.bytesSent - taken0, 125'000, 1'000);
    EXPECT_GT(first.bitrateKbps, 1000);

    s.completeAll(s.transport());
    EXPECT_EQ(s.refreshed().framesSent, 2);
}

TEST(RTMPOutputTest, ALongQueueIsReportedCongestedUntilItDrains) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.sync();
    s.goLive();
    s.output->enqueue(videoPacket(1.0, true, "E1", 300'000)); // fills the in-flight allowance
    for (int i = 1; i <= 18; ++i)
        s.output->enqueue(videoPacket(1.0 + i / 30.0, false));
    s.sync();
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::live()) << "a long queue alone is not congestion yet";
    s.advance(2.0);
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::live()) << "exactly 2 s is not more than 2 s";
    s.advance(0.1);
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::congested());
    EXPECT_GT(s.output->stats().queueMs, 500);

    s.completeAll(s.transport()); // the link takes everything: the queue drains
    s.completeAll(s.transport());
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::live());
    EXPECT_EQ(s.output->stats().queueMs, 0);
}

// The network takes every write at once and the peer little of it: our queue stays empty while the
// socket holds the show back. That is a slow link, with its figure, and what it still holds at the stop
// is counted.
TEST(RTMPOutputTest, ALinkSlowerThanTheStreamIsASlowLinkAndWhatItHoldsAtTheStopIsCounted) {
    ScriptedOutput s(ScriptedOutput::config()); // 2160 kb/s: 270,000 bytes a second
    s.output->start();
    s.sync();
    s.goLive();
    s.completeAll(s.transport());
    auto sendUntaken = [&](double from, int frames, std::size_t bytes = 27'000) {
        for (int i = 0; i < frames; ++i)
            s.output->enqueue(videoPacket(from + i / 30.0, i == 0, "E1", bytes));
        s.sync();
        s.completeAll(s.transport(), {}, false); // written into the network, not taken by the peer
    };
    sendUntaken(1.0, 20); // 2 s of the stream
    s.tick();
    EXPECT_EQ(s.output->stats().inFlightBytes, 0);
    s.advance(2.1);
    s.tick();
    const auto slow = s.output->stats();
    EXPECT_EQ(slow.state, OutputState::congested());
    EXPECT_NEAR(slow.queueMs, 2000, 50) << "what the network holds, though our own queue is empty";

    s.completeAll(s.transport()); // the peer takes it all
    s.tick();
    EXPECT_EQ(s.output->stats().state, OutputState::live());
    EXPECT_LT(s.output->stats().queueMs, 1);

    // 3 s more that the link does not get through before the stop, in frames below the stream's rate:
    // the frames' span tells how much of the show, not the bitrate's estimate of their bytes (2 s).
    for (double second : {2.0, 3.0, 4.0})
        sendUntaken(second, 30, 6'000);
    EXPECT_EQ(s.refreshed().droppedFrames, 0) << "on its way while the output runs";
    s.output->stop();
    s.sync();
    const auto stopped = s.output->stats();
    ASSERT_TRUE(stopped.unsentAtStopSeconds);
    EXPECT_NEAR(*stopped.unsentAtStopSeconds, 3.0, 0.05);
    EXPECT_EQ(stopped.framesSent, 20);
    EXPECT_EQ(stopped.droppedFrames, 90) << "what the link still held at the stop never reached the server";
}

TEST(RTMPOutputTest, AStopOnALinkThatKeptUpCountsNothingUnsent) {
    ScriptedOutput s(ScriptedOutput::config());
    s.output->start();
    s.sync();
    s.goLive();
    s.output->enqueue(videoPacket(1.0, true, "E1", 27'000));
    s.sync();
    s.completeAll(s.transport());
    s.output->stop();
    s.sync();
    EXPECT_EQ(s.output->stats().unsentAtStopSeconds, 0.0);
}

TEST(RTMPOutputTest, AMinuteOfHealthyStreamingForgivesEarlierReconnections) {
    auto config = ScriptedOutput::config();
    config.backoff = {{0.001, 100}, 0, 60};
    ScriptedOutput s(config);
    s.output->start();
    s.sync();
    s.sync([&] { s.transport().handlers.failed(RTMPError::connection("refused")); });
    ASSERT_TRUE(s.waitForConnections(2));
    s.goLive();
    s.advance(61);
    s.tick();
    s.sync([&] { s.transport().handlers.failed(RTMPError::connection("reset")); });
    EXPECT_EQ(s.output->stats().state, OutputState::reconnecting(1, 0.001)) << "attempts count from 1 again";
    EXPECT_EQ(s.output->stats().reconnects, 2);
}

} // namespace
} // namespace divezuz
