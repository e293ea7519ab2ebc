// The phone as a camera against a test peer that plays the phone on loopback: the reconnect ladder on
// virtual time, the greeting, key-frame requests, decoding and turning pictures, and the sound.
#include "VavirAzozuzOda/audio/AudioClock.h"
#include "VavirAzozuzOda/companion/ZadudaSource.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/hostclock/HostClock.h"
#include "platform/image/ImageContext.h"
#include "tests/support/Ports.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

using namespace divezuz;
using namespace std::chrono_literals;
namespace t = divezuz::testing;

namespace {

using State = ZadudaSource::State;

/// Runs the virtual queue until `done` holds, letting real network events arrive in between.
template <typename F>
bool pumpSource(VirtualMainQueue& queue, F done, std::chrono::milliseconds limit = 10s) {
    // The limit runs on the real clock, because the peer is a real process. The queue's own time
    // is not advanced here, so a waiting reconnect timer stays put until a test calls advance.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Queued work runs before the check, so the condition sees everything that has already
        // arrived. The condition is also tested before the limit, so a result that arrives on the
        // last pass still counts.
        queue.runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(2ms);
    }
}

/// The test peer with one script line per connection.
class Peer {
public:
    // Writes the script file, starts the peer process and then blocks until the peer has written
    // its port number, so that a test can dial as soon as the constructor returns.
    Peer(const t::TempDir& dir, const std::vector<std::string>& lines,
         const std::string& features = "requestKeyFrame")
        : log_(dir / "peer.log") {
        std::string script;
        for (const auto& l : lines)
            script += l + "\n";
        t::writeFile(dir / "script", script);
        const auto portFile = dir / "port";
        process_ = std::make_unique<t::Process>(std::vector<std::string>{
            DIVEZUZ_ZADUDA_PEER, "--port-file", portFile.string(), "--log", log_.string(), "--script",
            (dir / "script").string(), "--features", features});
        // Up to 500 tries 10 ms apart, about five seconds. A file that is absent or still empty
        // leaves the port at 0, which keeps the loop going; if the peer never reports, port()
        // stays 0.
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream in(portFile);
            in >> port_;
        }
    }
    std::uint16_t port() const { return port_; }
    std::string log() const { return t::readFile(log_); }
    // Picks the control messages out of the peer's log in log order. The search for a space starts
    // at index 8, just past "control ", so one more word is skipped: "control 1 {...}" yields
    // "{...}".
    std::vector<std::string> controls() const {
        std::vector<std::string> out;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("control ", 0) == 0) out.push_back(line.substr(line.find(' ', 8) + 1));
        return out;
    }

private:
    std::filesystem::path log_;
    std::unique_ptr<t::Process> process_;
    std::uint16_t port_ = 0;
};

// The clips are costly to encode, so they are made once and shared by the whole suite. The
// directory, queue and state list are fresh for each test, since googletest builds a new fixture
// object every time.
class ZadudaSourceIntegration : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clips_ = new t::TempDir("zaduda-clips");
        // Encodes a test pattern into a raw stream without B-frames, so pictures are decoded in
        // the order they are shown. The gop value is the longest distance between key frames.
        auto make = [](const std::string& name, const std::string& size, int frames, const std::string& codec,
                       int gop) {
            std::vector<std::string> argv = {"ffmpeg",
                                             "-v",
                                             "error",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc2=size=" + size + ":rate=30",
                                             "-frames:v",
                                             std::to_string(frames),
                                             "-pix_fmt",
                                             "yuv420p"};
            if (codec == "avc")
                argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g",
                                         std::to_string(gop), "-f", "h264"});
            else
                argv.insert(argv.end(),
                            {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                             "bframes=0:keyint=" + std::to_string(gop) + ":log-level=error", "-f", "hevc"});
            argv.push_back((*clips_ / name).string());
            auto r = t::run(argv);
            ASSERT_EQ(r.exitCode, 0) << r.output;
        };
        // Four frames with a distance of 100 give a single key frame, at the start. The ten-frame
        // clips with a distance of 5 hold a second one halfway, which repeats the parameter sets.
        make("portrait.h264", "1920x1080", 4, "avc", 100);
        make("small.h264", "320x180", 10, "avc", 5);
        make("other.h264", "160x90", 5, "avc", 5);
        make("small.hevc", "320x180", 10, "hevc", 5);
    }
    static void TearDownTestSuite() {
        delete clips_;
        clips_ = nullptr;
    }
    static std::string clip(const std::string& name) { return (*clips_ / name).string(); }

    // Makes a source that dials the peer on loopback and does its work on the fixture's virtual
    // queue. It is not started yet, so a test can look at the idle state first.
    std::shared_ptr<ZadudaSource> source(std::uint16_t port) {
        auto s = std::make_shared<ZadudaSource>(
            Uuid::random(), ZadudaSource::Target::hostPort("127.0.0.1", port), "rurezov-macos", "1.0",
            ZadudaSource::Environment{queue_, nullptr, "Linux 6.1"});
        // The handler captures the fixture and must not run after it is gone, which is why the
        // tests stop the source and drain the queue at their end.
        s->setOnStateChange([this](const State& state) { states_.push_back(state); });
        return s;
    }
    // A timeout is recorded as a failure but does not end the test; the caller then gets the
    // statistics as they stand and its own checks show how far the source came.
    ZadudaSource::Stats settle(ZadudaSource& s, std::function<bool(const ZadudaSource::Stats&)> done) {
        EXPECT_TRUE(pumpSource(*queue_, [&] { return done(s.stats()); })) << "timed out";
        return s.stats();
    }

    static inline t::TempDir* clips_ = nullptr;
    t::TempDir dir_{"zaduda-peer"};
    std::shared_ptr<VirtualMainQueue> queue_ = std::make_shared<VirtualMainQueue>();
    std::vector<State> states_;
};

} // namespace

// Each refused dial leads to a wait of 1 s for the first ten failures and 3 s from the eleventh
// on. The test steps virtual time to both sides of every deadline, so it needs no real waiting.
TEST_F(ZadudaSourceIntegration, ReconnectLadderOnVirtualTime) {
    auto s = source(t::freeLoopbackPort()); // nobody listens: every dial is refused at once
    EXPECT_EQ(s->stats(), ZadudaSource::Stats{});
    s->start();
    s->start(); // changes nothing
    for (int n = 1; n <= 12; ++n) {
        const double delay = n <= 10 ? 1 : 3;
        ASSERT_TRUE(pumpSource(*queue_, [&] { return s->stats().state == State::waiting(n, delay); })) << n;
        // Nothing happens before the delay is up.
        queue_->advance(std::chrono::milliseconds(int(delay * 1000)) - 1ms);
        EXPECT_EQ(s->stats().state, State::waiting(n, delay));
        queue_->advance(1ms);
    }
    ASSERT_TRUE(pumpSource(*queue_, [&] { return s->stats().state == State::waiting(13, 3); }));
    EXPECT_EQ(s->stats().reconnects, 13);
    // The states ran connecting, waiting, connecting, … with one reconnect per refused dial.
    ASSERT_EQ(states_.size(), 26u);
    // Thirteen dials and thirteen waits make the 26 states, with the dials at the even places. A
    // second start that dialled as well would have upset this count.
    for (std::size_t i = 0; i < states_.size(); i += 2)
        EXPECT_EQ(states_[i].kind, State::Kind::connecting);
    // A stop while the timer waits wins over the timer.
    s->stop();
    queue_->runUntilIdle();
    // Ten seconds is well past the 3 s delay, so a timer that survived the stop would have fired
    // by now and changed the state or the count.
    queue_->advance(10s);
    EXPECT_EQ(s->stats().state.kind, State::Kind::stopped);
    EXPECT_EQ(s->stats().reconnects, 13);
    EXPECT_EQ(states_.back().kind, State::Kind::stopped);
}

TEST_F(ZadudaSourceIntegration, GreetsThenAsksForCapabilitiesAndReadsStatus) {
    Peer peer(dir_, {"hello info:wired caps"});
    auto s = source(peer.port());
    s->setTorch(true); // before start: dropped
    s->start();
    auto stats = settle(*s, [](auto& st) { return st.connection.has_value() && st.senderApp.has_value(); });
    EXPECT_EQ(stats.state.kind, State::Kind::connected);
    EXPECT_EQ(stats.senderApp, "Zaduda");
    EXPECT_EQ(stats.senderVersion, "3.1");
    EXPECT_EQ(stats.connection, "wired");
    s->setZoom(2.5);
    // The log is written by another process, so its content has to be polled for. The checks below
    // go by position, so a torch control sent ahead of the zoom would fail them.
    ASSERT_TRUE(pumpSource(*queue_, [&] { return peer.controls().size() >= 3; }));
    const auto controls = peer.controls();
    // The whole text is compared, so key order and spacing matter as well as the values.
    EXPECT_EQ(
        controls[0],
        R"({"hello":{"_0":{"app":"rurezov-macos","appVersion":"1.0","features":["hello",)"
        R"("requestKeyFrame"],"os":"Linux 6.1","protocolVersion":2,"supportedCodecs":["hevc","avc"]}}})");
    EXPECT_EQ(controls[1], R"({"requestCapabilities":{}})");
    EXPECT_EQ(controls[2], R"({"setZoom":{"factor":2.5}})");
    s->stop();
    queue_->runUntilIdle();
}

TEST_F(ZadudaSourceIntegration, OneReconnectPerFailingConnection) {
    Peer peer(dir_, {"hello garbage:13 cut", "hello"});
    auto s = source(peer.port());
    s->start();
    ASSERT_TRUE(pumpSource(*queue_, [&] { return s->stats().state == State::waiting(1, 1); }));
    // The cut stream, the close and our own cancel are one failure: still one once the next connection,
    // which comes after all of them, is up.
    queue_->runUntilIdle();
    EXPECT_EQ(s->stats().reconnects, 1);
    // Lets the 1 s delay run out, so that the source dials again and gets the second script line,
    // which only greets.
    queue_->advance(1s);
    auto stats = settle(*s, [](auto& st) { return st.state.kind == State::Kind::connected && st.senderApp; });
    EXPECT_EQ(stats.reconnects, 1);
    EXPECT_GT(stats.bytesReceived, 13 + 100);
    ASSERT_TRUE(pumpSource(*queue_, [&] { return peer.log().find("connection 2") != std::string::npos; }));
    s->stop();
    queue_->runUntilIdle();
}

TEST_F(ZadudaSourceIntegration, PortraitPicturesAfterOneThrottledKeyFrameRequest) {
    // The first pass lacks its key frame and so delivers three frames that cannot be decoded. The
    // peer then waits for the key-frame request before it sends the complete clip.
    Peer peer(dir_, {"hello skipkey clip:" + clip("portrait.h264") +
                     ":avc:portrait:0 waitfor:requestKeyFrame:5000 clip:" + clip("portrait.h264") +
                     ":avc:portrait:0"});
    auto s = source(peer.port());
    // Before any picture has arrived the source reports 1920 by 1080 and has no image to give.
    EXPECT_EQ(s->nativeSize(), Size(1920, 1080));
    EXPECT_FALSE(s->image(SourceTime{}));
    s->start();
    // Three frames from the first pass and four from the second make seven received, of which only
    // the last four can be decoded.
    auto stats = settle(*s, [](auto& st) { return st.framesDecoded == 4; });
    // Three frames before any key frame, all within one (virtual) second: one request.
    EXPECT_EQ(stats.framesReceived, 7);
    EXPECT_EQ(stats.keyFrameRequests, 1);
    EXPECT_EQ(stats.decodeErrors, 0);
    EXPECT_EQ(stats.codec, "avc");
    // The size is reported after turning: the clip is coded 1920 by 1080 and comes out 1080 by
    // 1920.
    EXPECT_EQ(stats.width, 1080);
    EXPECT_EQ(stats.height, 1920);
    EXPECT_EQ(s->nativeSize(), Size(1080, 1920));
    s->stop();
    queue_->runUntilIdle();
    auto image = s->image(SourceTime{});
    ASSERT_TRUE(image); // the last picture stays after stop
    EXPECT_EQ(image->extent(), Rect(0, 0, 1080, 1920));

    // The picture matches ffmpeg's decode of the same frame turned a quarter clockwise, and not the other
    // way.
    ImageContext context("zaduda-test", ImageContext::Renderer::cpu);
    auto ours = context.createBitmap(*image, image->extent());
    ASSERT_TRUE(ours);
    // Has ffmpeg decode frame index 3, the last of the four and so the one the source still holds.
    // Transpose 1 turns it clockwise and 2 anticlockwise. The comma inside eq is escaped because a
    // bare comma would end the filter.
    auto reference = [&](const std::string& transpose) {
        const auto out = dir_ / ("ref-" + transpose + ".rgba");
        auto r = t::run({"ffmpeg", "-v", "error", "-i", clip("portrait.h264"), "-vf",
                         "select=eq(n\\,3),transpose=" + transpose +
                             ",scale=in_color_matrix=bt709:in_range=tv:out_range=pc,format=rgba",
                         "-frames:v", "1", "-f", "rawvideo", "-y", out.string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return t::readFile(out);
    };
    // Gives the mean difference per colour channel over every seventh pixel, leaving out alpha.
    // Seven pixels are 28 bytes, so about 296,000 pixels are compared.
    auto difference = [&](const std::string& ref) {
        EXPECT_EQ(ref.size(), ours->pixels.size());
        // Buffers of unequal size cannot be compared byte by byte, so they count as the largest
        // possible difference, which fails the clockwise check.
        if (ref.size() != ours->pixels.size()) return 255.0;
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < ref.size(); i += 4 * 7, ++n)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(std::uint8_t(ref[i + c])) - int(ours->pixels[i + c]));
        return sum / double(3 * n);
    };
    const double clockwise = difference(reference("1"));
    const double anticlockwise = difference(reference("2"));
    EXPECT_LT(clockwise, 4.0);
    // The second limit is relative: with a clockwise difference of 2 the other must exceed 20.
    // This rules out a picture so plain that both turns would match it.
    EXPECT_GT(anticlockwise, 10 * clockwise);
}

// The peer is started with "none" in place of requestKeyFrame. The three frames left without their
// key frame are received but never decoded, and no request may be counted.
TEST_F(ZadudaSourceIntegration, NoKeyFrameRequestsWithoutTheFeature) {
    Peer peer(dir_, {"hello skipkey clip:" + clip("portrait.h264") + ":avc:portrait:0"}, "none");
    auto s = source(peer.port());
    s->start();
    auto stats = settle(*s, [](auto& st) { return st.framesReceived == 3; });
    queue_->advance(5s);
    EXPECT_EQ(stats.keyFrameRequests, 0);
    EXPECT_EQ(s->stats().framesDecoded, 0);
    s->stop();
    queue_->runUntilIdle();
}

// The four clips bring 10, 10, 5 and 10 frames, 35 in all. Every one must decode although size,
// orientation and codec change between clips on a single connection.
TEST_F(ZadudaSourceIntegration, DecoderFollowsParameterSetsAndCodec) {
    Peer peer(dir_, {"hello clip:" + clip("small.h264") + ":avc:landscapeLeft:0 clip:" + clip("small.h264") +
                     ":avc:landscapeLeft:0 clip:" + clip("other.h264") +
                     ":avc:landscapeRight:0 clip:" + clip("small.hevc") + ":hevc:landscapeLeft:0"});
    auto s = source(peer.port());
    s->start();
    auto stats = settle(*s, [](auto& st) { return st.framesReceived == 35; });
    // Decoding may lag behind reception, so it is waited for separately and the statistics are
    // then read afresh.
    ASSERT_TRUE(pumpSource(*queue_, [&] { return s->stats().framesDecoded == 35; }));
    stats = s->stats();
    EXPECT_EQ(stats.decodeErrors, 0);
    // The repeated clip's key frames carry the same sets: kept. A new SPS and a new codec: rebuilt.
    EXPECT_EQ(s->decodersMade(), 3);
    EXPECT_EQ(stats.codec, "hevc");
    // The size is that of the last clip, not the 160 by 90 of the one before it.
    EXPECT_EQ(stats.width, 320);
    EXPECT_EQ(stats.height, 180);
    s->stop();
    queue_->runUntilIdle();
}

// Without the picture parameter set even the clip's key frames cannot start a decoder, so all ten
// frames stay undecoded. Virtual time stands still meanwhile, which keeps the requests down to
// one.
TEST_F(ZadudaSourceIntegration, KeyFrameWithoutPictureParameterSetMakesNoDecoder) {
    Peer peer(dir_, {"hello nopps clip:" + clip("small.h264") + ":avc:landscapeLeft:0"});
    auto s = source(peer.port());
    s->start();
    auto stats = settle(*s, [](auto& st) { return st.framesReceived == 10; });
    EXPECT_EQ(stats.framesDecoded, 0);
    EXPECT_EQ(s->decodersMade(), 0);
    EXPECT_EQ(stats.keyFrameRequests, 1);
    ASSERT_TRUE(pumpSource(*queue_, [&] { return peer.log().find("requestKeyFrame") != std::string::npos; }));
    s->stop();
    queue_->runUntilIdle();
}

TEST_F(ZadudaSourceIntegration, JitteredToneRendersWithoutGaps) {
    Peer peer(dir_, {"hello tone:1000"});
    auto s = source(peer.port());
    s->start();
    // One second of tone arrives as 50 audio frames, so each holds 20 ms, or 960 samples at 48
    // kHz.
    settle(*s, [](auto& st) { return st.audioFrames == 50; });
    const std::int64_t now = AudioClock::position(HostClock::seconds(HostClock::now()));
    constexpr int block = 480;
    std::vector<float> samples;
    std::vector<bool> supplied;
    // Frames handled in a burst are laid end to end from the first one's arrival, so the run may
    // reach past now.
    const std::int64_t from = now - 48000 * 6 / 5;
    for (std::int64_t at = from; at < now + 48000 * 6 / 5; at += block) {
        std::vector<float> buffer(block * 2, 0.f);
        supplied.push_back(s->render(block, AudioClock::time(at), MediaTime::zero(), buffer.data()));
        for (int i = 0; i < block; ++i)
            samples.push_back(buffer[2 * i]);
    }
    auto first = std::find(supplied.begin(), supplied.end(), true);
    // The base of the reverse iterator lies one past the last block with sound, which makes a
    // half-open range. With blocks 0 1 1 0, first is at index 1 and last at index 3.
    auto last = std::find(supplied.rbegin(), supplied.rend(), true).base();
    ASSERT_NE(first, supplied.end());
    // Every block between the first and the last one that had sound had sound.
    EXPECT_TRUE(std::all_of(first, last, [](bool b) { return b; }));
    const std::size_t begin = std::size_t(first - supplied.begin()) * block;
    const std::size_t end = std::size_t(last - supplied.begin()) * block;
    ASSERT_GE(end - begin, std::size_t(48000 * 9 / 10));
    // A continuous 1 kHz sine: neighbours never jump, and no silence sits inside the run.
    int jumps = 0, silent = 0;
    // The outer blocks may be only partly filled, so near-zero samples are trimmed from both ends
    // before the run is judged.
    std::size_t start = begin;
    while (start < end && std::abs(samples[start]) < 1e-6f)
        ++start;
    std::size_t stop = end;
    while (stop > start && std::abs(samples[stop - 1]) < 1e-6f)
        --stop;
    for (std::size_t i = start + 1; i < stop; ++i) {
        // At 48 kHz a 1 kHz sine of amplitude 0.5 moves by at most about 0.065 between neighbours,
        // so a larger step means a break in the wave.
        if (std::abs(samples[i] - samples[i - 1]) > 0.075f) ++jumps;
        // A sine may touch zero at a single sample, so only two near-zero neighbours count as
        // silence.
        if (std::abs(samples[i]) < 1e-6f && std::abs(samples[i - 1]) < 1e-6f) ++silent;
    }
    EXPECT_EQ(jumps, 0);
    EXPECT_EQ(silent, 0);
    // One second of sound, give or take one 20 ms frame.
    EXPECT_NEAR(double(stop - start), 48000.0, 960.0);
    s->stop();
    queue_->runUntilIdle();
}
