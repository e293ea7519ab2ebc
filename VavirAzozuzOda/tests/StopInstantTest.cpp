// When a stopped consumer of the shared encodes has everything from before its stop instant.
#include "VavirAzozuzOda/session/StopInstant.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

// Times are in nanoseconds. Leaving out dts builds a packet with no decode time, so the
// presentation time alone has to place it against the end.
std::shared_ptr<const EncodedPacket> at(TrackID track, std::int64_t pts,
                                        std::optional<std::int64_t> dts = {}) {
    auto time = [](std::int64_t n) { return MediaTime::make(n, 1'000'000'000); };
    return std::make_shared<const EncodedPacket>(std::move(track), time(pts),
                                                 dts ? std::optional(time(*dts)) : std::nullopt,
                                                 MediaTime::make(1, 30), true, Bytes{1});
}

TEST(StopInstant, KeepsWhatLiesBeforeTheEndAndKnowsWhenEachTrackHasHandedItOver) {
    const auto video = TrackID::video("E1");
    const auto audio = TrackID::audio("A1-2");
    StopInstant stop({video, audio});
    const auto stillEncoding = [](const TrackID&) { return true; };
    EXPECT_TRUE(stop.admit(*at(video, 5'000'000'000)));
    EXPECT_FALSE(stop.isComplete(stillEncoding)) << "no end yet";

    const std::int64_t end = 1'000'000'000;
    stop.set(end);
    EXPECT_TRUE(stop.admit(*at(audio, end - 1)));
    EXPECT_FALSE(stop.admit(*at(audio, end))) << "at the instant is after it";
    // Built by hand because at() can only produce valid times.
    EXPECT_FALSE(stop.admit(*std::make_shared<const EncodedPacket>(audio, MediaTime::invalid(), std::nullopt,
                                                                   MediaTime::make(1, 50), true, Bytes{1})))
        << "a time that cannot be placed is dropped";
    // Audio is done with its packet at the end, but video is not: its packet at 5 s came before
    // the end was set and does not count as having passed it.
    EXPECT_FALSE(stop.isComplete(stillEncoding)) << "the video encode still holds frames";

    // Reordered frames: one presented after the end but decoded before it says nothing yet; frames
    // from before the end may still follow it.
    EXPECT_FALSE(stop.admit(*at(video, end + 50, end - 100)));
    EXPECT_FALSE(stop.isComplete(stillEncoding));
    EXPECT_TRUE(stop.admit(*at(video, end - 40, end - 60)));
    // Decode time equal to the end is enough to finish video. The earlier packet, presented at end
    // + 50 but decoded at end - 100, was refused without finishing it.
    EXPECT_FALSE(stop.admit(*at(video, end + 80, end)));
    EXPECT_TRUE(stop.isComplete(stillEncoding));
}

TEST(StopInstant, ATrackNoLongerEncodedHasNothingMoreToHandOver) {
    const auto video = TrackID::video("E1");
    const auto audio = TrackID::audio("A1-2");
    StopInstant stop({video, audio});
    stop.set(1000);
    EXPECT_FALSE(stop.admit(*at(audio, 2000)));
    EXPECT_FALSE(stop.isComplete([](const TrackID&) { return true; }));
    // Audio finished by reaching 2000, past the end at 1000; video delivered nothing and counts as
    // finished only because the predicate returns false for it.
    EXPECT_TRUE(stop.isComplete([&](const TrackID& t) { return !(t == video); }))
        << "the flushed video encode is gone";
    // With no tracks there is nothing to wait for, so it is complete even though no end was set.
    EXPECT_TRUE(StopInstant({}).isComplete([](const TrackID&) { return true; }));
}

} // namespace
} // namespace divezuz
