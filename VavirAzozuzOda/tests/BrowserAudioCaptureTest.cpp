/*
 * Feeds text messages to a BrowserAudioCapture and checks its counters, its slots and the sound it
 * mixes. A message is either an audio batch, whose header fields are followed by base64 PCM, or a
 * status message that starts with "S|" and carries JSON. Messages are worked off on the capture's
 * queue, so a test flushes before it looks at the results. Arrival times are passed in as seconds,
 * which lets the tests place batches early, late or on time without waiting. Rendered blocks are
 * addressed on the same time line, at 48000 frames a second.
 */
#include "VavirAzozuzOda/browser/BrowserAudioCapture.h"
#include "VavirAzozuzOda/audio/AudioClock.h"
#include "platform/foundation/Bytes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace divezuz {
namespace {

/// A batch message whose every sample is `value` (16-bit), or whose payload is `bytes` long.
std::string batch(const std::string& sid, const std::string& rate, const std::string& index,
                  const std::string& frames, std::int16_t value = 1000,
                  std::optional<std::size_t> bytes = {}) {
    // Four bytes a frame: two channels of 16 bits, so 2048 frames make 8192 bytes. A negative
    // count gives an empty payload instead of a huge size.
    std::size_t n = bytes ? *bytes : std::size_t(std::max(0, std::atoi(frames.c_str()))) * 4;
    Bytes payload(n);
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        // Low byte first: 1000 is 0x03E8 and is written as E8 03. The cast to unsigned keeps the
        // shift of negative values plain.
        payload[i] = std::uint8_t(std::uint16_t(value) & 0xFF);
        payload[i + 1] = std::uint8_t(std::uint16_t(value) >> 8);
    }
    return fmt::format("{}|{}|{}|{}|{}", sid, rate, index, frames, base64Encode(payload));
}

std::string batch(const std::string& sid, int rate, std::int64_t index, int frames = 2048,
                  std::int16_t value = 1000) {
    return batch(sid, std::to_string(rate), std::to_string(index), std::to_string(frames), value);
}

// `data` is pasted in as raw JSON, so a caller who means a string must include the quotes, as in
// "\"a.1\"".
std::string status(const std::string& kind, const std::string& data) {
    return fmt::format(R"(S|{{"k":"{}","f":"tok","d":{}}})", kind, data);
}

class BrowserAudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { capture.setEnabled(true); }
    // The flush makes the message's effect visible in stats() before the next line of a test runs.
    void send(const std::string& text, double arrival = 100) {
        capture.receive(text, arrival);
        capture.flush();
    }
    BrowserAudioCapture capture{0.06};
};

TEST_F(BrowserAudioCaptureTest, MalformedMessagesAreCountedWithTheirReason) {
    const std::string big = std::to_string((std::int64_t(1) << 53) + 1);
    // The three base64 payloads have the eight characters that one frame of four bytes needs, so
    // their length alone does not give them away; a space, an asterisk or a newline stands where a
    // valid character should be. The 8191-byte payload is one byte short of 2048 frames.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a|48000|0|2048", "header"},
        {batch("a", "48000", "0", "0"), "fields"},
        {batch("a", "48000", "0", "16385"), "fields"},
        {batch("a", "7999", "0", "2048"), "fields"},
        {batch("a", "384001", "0", "2048"), "fields"},
        {batch("a", "48000", "-1", "2048"), "fields"},
        {batch("a", "48000", big, "2048"), "fields"},
        {batch("a", "48k", "0", "2048"), "fields"},
        {batch("a", "48000", "0", "2048", 1, 8191), "fields"},
        {"a|48000|0|1|AAA AA==", "fields"},
        {"a|48000|0|1|AAA*AA==", "fields"},
        {"a|48000|0|1|AAAAAA=\n", "fields"},
        {"S|not json", "status"},
        {R"(S|{"d":1})", "status"},
        {R"(S|{"k":7})", "status"},
        {"S|[1,2]", "status"},
    };
    int count = 0;
    for (const auto& [text, reason] : cases) {
        send(text);
        const auto stats = capture.stats();
        EXPECT_EQ(stats.malformed, ++count) << text.substr(0, 40);
        EXPECT_EQ(stats.errors.back(), reason) << text.substr(0, 40);
    }
    EXPECT_EQ(capture.stats().batches, 0);
    EXPECT_EQ(capture.stats().errors.size(), 8u) << "the eight most recent";

    // Signs are allowed; 2^53 itself is the largest index.
    send(batch("b", "+48000", "+0", "+2048"));
    send(batch("c", "48000", std::to_string(std::int64_t(1) << 53), "16"));
    EXPECT_EQ(capture.stats().batches, 2);
    EXPECT_EQ(capture.stats().malformed, count);
}

TEST_F(BrowserAudioCaptureTest, StreamsKeepTheirFirstRate) {
    send(batch("k.1", 48000, 0));
    send(batch("k.1", 44100, 2048));
    // Continues at index 2048, right after the first batch, and arrives one batch length (42.7 ms)
    // later, so it is on time.
    send(batch("k.1", 48000, 2048), 100 + 2048.0 / 48000);
    auto stats = capture.stats();
    EXPECT_EQ(stats.batches, 2) << "the other rate's batch is lost without a count";
    EXPECT_EQ(stats.malformed, 0);
    EXPECT_EQ(stats.streamsSeen, 1);

    send(batch("k.2", 44100, 0));
    capture.flush();
    ASSERT_TRUE(capture.stream("k.1") && capture.stream("k.2"));
    // 48000 is the output rate and needs no converter; 44100 does.
    EXPECT_FALSE(capture.stream("k.1")->resampled());
    EXPECT_TRUE(capture.stream("k.2")->resampled());
    EXPECT_EQ(capture.stats().rates, (std::vector<int>{48000, 44100}));
    EXPECT_EQ(capture.stats().activeStreams, 2);
}

TEST_F(BrowserAudioCaptureTest, StatusMessages) {
    capture.setEnabled(false);
    send(status("tts", "null"));
    EXPECT_EQ(capture.stats().speechBlocked, 1) << "counted with capture off too";
    send(batch("x.1", 48000, 0));
    EXPECT_EQ(capture.stats().batches, 0);
    EXPECT_EQ(capture.stats().malformed, 0) << "dropped without a count";
    capture.setEnabled(true);

    for (int i = 0; i < 17; ++i)
        send(status("ctx", fmt::format(R"({{"s":"tok.{}","r":48000,"m":"mode{}"}})", i, i)));
    // Seventeen modes were reported and sixteen are kept, so mode0, the oldest, has gone.
    EXPECT_EQ(capture.stats().modes.size(), 16u);
    EXPECT_EQ(capture.stats().modes.front(), "mode1");

    const std::string longURL = "https://overlay.example/alert?token=" + std::string(400, 'x');
    send(status("cross", "\"" + longURL + "\""));
    // A value that is not a string still counts as an event, with "?" standing in for the address.
    send(status("cross", "42"));
    auto stats = capture.stats();
    EXPECT_EQ(stats.crossOriginMedia, 2);
    ASSERT_EQ(stats.crossOriginURLs.size(), 2u);
    EXPECT_EQ(stats.crossOriginURLs[0], longURL.substr(0, 300));
    EXPECT_EQ(stats.crossOriginURLs[1], "?");

    send(status("err", "\"route: " + std::string(500, 'e') + "\""));
    EXPECT_EQ(capture.stats().errors.back().size(), 300u);

    // The whole stats object is compared: the end of a stream that was never seen and kinds
    // without an effect must change no counter, not even the malformed one.
    const auto before = capture.stats();
    send(status("end", "\"nobody.1\""));
    send(status("enabled", "true"));
    send(status("whatever", "{}"));
    EXPECT_EQ(capture.stats(), before);
}

TEST_F(BrowserAudioCaptureTest, FloodsAreDroppedBeforeTheQueue) {
    send(std::string(BrowserAudioCapture::kMaxMessageBytes + 1, 'a'));
    EXPECT_EQ(capture.stats().malformed, 1);
    EXPECT_EQ(capture.stats().errors.back(), "flood");

    // Hold the queue; what waits on it is limited to 4 MiB of text.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    // Occupies the queue until `release` is set. The task refers to locals of this test, so it has
    // to finish before they go out of scope; the flush further down sees to that.
    capture.queue().async([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
    });
    // 122884 bytes each, so 34 fit into 4 MiB (4178056 bytes) and the other 6 of the 40 are
    // dropped. The JSON is valid but has no "k", so each queued message is counted as malformed
    // once it is parsed.
    const std::string message = "S|" + std::string(120 * 1024, ' ') + "{}";
    for (int i = 0; i < 40; ++i)
        capture.receive(message, 100);
    // Read while the queue is still held, so it counts only what receive() itself refused; the 1
    // is the oversized message from above.
    const int dropped = capture.stats().malformed - 1;
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    capture.flush();
    const int queued = int(BrowserAudioCapture::kMaxQueuedBytes / message.size());
    EXPECT_EQ(dropped, 40 - queued);
    EXPECT_EQ(capture.stats().malformed, 1 + dropped + queued) << "the queued ones are bad status messages";
}

TEST_F(BrowserAudioCaptureTest, SlotsAreSharedOutAndReused) {
    // Eight streams fill the eight slots; a ninth takes the least recently used one.
    for (int i = 0; i < 8; ++i)
        send(batch(fmt::format("s.{}", i), 48000, 0), 100 + i * 0.01);
    EXPECT_EQ(capture.slotCount(), 8);
    send(batch("s.8", 48000, 0), 100.5);
    capture.flush();
    EXPECT_EQ(capture.slotCount(), 8);
    // s.0 arrived at 100.00, before the others, so its slot is the one taken.
    EXPECT_EQ(capture.slot(0).owner, "s.8");
    EXPECT_FALSE(capture.stream("s.0")) << "the stream that lost its slot is forgotten";
    send(batch("s.0", 48000, 2048), 100.6);
    // Nine different streams, and s.0 counted a second time.
    EXPECT_EQ(capture.stats().streamsSeen, 10) << "and comes back as a new one";
    // With s.0 gone, s.1 from 100.01 was the least recently used.
    EXPECT_EQ(capture.slot(1).owner, "s.0");
}

TEST_F(BrowserAudioCaptureTest, AnEndedStreamsSlotWaitsASecond) {
    send(batch("a.1", 48000, 0), 100);
    send(status("end", "\"a.1\""), 100.1);
    EXPECT_EQ(capture.stats().activeStreams, 0);
    // The owner is cleared at once, but the slot is not given out yet: b.1 comes 0.4 s after the
    // end and gets a new slot, c.1 comes 1.1 s after it and gets this one.
    EXPECT_FALSE(capture.slot(0).owner);
    send(batch("b.1", 48000, 0), 100.5);
    EXPECT_EQ(capture.slotCount(), 2) << "too soon for the ended one's slot";
    send(batch("c.1", 48000, 0), 101.2);
    EXPECT_EQ(capture.slotCount(), 2);
    EXPECT_EQ(capture.slot(0).owner, "c.1");
}

TEST_F(BrowserAudioCaptureTest, RenderMixesTheRingsThatHoldTheBlock) {
    // 7 is a marker: it shows whether render() wrote to the buffer or left it alone.
    std::vector<float> out(2 * 10'000, 7.0f);
    const MediaTime at = AudioClock::time(4'800'000);
    EXPECT_FALSE(capture.render(512, at, out.data())) << "no slot yet";
    EXPECT_EQ(out[0], 7.0f) << "output untouched";

    // Two streams of constant value, five contiguous batches each, arriving on time.
    const double first = 100;
    for (int k = 0; k < 5; ++k) {
        const double arrival = first + (k + 1) * 2048.0 / 48000;
        capture.receive(batch("one.1", 48000, k * 2048, 2048, 1000), arrival);
        capture.receive(batch("two.1", 48000, k * 2048, 2048, 3000), arrival);
    }
    capture.flush();
    // The first batch ends 0.06 s after it arrived.
    const std::int64_t start = AudioClock::position(first + 0.06);
    EXPECT_EQ(capture.slot(0).pcm->ring().range().first, start);

    // Also returns false, but unlike the call without a slot it clears the buffer.
    EXPECT_FALSE(capture.render(512, AudioClock::time(start - 100'000), out.data()));
    EXPECT_EQ(out[0], 0.0f) << "no ring holds that time: silence";

    // Five batches hold 10240 frames, so 10000 lie wholly inside both rings.
    ASSERT_TRUE(capture.render(10'000, AudioClock::time(start), out.data()));
    // The streams are added without scaling down: 4000 / 32767 is about 0.122.
    const float expected = (1000.0f + 3000.0f) / 32767.0f;
    // Looks at both sides of frames 4096 and 8192, where a block rendered in pieces could show a
    // seam, and reads the right channel.
    for (int i : {0, 4095, 4096, 8191, 8192, 9999})
        EXPECT_NEAR(out[2 * std::size_t(i) + 1], expected, 1e-6) << "frame " << i;

    capture.setEnabled(false);
    std::fill(out.begin(), out.end(), 7.0f);
    EXPECT_FALSE(capture.render(512, AudioClock::time(start), out.data()));
    EXPECT_EQ(out[0], 7.0f);
}

TEST_F(BrowserAudioCaptureTest, TheMixersPlayheadReachesEveryStreamSoALateBatchWidensItsAllowance) {
    // Two streams; the mixer plays each 1024-frame block 0.1 s after its time, as its thread does.
    std::int64_t next = AudioClock::position(99.5);
    std::vector<float> block(2 * 1024);
    const auto playUntil = [&](double now) {
        for (; double(next) / 48000 + 0.1 <= now; next += 1024)
            capture.render(1024, AudioClock::time(next), block.data());
    };
    // Batches 23 to 28 are due between 101.02 and 101.24 and all arrive at 101.25. The first is
    // about 0.23 s late, more than the 0.06 s allowance and the mixer's 0.1 s cover together.
    const auto arrival = [](int k) {
        const double onTime = 100 + (k + 1) * 2048.0 / 48000;
        return onTime >= 101 && onTime < 101.25 ? 101.25 : onTime; // the main thread stalls
    };
    for (int k = 0; k < 60; ++k) {
        // The mixer plays up to the arrival before the batches go in, so the late ones meet a
        // playhead that has already moved on.
        playUntil(arrival(k));
        capture.receive(batch("one.1", 48000, k * 2048), arrival(k));
        capture.receive(batch("two.1", 48000, k * 2048), arrival(k));
        capture.flush();
    }
    EXPECT_EQ(capture.stats().widenings, 2) << "each stream once";
    EXPECT_GT(capture.stats().allowanceMs, 160);
    EXPECT_EQ(capture.lateFrames(), 0);
}

} // namespace
} // namespace divezuz
