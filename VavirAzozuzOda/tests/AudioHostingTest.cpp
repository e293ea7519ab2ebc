/*
 * Checks plug-in hosting from the inside out: an effect backend is wrapped in a HostedAudioUnit,
 * one or two units form a HostedUnitSet, and a HostedUnitSlot publishes a set to a reading thread.
 * The fake effect adds 1 to each sample, which tells rendered frames from untouched ones. Replaced
 * sets are released on the main queue, which the slot tests swap for a virtual one whose time they
 * advance by hand. The loader test instead opens a real unit on the machine it runs on.
 */
#include "AudioFilterTestSupport.h"

#include "VavirAzozuzOda/audio/AudioUnitLoader.h"
#include "VavirAzozuzOda/audio/HostedUnitSlot.h"
#include "VavirAzozuzOda/audio/HostingMainQueue.h"

#include "platform/dispatch/VirtualMainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace divezuz;
using namespace divezuz::testing;

namespace {

/// An effect that adds 1 to every sample and remembers each call; it can fail on one call.
class FakeEffect : public HostedUnitBackend {
public:
    struct Call {
        int frames;
        std::int64_t sampleTime;
    };
    // `failOn` is the zero-based index of the call that fails; the default of -1 matches no call.
    FakeEffect(int maxChunk, double latency = 0, int failOn = -1)
        : maxChunk_(maxChunk), latency_(latency), failOn_(failOn) {}

    int render(const float* const* in, float* const* out, int frames, std::int64_t sampleTime) override {
        // The call is recorded before the failure check, so a failing call uses up its index and
        // the next one succeeds.
        calls.push_back({frames, sampleTime});
        if (static_cast<int>(calls.size()) - 1 == failOn_) return -50;
        for (int c = 0; c < 2; ++c) {
            // A channel with no output pointer is skipped, and its input is not read either.
            if (!out[c]) continue;
            for (int i = 0; i < frames; ++i)
                out[c][i] = in[c][i] + 1;
        }
        return 0;
    }
    int maxFramesToRender() const override { return maxChunk_; }
    double latencySeconds() const override { return latency_; }
    void reset() override {}
    void setParameter(std::uint64_t, float) override {}

    std::vector<Call> calls;

private:
    int maxChunk_;
    double latency_;
    int failOn_;
};

// Builds a unit for at most 1,024 frames at 48 kHz. The pointer handed out through `effect` is
// taken before the backend moves into the unit; it does not own the effect and is valid only while
// the unit lives.
std::shared_ptr<HostedAudioUnit> unit(int channels, int maxChunk, int failOn = -1,
                                      FakeEffect** effect = nullptr) {
    auto backend = std::make_unique<FakeEffect>(maxChunk, 0, failOn);
    if (effect) *effect = backend.get();
    return std::make_shared<HostedAudioUnit>(std::move(backend), channels, 1024, 48'000);
}

/// Installs a virtual main queue for the hosting code while a test runs.
struct VirtualHostingQueue {
    VirtualHostingQueue() { HostingMainQueue::set(&queue); }
    ~VirtualHostingQueue() {
        // Pending work runs while this queue is still installed, so releases queued by the test
        // finish before the hosting code loses the queue.
        queue.runUntilIdle();
        HostingMainQueue::set(nullptr);
    }
    VirtualMainQueue queue;
};
} // namespace

TEST(HostedAudioUnit, RendersInChunksTheEffectAccepts) {
    FakeEffect* effect = nullptr;
    auto u = unit(2, 256, -1, &effect);
    EXPECT_EQ(u->renderChunk(), 256);
    OwnedStereo block(2048);
    block.fill(0.5f, 0.25f);
    EXPECT_TRUE(
        u->render(block.buffer.left, block.buffer.right, block.buffer.left, block.buffer.right, 2048, 9000));
    // The unit cuts the request to its own 1,024 frames and splits those by the effect's limit of
    // 256. The sample times advance with the chunks: 9000, 9256, 9512 and 9768.
    ASSERT_EQ(effect->calls.size(), 4u) << "a 2,048-frame block on a 1,024-frame unit renders 1,024";
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(effect->calls[k].frames, 256);
        EXPECT_EQ(effect->calls[k].sampleTime, 9000 + 256 * k);
    }
    EXPECT_EQ(block.buffer.left[1023], 1.5f);
    EXPECT_EQ(block.buffer.right[0], 1.25f);
    EXPECT_EQ(block.buffer.left[1024], 0.5f) << "beyond maxFrames nothing is touched";

    EXPECT_EQ(unit(2, 0)->renderChunk(), 1) << "an effect that reports 0 renders one frame at a time";
    // 0.0101 s at 48 kHz is 484.8 frames, reported as 485. A negative latency counts as none.
    EXPECT_EQ(HostedAudioUnit(std::make_unique<FakeEffect>(512, 0.0101), 2, 1024, 48'000).latencyFrames(),
              485);
    EXPECT_EQ(HostedAudioUnit(std::make_unique<FakeEffect>(512, -1), 2, 1024, 48'000).latencyFrames(), 0);
}

TEST(HostedAudioUnit, AFailedChunkPutsTheWholeBlockBack) {
    // The second of four chunks fails. Rendering is in place, so by then the first 256 frames have
    // already become 1.5 and 1.25 and must be restored from a saved copy of the input.
    auto u = unit(2, 256, 1);
    OwnedStereo block(1024);
    block.fill(0.5f, 0.25f);
    EXPECT_FALSE(
        u->render(block.buffer.left, block.buffer.right, block.buffer.left, block.buffer.right, 1024, 0));
    EXPECT_EQ(block.buffer.left[0], 0.5f) << "also the chunk already rendered";
    EXPECT_EQ(block.buffer.right[1023], 0.25f);
    // The count goes up once for the block, and the status is the value the effect returned.
    EXPECT_EQ(u->renderErrors(), 1);
    EXPECT_EQ(u->lastErrorStatus(), -50);
    EXPECT_TRUE(
        u->render(block.buffer.left, block.buffer.right, block.buffer.left, block.buffer.right, 1024, 0))
        << "the next block renders normally";

    auto mono = unit(1, 1024);
    block.fill(0.5f, 0.25f);
    mono->render(block.buffer.left, block.buffer.right, block.buffer.left, block.buffer.right, 1024, 0);
    EXPECT_EQ(block.buffer.left[5], 1.5f);
    EXPECT_EQ(block.buffer.right[5], 0.25f) << "one channel: the right side is neither read nor written";
}

TEST(HostedUnitSet, LayoutsShareTheBlock) {
    OwnedStereo block(1024);
    // The mono unit gets (1 + 0) / 2 = 0.5, adds 1, and the result goes to both sides.
    HostedUnitSet mid(HostedUnitLayout::mid, unit(1, 1024));
    block.fill(1, 0);
    EXPECT_TRUE(mid.render(block.buffer.left, block.buffer.right, 1024, 0));
    EXPECT_EQ(block.buffer.left[7], 1.5f) << "the unit hears (L + R) / 2";
    EXPECT_EQ(block.buffer.right[7], 1.5f);

    // After a failure the original sides come back, not the 0.5 mix: unequal inputs of 1 and 0
    // make the difference visible.
    HostedUnitSet failingMid(HostedUnitLayout::mid, unit(1, 1024, 0));
    block.fill(1, 0);
    EXPECT_FALSE(failingMid.render(block.buffer.left, block.buffer.right, 1024, 0));
    EXPECT_EQ(block.buffer.left[7], 1);
    EXPECT_EQ(block.buffer.right[7], 0);

    // The first unit serves the left channel and the second the right. One failure makes the
    // result false without stopping the other unit.
    HostedUnitSet dual(HostedUnitLayout::dualMono, unit(1, 1024, 0), unit(1, 1024));
    block.fill(0.5f, 0.25f);
    EXPECT_FALSE(dual.render(block.buffer.left, block.buffer.right, 1024, 0));
    EXPECT_EQ(block.buffer.left[3], 0.5f) << "the failed primary leaves its channel";
    EXPECT_EQ(block.buffer.right[3], 1.25f) << "the secondary still runs";
    EXPECT_EQ(dual.units().size(), 2u);

    OwnedStereo longer(2048);
    longer.fill(0, 0);
    HostedUnitSet stereo(HostedUnitLayout::stereo, unit(2, 1024));
    EXPECT_TRUE(stereo.render(longer.buffer.left, longer.buffer.right, 2048, 0));
    EXPECT_EQ(longer.buffer.left[1023], 1);
    EXPECT_EQ(longer.buffer.left[1024], 0) << "only the set's capacity is processed";
}

TEST(HostedUnitSlot, ReplacedSetsGoOnlyWhenNoReadCanHoldThem) {
    VirtualHostingQueue host;
    auto slot = std::make_unique<HostedUnitSlot>();
    auto first = std::make_shared<HostedUnitSet>(HostedUnitLayout::stereo, unit(2, 1024));
    std::weak_ptr<HostedUnitSet> firstAlive = first;
    // The set is moved in so that the test keeps only a weak pointer; a strong one left here would
    // keep the set alive and hide when the slot lets go.
    slot->swap(std::move(first));
    EXPECT_TRUE(slot->isReady());

    // Outside a read: released on the next turn of the main queue.
    slot->swap(std::make_shared<HostedUnitSet>(HostedUnitLayout::stereo, unit(2, 1024)));
    EXPECT_FALSE(firstAlive.expired()) << "never on the writer's own call";
    host.queue.runUntilIdle();
    EXPECT_TRUE(firstAlive.expired());

    // Inside a read: kept until that read ends, checked every 2 ms.
    std::weak_ptr<HostedUnitSet> secondAlive = slot->current();
    // The raw pointer from beginRead owns nothing. It stays valid until the matching endRead, even
    // if the writer swaps the set out in between.
    HostedUnitSet* reading = slot->beginRead();
    ASSERT_EQ(reading, secondAlive.lock().get());
    slot->swap(nullptr);
    EXPECT_FALSE(slot->isReady());
    host.queue.runUntilIdle();
    // 10 ms covers several of the 2 ms checks, and each must find the read still open and try
    // again.
    host.queue.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(secondAlive.expired()) << "the audio thread still holds it";
    slot->endRead();
    // 3 ms is enough for one more check, which now finds no read in progress.
    host.queue.advance(std::chrono::milliseconds(3));
    EXPECT_TRUE(secondAlive.expired());

    // A slot that goes releases what it holds at once.
    auto last = std::make_shared<HostedUnitSet>(HostedUnitLayout::stereo, unit(2, 1024));
    std::weak_ptr<HostedUnitSet> lastAlive = last;
    slot->swap(std::move(last));
    // No queue turn follows: destroying the slot has to release the set by itself.
    slot.reset();
    EXPECT_TRUE(lastAlive.expired());
}

TEST(AudioUnitLoader, ErrorsAndTheirTexts) {
    using K = AudioUnitHostError::Kind;
    struct Case {
        AudioUnitHostError error;
        const char* text;
    };
    for (const Case& c :
         {Case{AudioUnitHostError::instantiationFailed("unknown error"),
               "The plug-in could not be opened (unknown error)."},
          Case{AudioUnitHostError::allocationFailed("-10875"),
               "The plug-in could not prepare to render (-10875)."},
          Case{AudioUnitHostError::of(K::notInstalled), "The plug-in is not installed on this computer."},
          Case{AudioUnitHostError::of(K::notAnEffect), "The plug-in has no audio input or output."},
          Case{AudioUnitHostError::of(K::unsupportedFormat),
               "The plug-in does not accept 48 kHz Float32 audio in mono or stereo."}})
        EXPECT_EQ(c.error.message(), c.text);

    EXPECT_TRUE(AudioUnitLoader::loadNow({}).value().empty());
    // kVoiceIsolation must be installed on the machine running the test. It is expected to load
    // with one channel and to refuse two.
    AudioUnitLoader::Request isolation;
    isolation.description = AudioUnitLoader::kVoiceIsolation;
    isolation.channelPreference = {1};
    AudioUnitLoader::Request missing = isolation;
    missing.description.subtype = fourCC("nope");
    // One unit that cannot be found fails the whole request, although the first one would load.
    EXPECT_EQ(AudioUnitLoader::loadNow({isolation, missing}).error(),
              AudioUnitHostError::of(K::notInstalled));
    AudioUnitLoader::Request stereoOnly = isolation;
    stereoOnly.channelPreference = {2};
    EXPECT_EQ(AudioUnitLoader::loadNow({stereoOnly}).error(), AudioUnitHostError::of(K::unsupportedFormat));
    // The same description twice gives two separate entries, not one shared result.
    auto two = AudioUnitLoader::loadNow({isolation, isolation});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0]->channels(), 1);
}

// A real reader thread renders every published set while the writer swaps sets as fast as it can
// and retires them on the (virtual) main queue: no set is ever torn down while a read holds it.
TEST(HostedUnitSlot, ReaderNeverSeesARetiredSet) {
    // The destructor clears `alive`, and a render that finds it cleared adds to `misuse`. That
    // counter belongs to the test, so it outlasts the backends.
    struct Watched : HostedUnitBackend {
        explicit Watched(std::atomic<int>& misuse) : misuse(misuse) {}
        ~Watched() override { alive.store(false); }
        int render(const float* const*, float* const*, int, std::int64_t) override {
            if (!alive.load()) misuse.fetch_add(1);
            return 0;
        }
        int maxFramesToRender() const override { return 64; }
        double latencySeconds() const override { return 0; }
        void reset() override {}
        void setParameter(std::uint64_t, float) override {}
        std::atomic<bool> alive{true};
        std::atomic<int>& misuse;
    };
    VirtualHostingQueue host;
    std::atomic<int> misuse{0};
    // Declared after the virtual queue and therefore destroyed before it, so the slot goes while
    // the queue is still installed.
    HostedUnitSlot slot;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> reads{0};
    std::thread reader([&] {
        std::vector<float> l(64), r(64);
        while (!stop.load()) {
            // endRead follows each beginRead, also when the slot was empty and gave null.
            if (HostedUnitSet* set = slot.beginRead()) set->render(l.data(), r.data(), 64, 0);
            slot.endRead();
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 3000; ++i) {
        auto unit = std::make_shared<HostedAudioUnit>(std::make_unique<Watched>(misuse), 2, 64, 48'000);
        // Each seventh swap, starting with the first, empties the slot, so the reader also meets
        // null between sets.
        slot.swap(i % 7 == 0 ? nullptr : std::make_shared<HostedUnitSet>(HostedUnitLayout::stereo, unit));
        host.queue.runUntilIdle();
        // Advancing 2 ms lets a release that was put off by an open read be tried again.
        host.queue.advance(std::chrono::milliseconds(2));
    }
    // Waits for 10,000 reads, so the test cannot pass with a reader that hardly ran.
    while (reads.load() < 10'000)
        std::this_thread::yield();
    stop = true;
    reader.join();
    // With the reader joined no read is open, so the remaining checks can release the sets still
    // waiting.
    host.queue.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(misuse.load(), 0);
    EXPECT_EQ(host.queue.pendingCount(), 0u) << "every retired set was released";
}
