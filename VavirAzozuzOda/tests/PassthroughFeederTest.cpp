// The audio start rule, retiming, the lane feeder, the single-file recording output and the encoder
// report.
#include "VavirAzozuzOda/recording/PassthroughFeeder.h"
#include "VavirAzozuzOda/recording/RecordingEncoderCapabilities.h"
#include "VavirAzozuzOda/recording/RecordingOutput.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <future>

namespace divezuz {
namespace {

// Builds a stand-alone packet of 1024 frames at 48 kHz, about 21.3 ms long, with equal decode and
// presentation times. The ten payload bytes are filler, so it suits only checks on timing, not
// decoding.
std::shared_ptr<const EncodedPacket> aacAt(double seconds) {
    const auto pts = MediaTime::makeWithSeconds(seconds, 1'000'000'000);
    return std::make_shared<const EncodedPacket>(TrackID::audio("A1"), pts, pts, MediaTime::make(1024, 48000),
                                                 true, Bytes(10, 1));
}

TEST(AudioStartTrim, KeepsTheDecoderRunInTrimmedToTheStart) {
    const auto start = MediaTime::make(10, 1);
    using K = AudioStartTrim::Kind;
    struct Case {
        double at;
        K kind;
        double trim;
    };
    // With the start at 10 s, the packet at 9.950 ends near 9.971, before the start, yet it is
    // kept with its whole length trimmed so that the decoder can run in on it. The one at 9.900
    // ends near 9.921 and is dropped. The one at 9.990 straddles the start and loses just the 10
    // ms before it.
    for (const auto& c :
         {Case{9.900, K::drop, 0}, Case{9.950, K::trim, 1024.0 / 48000}, Case{9.990, K::trim, 0.010},
          Case{10.000, K::useWhole, 0}, Case{10.5, K::useWhole, 0}}) {
        const auto decision = audioStartTrim(*aacAt(c.at), start);
        EXPECT_EQ(decision.kind, c.kind) << c.at;
        EXPECT_NEAR(decision.amount.seconds(), c.trim, 1e-6) << c.at;
    }
    const auto p = aacAt(1);
    EXPECT_EQ(makeAudioSample(p, MediaTime::zero(), p->duration, MediaTime::zero()).trimAtStart,
              MediaTime::zero());
    // The trim is clamped to the packet: a negative amount becomes zero, and the one second asked
    // for below becomes the packet's own 21.3 ms.
    EXPECT_EQ(makeAudioSample(p, MediaTime::zero(), p->duration, MediaTime::make(-1, 10)).trimAtStart,
              MediaTime::zero());
    EXPECT_EQ(makeAudioSample(p, MediaTime::zero(), p->duration, MediaTime::make(1, 1)).trimAtStart,
              p->duration);
    // The sample takes the time passed in, 3 s, not the packet's own 1 s.
    EXPECT_EQ(makeAudioSample(p, MediaTime::make(3, 1), p->duration).pts, MediaTime::make(3, 1));
    EXPECT_TRUE(isProResSubtype(0x6170636e));  // 'apcn'
    EXPECT_FALSE(isProResSubtype(0x61766331)); // 'avc1'
}

TEST(PassthroughFeeder, MergesLanesByDecodeTimeAndFinishes) {
    if (!testing::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
    testing::TempDir dir;
    auto media = testing::encodeMedia(2, 1);
    auto writer = MovieFileWriter::create(dir / "lanes.mp4", RecordingContainer::mp4, {});
    ASSERT_TRUE(writer);
    // Tracks are added before writing starts, and the values returned here tell each lane which
    // writer input it feeds.
    const auto video = (*writer)->addVideo(*media.video[0]->video);
    const auto audio = (*writer)->addAudio(*media.audio[0][0]->audio, "Track 1");
    ASSERT_TRUE(video && audio);
    ASSERT_TRUE((*writer)->startWriting());
    auto lane = [](int input, std::vector<testing::PacketRef> packets, MediaTime origin) {
        // The position is shared because the lambda captures by value: copies of the lane's
        // function continue from the same packet instead of starting over.
        auto i = std::make_shared<std::size_t>(0);
        return PassthroughFeeder::Lane{
            input, [=]() -> std::optional<MediaSample> {
                if (*i >= packets.size()) return std::nullopt;
                const auto& p = packets[(*i)++];
                // The sample points into the packet's bytes, so it carries the packet reference
                // along with them.
                MediaSample s{p,           p->data.data(), p->data.size(), p->pts - origin, p->dts - origin,
                              p->duration, p->isKeyframe};
                // The index has already moved on, so 3 means the third packet of each lane.
                if (*i == 3) s.size = 0; // an empty sample is skipped
                return s;
            }};
    };
    // Both lanes subtract the same origin, the first video time, which keeps the offset between
    // sound and picture.
    const auto origin = media.video[0]->pts;
    auto status = PassthroughFeeder::run(
        **writer, {lane(*video, media.video, origin), lane(*audio, media.audio[0], origin)}, "test");
    EXPECT_EQ(status, MovieFileWriter::Status::completed);
    auto probe = testing::probeFile(dir / "lanes.mp4");
    ASSERT_TRUE(probe.ok);
    // Sixty video packets less the emptied one; the audio lane loses one in the same way.
    EXPECT_EQ(probe.tracks[0].packets, 59);
    EXPECT_EQ(probe.tracks[1].packets, static_cast<std::int64_t>(media.audio[0].size()) - 1);

    auto empty = MovieFileWriter::create(dir / "empty.mp4", RecordingContainer::mp4, {});
    ASSERT_TRUE(empty);
    (*empty)->addVideo(*media.video[0]->video);
    ASSERT_TRUE((*empty)->startWriting());
    EXPECT_EQ(PassthroughFeeder::run(**empty, {}, "test"), MovieFileWriter::Status::completed) << "no lanes";
}

TEST(RecordingOutput, StartsAtAKeyFrameFollowedByAudio) {
    if (!testing::haveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
    testing::TempDir dir;
    auto media = testing::encodeMedia(3, 1);
    auto output = RecordingOutput::make("o", dir / "single.mp4", TrackID::video("E1"), TrackID::audio("A1"));
    // Only video: it keeps waiting, holding at most 600 packets.
    for (int round = 0; round < 8; ++round)
        for (std::size_t i = 1; i < 90; ++i)
            output->enqueue(media.video[i]);
    // Eight rounds of 89 packets offer 712, so the cap is reached. Key frames are among them, but
    // without audio none can start the file.
    EXPECT_EQ(output->pendingCount(), RecordingOutput::maxPending);
    auto other = RecordingOutput::make("p", dir / "other.mp4", TrackID::video("E1"), TrackID::audio("A1"));
    auto merged = media.merged();
    // Start in the middle of the first group: nothing before the next key frame is written.
    std::vector<testing::PacketRef> late(merged.begin() + 20, merged.end());
    for (const auto& p : late)
        other->enqueue(p);
    // A packet of a track this output does not record is ignored, and does not count as dropped
    // below.
    other->enqueue(std::make_shared<const EncodedPacket>(
        TrackID::audio("X"), MediaTime::make(1, 1), std::nullopt, MediaTime::make(1, 50), true, Bytes{1}));
    std::promise<std::optional<std::filesystem::path>> done;
    other->finish([&](std::optional<std::filesystem::path> url) { done.set_value(url); });
    // The result arrives through the callback, so this blocks until finish has reported.
    auto url = done.get_future().get();
    ASSERT_EQ(url, dir / "other.mp4");
    const auto written = other->written();
    // Three seconds hold 90 frames; the 30 before the second key frame are left out.
    EXPECT_EQ(written.video, 60) << "from the key frame at 1 s";
    EXPECT_EQ(written.dropped, 0);
    // At 1024 frames per packet and 48 kHz, two seconds make about 94 packets, so the bound leaves
    // a few to spare at the edges.
    EXPECT_GT(written.audio, 90);
    EXPECT_EQ(testing::decodeErrors(*url), "");
    std::promise<std::optional<std::filesystem::path>> again;
    other->finish([&](std::optional<std::filesystem::path> u) { again.set_value(u); });
    EXPECT_EQ(again.get_future().get(), std::nullopt) << "a second finish has nothing to finish";
    std::promise<std::optional<std::filesystem::path>> never;
    // This output still holds its 600 waiting video packets; finishing must report no file rather
    // than wait for audio.
    output->finish([&](std::optional<std::filesystem::path> u) { never.set_value(u); });
    EXPECT_EQ(never.get_future().get(), std::nullopt) << "never started";
}

TEST(RecordingEncoderCapabilities, ReportsWhatOpens) {
    const auto report = RecordingEncoderCapabilities::probe(640, 360);
    EXPECT_TRUE(report.h264Quality);
    EXPECT_TRUE(report.proRes422);
    EXPECT_FALSE(report.proRes422Hardware);
    // The text is checked just up to the HEVC value, which depends on the machine.
    EXPECT_TRUE(report.description().starts_with("ProRes422=true (hw false) HEVC Quality="));
    EXPECT_FALSE(report.encoders.empty());
    // The report has one entry for each encoder in the list, so those that fail to open are not
    // left out.
    EXPECT_EQ(report.encoders.size(), RecordingEncoderCapabilities::encoderList().size());
}

} // namespace
} // namespace divezuz
