/*
 * Drives the monitoring side of an AudioRing: a reader that trails the writer at a set distance,
 * an output that renders the ring into PipeWire blocks, and a sink that consumes the ring without
 * a device and measures what it read. The reader tests fill the ring with samples that hold their
 * own position, so the first pulled sample tells where the cursor was placed. The output tests
 * give the connection a socket path that leads to no server. Only the sink test depends on real
 * time, with a writer thread running beside the sink.
 */
#include "VavirAzozuzOda/audio/AudioMonitorOutput.h"
#include "VavirAzozuzOda/audio/MonitorReader.h"
#include "VavirAzozuzOda/audio/NullMonitorSink.h"
#include "platform/hostclock/HostClock.h"
#include "platform/pipewire/PipeWireConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace divezuz {
namespace {

// Writes `frames` frames whose left sample is their ring position (exact in float up to 2^24).
void appendNumbered(AudioRing& ring, std::int64_t frames) {
    std::vector<float> block(2 * static_cast<std::size_t>(frames));
    // Must be read before the append, since end() is the position the first new frame will take:
    // after reset(100'000) the first left sample is 100,000.
    const std::int64_t start = ring.end();
    for (std::int64_t i = 0; i < frames; ++i) {
        block[2 * static_cast<std::size_t>(i)] = static_cast<float>(start + i);
        block[2 * static_cast<std::size_t>(i) + 1] = -1;
    }
    ring.append(block.data(), frames);
}

TEST(MonitorReader, PlacesAndKeepsItsCursor) {
    AudioRing ring(2.0);
    // Starting away from zero tells an absolute ring position from a mere offset into the buffer
    // in the checks below.
    ring.reset(100'000);
    appendNumbered(ring, 10'000);
    MonitorReader reader(ring);
    std::vector<float> out(2 * 512);
    // First pull: placed 2,048 behind the end.
    EXPECT_EQ(reader.pull(out.data(), 512), 512);
    // The end is at 110,000, so the first frame read is 107,952. Placing the cursor for the first
    // time already counts as one resync.
    EXPECT_EQ(out[0], 110'000 - 2048);
    EXPECT_EQ(reader.resyncs(), 1);
    // Steady state: consecutive positions, no resync.
    appendNumbered(ring, 512);
    // The first pull left the cursor at 108,464 and the append moved the end to 110,512, so the
    // gap is 2,048 again and the reader simply carries on.
    reader.pull(out.data(), 512);
    EXPECT_EQ(out[0], 110'000 - 2048 + 512);
    EXPECT_EQ(reader.resyncs(), 1);
}

// Each case places a reader in a ring of 30,000 frames, upsets the gap between reader and writer,
// and expects the next pull to resync exactly once and land `expectedLatency` frames behind the
// end.
TEST(MonitorReader, ResyncCases) {
    struct Case {
        const char* name;
        std::int64_t target;
        std::int64_t pull;
        std::function<void(AudioRing&, MonitorReader&, std::vector<float>&)> prepare;
        std::int64_t expectedLatency;
    };
    const Case cases[] = {
        {"writer 10,000 ahead of the cursor", 2048, 512,
         [](AudioRing& ring, MonitorReader& reader, std::vector<float>&) {
             // Appends just enough to put the end 10,000 past the cursor. The first pull started
             // at 27,952 and left the cursor at 28,464, so 8,464 frames are written and the end
             // becomes 38,464.
             appendNumbered(ring, reader.cursor() + 10'000 - ring.end());
         },
         2048},
        {"reader caught up with the writer", 2048, 512,
         [](AudioRing&, MonitorReader& reader, std::vector<float>& out) {
             // Three pulls of 512 take the cursor from 28,464 to 30,000, the ring's end. Nothing
             // is left for the pull under test, which has to go back 2,048 frames.
             while (reader.cursor() < 30'000)
                 reader.pull(out.data(), 512);
         },
         2048},
        {"a larger target places further back", 4800, 512,
         [](AudioRing& ring, MonitorReader& reader, std::vector<float>&) {
             appendNumbered(ring, reader.cursor() + 20'000 - ring.end());
         },
         4800},
        {"2,000-frame requests raise the latency", 2048, 2000,
         [](AudioRing& ring, MonitorReader& reader, std::vector<float>&) {
             // The target is the same 2,048 as in the first case. Only the request size differs,
             // and it alone moves the expected distance to 5,024.
             appendNumbered(ring, reader.cursor() + 20'000 - ring.end());
         },
         5024},
    };
    for (const auto& c : cases) {
        AudioRing ring(2.0);
        ring.reset(0);
        appendNumbered(ring, 30'000);
        MonitorReader reader(ring);
        std::vector<float> out(2 * static_cast<std::size_t>(c.pull));
        reader.pull(out.data(), c.pull); // placed
        c.prepare(ring, reader, out);
        // Set after `prepare`, so the pulls made there still run with the reader's initial target
        // and the new one first counts in the pull under test.
        reader.setTargetLatencyFrames(c.target);
        // Taken after the first placement and after `prepare`, as both may resync; the check then
        // covers the last pull alone.
        const int before = reader.resyncs();
        reader.pull(out.data(), c.pull);
        EXPECT_EQ(reader.resyncs(), before + 1) << c.name;
        EXPECT_EQ(out[0], static_cast<float>(ring.end() - c.expectedLatency)) << c.name;
    }
}

TEST(AudioMonitorOutput, RenderFillsAtMost8192FramesAndSilencesTheRest) {
    AudioRing ring(2.0);
    ring.reset(0);
    // With 40,000 frames in the ring, silence from frame 8,192 on comes from the limit on one
    // render and not from a shortage of samples.
    std::vector<float> full(2 * 40'000, 0.5f);
    ring.append(full.data(), 40'000);
    PipeWireConnection connection({"/nonexistent/pipewire-0", std::chrono::milliseconds(60'000)});
    // The connection lives on the stack, so the shared pointer gets a deleter that does nothing.
    // The connection has to be declared before the output, so that it is destroyed after it.
    AudioMonitorOutput output(ring, std::shared_ptr<PipeWireConnection>(&connection, [](auto*) {}));

    // 9 is neither the ring's 0.5 nor silence, so a sample that render() failed to write would
    // show.
    std::vector<float> left(10'000, 9.f), right(10'000, 9.f), third(10'000, 9.f);
    PipeWireStream::Block block;
    block.planes[0] = left.data();
    block.planes[1] = right.data();
    block.planes[2] = third.data();
    block.capacityFrames[0] = block.capacityFrames[1] = block.capacityFrames[2] = 10'000;
    block.planeCount = 3;
    block.requested = 10'000;
    // The return value counts the whole request, including the 1,808 frames of silence after the
    // first 8,192.
    EXPECT_EQ(output.render(block), 10'000u);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(right[8191], 0.5f);
    EXPECT_EQ(left[8192], 0.f);
    EXPECT_EQ(right[9999], 0.f);
    EXPECT_EQ(third[0], 0.f); // a plane it does not fill is silenced, not left as it was

    // An interleaved or one-plane layout is not one it fills: silence, never stale memory.
    std::vector<float> only(2048, 9.f);
    PipeWireStream::Block mono;
    mono.planes[0] = only.data();
    mono.capacityFrames[0] = 2048;
    mono.planeCount = 1;
    mono.requested = 1024;
    output.render(mono);
    EXPECT_EQ(only[0], 0.f);
    EXPECT_EQ(only[1023], 0.f);
}

TEST(AudioMonitorOutput, WithoutAServerItFailsWithAReason) {
    AudioRing ring(2.0);
    PipeWireConnection connection({"/nonexistent/pipewire-0", std::chrono::milliseconds(60'000)});
    AudioMonitorOutput output(ring, std::shared_ptr<PipeWireConnection>(&connection, [](auto*) {}));
    // start() does not throw here when the server is absent; the failure is read from isRunning()
    // and lastError() afterwards.
    output.start(std::nullopt);
    EXPECT_FALSE(output.isRunning());
    ASSERT_TRUE(output.lastError());
    EXPECT_EQ(*output.lastError(), "The PipeWire sound server is not running");
    EXPECT_FALSE(output.deviceName());
}

TEST(NullMonitorSink, MeasuresWhatItConsumes) {
    AudioRing ring(2.0);
    NullMonitorSink sink(ring);
    auto fresh = sink.measured();
    // The RMS levels are in decibels, where silence is minus infinity, while the peak is linear
    // and starts at 0.
    EXPECT_TRUE(std::isinf(fresh.rmsL) && fresh.rmsL < 0);
    EXPECT_TRUE(std::isinf(fresh.rmsR) && fresh.rmsR < 0);
    EXPECT_EQ(fresh.peak, 0.f);
    EXPECT_EQ(fresh.frames, 0);

    // A full-scale sine written in real time while the sink consumes it.
    std::atomic<bool> writing{true};
    ring.reset(0);
    std::thread writer([&] {
        std::vector<float> block(2 * 480);
        std::int64_t n = 0;
        // The deadline moves on by a fixed step from the previous one, not from the current time,
        // so a late wake-up doesn't slow the average rate. One block of 480 frames is 10 ms at
        // 48,000 Hz.
        auto next = HostClock::now();
        while (writing) {
            // `n` runs on across blocks, which keeps the sine continuous; restarting it would put
            // a jump at each block edge and disturb the measured levels.
            for (int i = 0; i < 480; ++i, ++n) {
                const float v = static_cast<float>(
                    std::sin(2 * std::numbers::pi * 997 * static_cast<double>(n) / 48'000));
                block[2 * static_cast<std::size_t>(i)] = block[2 * static_cast<std::size_t>(i) + 1] = v;
            }
            ring.append(block.data(), 480);
            next += 10'000'000;
            HostClock::waitUntil(next);
        }
    });
    // Polls for up to 30 seconds (3,000 sleeps of 10 ms) and asks once more at the end, so the
    // result reflects the condition and not the loop count.
    const auto waitUntil = [](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    ASSERT_TRUE(waitUntil([&] { return ring.end() > 4800; }));
    sink.start();
    sink.start(); // a second start starts no second thread
    ASSERT_TRUE(waitUntil([&] { return sink.measured().frames > 4800; })) << "the reader has settled";
    // The sink keeps pace with the host clock, catching up when it wakes late: what it counts is judged
    // against that clock over the span it counted, however long this thread takes to look.
    sink.reset();
    const auto from = HostClock::now();
    ASSERT_TRUE(waitUntil([&] { return sink.measured().frames >= 48'000; }));
    const double seconds = HostClock::seconds(HostClock::now() - from);
    // Copied before the sink is stopped and restarted, so the restart can't alter the figures
    // checked below.
    auto m = sink.measured();
    sink.stop();
    sink.start(); // restart after stop: the old thread is gone, one reader again
    sink.stop();
    writing = false;
    writer.join();
    // The tolerance of 4,000 frames is about 83 ms of sound, room for the reader's uneven steps
    // and the polling delay.
    EXPECT_NEAR(static_cast<double>(m.frames), 48'000 * seconds, 4'000);
    // A full-scale sine has an RMS of 1/√2, and 20 * log10(1/√2) is -3.01 dB.
    EXPECT_NEAR(m.rmsL, -3.01, 0.3);
    EXPECT_NEAR(m.rmsR, -3.01, 0.3);
    EXPECT_NEAR(m.peak, 1.0, 0.01);
}

} // namespace
} // namespace divezuz
