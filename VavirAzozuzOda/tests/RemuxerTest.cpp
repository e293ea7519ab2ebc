// Remuxing real files: packets stay identical, ProRes goes into a movie, a cut-off input fails.
#include "VavirAzozuzOda/recording/Remuxer.h"
#include "VavirAzozuzOda/recording/RecordingWriter.h"
#include "VavirAzozuzOda/tests/RecordingTestSupport.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace divezuz {
namespace {

// Each test gets a fresh fixture, and so its own `dir`, which receives the recording, the remuxed
// files and any deliberately broken input. Tests first make an input with `record`, then compare
// or probe what `Remuxer::remux` returns.
class RemuxerTest : public ::testing::Test {
protected:
    // A skip raised here keeps the test body from running, so the helpers below can count on
    // finding ffmpeg.
    void SetUp() override {
        if (!testing::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    }
    /// A recording of `seconds` written by our own writer.
    std::filesystem::path record(const std::string& name, double seconds,
                                 VideoCodec codec = VideoCodec::h264) {
        // ProRes is encoded at 320×180, a quarter of the pixels of the 640×360 used for the other
        // codecs.
        auto media =
            testing::encodeMedia(seconds, 1, 1.0, 1000.0, codec, codec == VideoCodec::prores422 ? 320 : 640,
                                 codec == VideoCodec::prores422 ? 180 : 360);
        auto w = RecordingWriter::make(name, RecordingWriterConfig(dir.path(), name, RecordingContainer::mp4,
                                                                   TrackID::video("E1"),
                                                                   {{TrackID::audio("A1"), "Track 1"}}));
        for (const auto& p : media.merged())
            w->enqueue(p);
        // All packets must be enqueued before this call, which closes the recording and gives back
        // its files. Only the first path is used; if there is none, the empty path lets the
        // caller's checks fail.
        auto files = w->finishAndWait();
        return files.empty() ? std::filesystem::path() : files[0];
    }
    /// One line per packet: stream, size and checksum of its bytes.
    static std::vector<std::string> packetHashes(const std::filesystem::path& file) {
        // Stream copy makes framemd5 hash the packets as they are stored. Without it ffmpeg would
        // decode them, and re-encoded media could pass as identical.
        auto r = testing::run(
            {"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
        std::vector<std::string> lines;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            // stream, dts, pts, duration, size, hash: keep stream, size and hash.
            std::vector<std::string> fields;
            std::istringstream f(line);
            for (std::string field; std::getline(f, field, ',');)
                fields.push_back(field);
            // Timestamps and durations are left out, so only the stream number and the bytes
            // count. A line "0, 0, 0, 1, 900, ab" becomes "0 900 ab"; a line without exactly six
            // fields is ignored.
            if (fields.size() == 6) lines.push_back(fields[0] + fields[4] + fields[5]);
        }
        // Sorting makes the comparison independent of how each container interleaves its streams.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    testing::TempDir dir{"divezuz-remux"};
};

TEST_F(RemuxerTest, MP4ToMovieKeepsEveryPacketAndTitle) {
    const auto input = record("Show", 4);
    ASSERT_FALSE(input.empty());
    // The output name is already taken, so the test also covers replacing an existing file.
    testing::writeFile(dir / "out.MOV", "old file");
    auto out = Remuxer::remux(input, dir / "out.MOV");
    ASSERT_TRUE(out) << out.error().description();
    EXPECT_EQ(*out, dir / "out.MOV");
    auto before = packetHashes(input), after = packetHashes(*out);
    // Four seconds at 30 fps are 120 video packets. Audio at 48 kHz in packets of 1024 samples
    // gives 187.5, rounded up to 188. The fixed count also stops two empty lists from passing as
    // equal.
    ASSERT_EQ(before.size(), 120u + 188u);
    EXPECT_EQ(before, after) << "byte-identical packets";
    auto probe = testing::probeFile(*out);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.tracks[1].title, "Track 1");
    const auto brand = testing::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand",
                                     "-of", "default=nw=1:nk=1", out->string()});
    EXPECT_EQ(brand.output.substr(0, 2), "qt") << "a QuickTime movie";
}

TEST_F(RemuxerTest, ProResAskedForAsMP4BecomesAMovie) {
    const auto input = record("Pro", 1, VideoCodec::prores422);
    // `record` asked for an MP4 container, but the writer gives ProRes a .mov file. The
    // self-overwrite check below depends on that name.
    ASSERT_EQ(input.extension(), ".mov");
    auto out = Remuxer::remux(input, dir / "out.mp4");
    ASSERT_TRUE(out) << out.error().description();
    EXPECT_EQ(*out, dir / "out.mov");
    EXPECT_EQ(testing::probeFile(*out).tracks[0].codec, "prores");
    // x.mov asked for as x.mp4 would overwrite itself.
    auto self = Remuxer::remux(input, dir / "Pro.mp4");
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().description(), "Cannot write the remuxed file: output equals input");
    EXPECT_TRUE(testing::probeFile(input).ok) << "the input is untouched";
}

TEST_F(RemuxerTest, AnInputThatEndsShortFailsAndLeavesNoOutput) {
    // A plain MP4 whose index promises more samples than the cut-off data holds.
    const auto input = record("Cut", 4);
    const auto plain = dir / "plain.mp4";
    ASSERT_TRUE(Remuxer::remux(input, plain));
    const auto size = std::filesystem::file_size(plain);
    // Multiplying first matters in integer arithmetic: 1,000,000 bytes become 600,000, whereas 6 /
    // 10 by itself would be 0.
    std::filesystem::resize_file(plain, size * 6 / 10);
    auto out = Remuxer::remux(plain, dir / "short.mov");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, RemuxError::Kind::cannotRead) << out.error().description();
    EXPECT_NE(out.error().description().find("of"), std::string::npos) << "says how far it got";
    // A remux that fails partway must leave nothing at the requested path that could be taken for
    // a finished movie.
    EXPECT_FALSE(std::filesystem::exists(dir / "short.mov"));

    testing::writeFile(dir / "text.mp4", "not a movie");
    auto unreadable = Remuxer::remux(dir / "text.mp4", dir / "x.mp4");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, RemuxError::Kind::cannotRead);
}

// The detail passed in is appended after a prefix fixed by the error kind; `noTracks` takes no
// detail.
TEST(RemuxError, Descriptions) {
    EXPECT_EQ(RemuxError::noTracks().description(), "The file has no audio or video tracks");
    EXPECT_EQ(RemuxError::failed("x").description(), "Remux failed: x");
    EXPECT_EQ(RemuxError::cannotRead("y").description(), "Cannot read the recording: y");
}

} // namespace
} // namespace divezuz
