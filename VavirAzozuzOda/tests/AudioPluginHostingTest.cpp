/*
 * Exercises LV2 plug-in hosting from the catalog through loading, processing, saved state and
 * editor windows, using real plug-ins and specially built faulty ones. A processor gets a filter
 * spec through update(), loads on a worker thread and publishes the result through the hosting
 * main queue, so a test must pump that queue before it looks at the outcome. Until a plug-in is
 * ready, or when its load fails, audio passes through unchanged. Tests that depend on plug-ins or
 * programs that may be absent skip themselves or leave out that part.
 */
#include "AudioFilterTestSupport.h"

#include "VavirAzozuzOda/audio/AudioUnitCatalog.h"
#include "VavirAzozuzOda/audio/AudioUnitProcessor.h"
#include "VavirAzozuzOda/audio/HostingMainQueue.h"
#include "VavirAzozuzOda/audio/Lv2Editor.h"
#include "VavirAzozuzOda/audio/Lv2Unit.h"
#include "VavirAzozuzOda/audio/PluginTrial.h"

#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/log/LogSink.h"
#include "platform/text/UnicodeText.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace divezuz;
using namespace divezuz::testing;

namespace {
// Plug-ins come from the build's own LV2_PATH: the installed bundles, linked, and the test-built ones
// (faulty effects, the worker gain). Set before anything loads the LV2 world.
const bool kLv2PathSet = setenv("LV2_PATH", DIVEZUZ_LV2_PATH, 1) == 0;

// The catalog finds plug-ins by URI; tests check these with installed() before relying on them.
const std::string kSc4 = "http://plugin.org.uk/swh-plugins/sc4";
const std::string kAmp = "http://plugin.org.uk/swh-plugins/amp";
const std::string kDpl = "http://gareus.org/oss/lv2/dpl#stereo";
const std::string kMidigen = "http://gareus.org/oss/lv2/midigen";
const std::string kLspCompressor = "http://lsp-plug.in/plugins/lv2/compressor_stereo";

// Goes from the URI to the three component codes and back to a catalog entry, the same route a
// stored filter reference takes.
bool installed(const std::string& uri) {
    return AudioUnitCatalog::entry(AudioUnitCatalog::componentFor(uri)).has_value();
}

// Every call has a new filter id, so two specs for the same plug-in differ in id even when the
// component and state are equal. Without a state the plug-in starts from its defaults.
AudioFilterSpec pluginSpec(const std::string& uri, std::optional<Bytes> state = std::nullopt) {
    AudioFilterSpec spec(Uuid::random(), AudioFilterKind::audioUnit);
    const auto d = AudioUnitCatalog::componentFor(uri);
    AudioUnitRef ref;
    ref.type = d.type;
    ref.subtype = d.subtype;
    ref.manufacturer = d.manufacturer;
    ref.state = std::move(state);
    spec.audioUnit = ref;
    return spec;
}

// Installs a hand-run main queue for the lifetime of a test. Declare it before the processors:
// they are then destroyed first, and work they leave on the queue is run by the destructor before
// the queue is taken out.
struct VirtualHostingQueue {
    VirtualHostingQueue() { HostingMainQueue::set(&queue); }
    ~VirtualHostingQueue() {
        // Must come before the queue is unset, so that pending callbacks still run while the
        // hosting code can reach it.
        queue.runUntilIdle();
        HostingMainQueue::set(nullptr);
    }
    /// Runs the queue until `done` holds; loads finish on worker threads in real time.
    bool pumpUntil(const std::function<bool()>& done) {
        // The limit is in real time, because loads run on real threads even though the queue
        // itself is virtual. A load that never finishes fails the test after 20 s instead of
        // hanging it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            queue.runUntilIdle();
            if (std::chrono::steady_clock::now() > giveUp) return false;
            // Gives the worker threads time to finish; spinning on an idle queue would only burn
            // the processor.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    VirtualMainQueue queue;
};

/// Interleaved stereo through a processor in 1,024-frame blocks.
std::vector<float> runStereo(AudioFilterProcessor& p, const std::vector<float>& interleaved) {
    // One context serves the whole run and its position moves on with the frames, so the plug-in
    // sees a continuous stream. The processor keeps its state too: a second call on the same one
    // continues where the first stopped.
    AudioProcessContext context(48'000, kFilterBlock, 0);
    std::vector<float> out(interleaved.size());
    OwnedStereo block(kFilterBlock);
    const std::size_t frames = interleaved.size() / 2;
    for (std::size_t at = 0; at < frames; at += kFilterBlock) {
        // The last block is cut to what is left. For 144,000 frames that is a block of 640 after
        // 140 full ones.
        const int n = static_cast<int>(std::min<std::size_t>(kFilterBlock, frames - at));
        for (int i = 0; i < n; ++i) {
            block.buffer.left[i] = interleaved[2 * (at + i)];
            block.buffer.right[i] = interleaved[2 * (at + i) + 1];
        }
        p.process(block.buffer, n, context);
        context.position += n;
        for (int i = 0; i < n; ++i) {
            out[2 * (at + i)] = block.buffer.left[i];
            out[2 * (at + i) + 1] = block.buffer.right[i];
        }
    }
    return out;
}

std::vector<float> testSignal(int frames) {
    // The channels carry different material, noise on the left and a 440 Hz tone on the right, so
    // swapped or merged channels would show.
    auto left = whiteNoise(0.3f, frames, 11), right = sine(440, 0.6f, frames);
    std::vector<float> out(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Loud and quiet stretches, so compressors and limiters work and release.
        const float envelope = (i / 24'000) % 2 == 0 ? 1.0f : 0.1f;
        out[2 * static_cast<std::size_t>(i)] = left[static_cast<std::size_t>(i)] * envelope;
        out[2 * static_cast<std::size_t>(i) + 1] = right[static_cast<std::size_t>(i)] * envelope;
    }
    return out;
}
} // namespace

TEST(AudioUnitCatalog, BuiltInFirstThenMakersAndCodesMapBack) {
    ASSERT_TRUE(kLv2PathSet);
    // The built-in effect is expected at index 0, outside the sorted part.
    const auto entries = AudioUnitCatalog::installedEffects();
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(entries[0].isBuiltIn());
    EXPECT_EQ(AudioUnitCatalog::codeString(entries[0].ref), "aufx vois appl");
    // Starts at 2 because it looks back one entry: the first pair compared is 1 and 2, which
    // leaves the built-in entry out of the ordering by maker.
    for (std::size_t i = 2; i < entries.size(); ++i)
        EXPECT_LE(localizedStandardCompare(entries[i - 1].manufacturerName, entries[i].manufacturerName), 0)
            << entries[i - 1].name << " / " << entries[i].name;
    for (const auto& e : entries) {
        if (e.isBuiltIn()) continue;
        EXPECT_NE(e.ref.manufacturer, fourCC("appl")) << e.uri;
        // The codes are derived from the URI, so looking them up must lead back to the same
        // plug-in. Two plug-ins with equal codes would make one of them fail here.
        EXPECT_EQ(AudioUnitCatalog::entry({e.ref.type, e.ref.subtype, e.ref.manufacturer})->uri, e.uri);
    }
    if (installed(kMidigen)) {
        EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const auto& e) {
            return e.uri == kMidigen;
        })) << "a MIDI generator is not an effect";
    }
    AudioUnitRef odd;
    odd.type = fourCC("aufx");
    // Bytes 1 to 4 are not printable characters, so this code has to be shown in hexadecimal while
    // the other two stay as text.
    odd.subtype = 0x01020304;
    odd.manufacturer = fourCC("appl");
    EXPECT_EQ(AudioUnitCatalog::codeString(odd), "aufx 0x01020304 appl");
    EXPECT_FALSE(AudioUnitCatalog::isInstalled(odd));
}

TEST(PluginHosting, FormatAndKindErrors) {
    if (!installed(kDpl)) GTEST_SKIP() << "needs x42-plugins";
    // Offers only mono to a stereo plug-in, so no layout is left and the format error is returned.
    auto stereoOnly = Lv2Unit::make(kDpl, {1}, 48'000, kFilterBlock, std::nullopt);
    ASSERT_FALSE(stereoOnly);
    EXPECT_EQ(stereoOnly.error().message(),
              "The plug-in does not accept 48 kHz Float32 audio in mono or stereo.");
    // Accepts stereo or mono, so the refusal is about the kind of plug-in and not its format.
    auto generator = Lv2Unit::make(kMidigen, {2, 1}, 48'000, kFilterBlock, std::nullopt);
    ASSERT_FALSE(generator);
    EXPECT_EQ(generator.error().kind, AudioUnitHostError::Kind::notAnEffect);

    // A document naming a plug-in that is not installed: the error is kept, the audio passes.
    VirtualHostingQueue host;
    AudioUnitProcessor p(Uuid::random(), 48'000, kFilterBlock);
    p.update(pluginSpec("urn:nowhere:plugin"));
    // Waits for loading to end rather than for readiness, since a failed load never becomes ready.
    ASSERT_TRUE(host.pumpUntil([&] { return !p.isLoading(); }));
    EXPECT_EQ(p.loadError(), AudioUnitHostError::of(AudioUnitHostError::Kind::notInstalled));
    const auto in = testSignal(kFilterBlock);
    EXPECT_EQ(runStereo(p, in), in);
}

TEST(PluginHosting, ParametersAreListedClampedAndApplyPerBlock) {
    if (!installed(kSc4) || !installed(kAmp)) GTEST_SKIP() << "needs swh-lv2";
    VirtualHostingQueue host;
    AudioUnitProcessor sc4(Uuid::random(), 48'000, kFilterBlock);
    sc4.update(pluginSpec(kSc4));
    ASSERT_TRUE(host.pumpUntil([&] { return sc4.isReady(); }));
    // A local copy of the list; the iterators found below point into it and stay valid while sc4
    // changes.
    const auto params = sc4.parameters();
    auto rmsPeak =
        std::find_if(params.begin(), params.end(), [](const auto& p) { return p.identifier == "rms_peak"; });
    auto threshold =
        std::find_if(params.begin(), params.end(), [](const auto& p) { return p.identifier == "threshold"; });
    ASSERT_NE(rmsPeak, params.end());
    ASSERT_NE(threshold, params.end());
    EXPECT_EQ(threshold->minValue, -30);
    EXPECT_EQ(threshold->maxValue, 0);
    // A value beyond the range is stored as the nearest limit, not refused.
    sc4.setParameter(rmsPeak->address, 2.0f);
    EXPECT_EQ(sc4.parameterValue(rmsPeak->address), 1.0f) << "2.0 into a 0–1 parameter stores 1.0";

    AudioUnitProcessor amp(Uuid::random(), 48'000, kFilterBlock);
    amp.update(pluginSpec(kAmp));
    ASSERT_TRUE(host.pumpUntil([&] { return amp.isReady(); }));
    const auto ampParams = amp.parameters();
    ASSERT_FALSE(ampParams.empty());
    const auto gain = ampParams[0].address;
    OwnedStereo block(kFilterBlock);
    AudioProcessContext context(48'000, kFilterBlock, 0);
    // The steps go up and down, so a gain left over from the previous pass would be noticed. At 6
    // dB the 0.25 input becomes 0.499, and at -20 dB it becomes 0.025.
    for (float db : {-6.0f, 0.0f, 6.0f, -20.0f}) {
        amp.setParameter(gain, db);
        block.fill(0.25f);
        amp.process(block.buffer, kFilterBlock, context);
        // Reads the middle of the same block that followed the change: the new gain may not wait
        // for the next block.
        EXPECT_NEAR(block.buffer.left[kFilterBlock / 2], 0.25f * gainOf(db), 1e-4) << db << " dB";
    }
}

TEST(PluginHosting, StateSavedAndRestoredIntoANewProcessorGivesTheSameOutput) {
    if (!installed(kLspCompressor)) GTEST_SKIP() << "needs lsp-plugins-lv2";
    VirtualHostingQueue host;
    AudioUnitProcessor first(Uuid::random(), 48'000, kFilterBlock);
    first.update(pluginSpec(kLspCompressor));
    ASSERT_TRUE(host.pumpUntil([&] { return first.isReady(); }));
    for (const auto& p : first.parameters()) {
        if (p.identifier == "al") first.setParameter(p.address, 0.05f); // attack threshold
        if (p.identifier == "cr") first.setParameter(p.address, 6.0f);  // ratio
    }
    // Taken after both changes, so the state holds values that differ from the defaults set by a
    // plain load.
    const auto state = first.fullState();
    ASSERT_TRUE(state);

    AudioUnitProcessor second(Uuid::random(), 48'000, kFilterBlock);
    second.update(pluginSpec(kLspCompressor, state));
    ASSERT_TRUE(host.pumpUntil([&] { return second.isReady(); }));
    // A second processor is given the same state. Comparing two restored instances avoids
    // depending on what the first one has already processed.
    AudioUnitProcessor fresh(Uuid::random(), 48'000, kFilterBlock);
    fresh.update(pluginSpec(kLspCompressor, state));
    ASSERT_TRUE(host.pumpUntil([&] { return fresh.isReady(); }));
    const auto in = testSignal(2 * 48'000);
    EXPECT_EQ(runStereo(second, in), runStereo(fresh, in)) << "the same state, the same output";
    for (const auto& p : second.parameters())
        if (p.identifier == "cr") {
            EXPECT_EQ(second.parameterValue(p.address), 6.0f);
        }

    // A live state change swaps a fresh instance in; until then the old one keeps rendering.
    for (const auto& p : fresh.parameters())
        if (p.identifier == "cr") fresh.setParameter(p.address, 3.0f);
    const auto changed = fresh.fullState();
    ASSERT_TRUE(changed);
    // The next step needs a real difference: with an unchanged state there would be nothing to
    // reload.
    ASSERT_NE(*changed, *state);
    second.update(pluginSpec(kLspCompressor, changed));
    // Both hold at once: the new instance is on its way, and the current one is still in use.
    EXPECT_TRUE(second.isLoading());
    EXPECT_TRUE(second.isReady()) << "no dry block while the new instance loads";
    ASSERT_TRUE(host.pumpUntil([&] { return !second.isLoading(); }));
    for (const auto& p : second.parameters())
        if (p.identifier == "cr") {
            EXPECT_EQ(second.parameterValue(p.address), 3.0f);
        }
}

// Our host against lv2file, a reference LV2 host, both on 1,024-frame blocks over the same 3 s stereo
// file: swh sc4 at -20 dB 8:1 and x42's stereo limiter at -10 dB (the lowest threshold it takes; lv2file
// would pass a lower one unclamped) give the same samples.
TEST(PluginHostingIntegration, MatchesTheReferenceHostSampleForSample) {
    if (!haveProgram("lv2file") || !haveProgram("ffmpeg")) GTEST_SKIP() << "needs lv2file and ffmpeg";
    struct Case {
        std::string uri;
        std::vector<std::pair<std::string, float>> controls;
    };
    // Three seconds is 140.6 blocks, so the comparison also covers a short block at the end.
    const int frames = 3 * 48'000;
    const auto in = testSignal(frames);
    TempDir dir;
    const auto raw = dir.path() / "in.f32", wav = dir.path() / "in.wav";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before ffmpeg opens it. Four is the size of a float in bytes.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * 4));
    // Wraps the samples in a WAV file as 32-bit floats, since an integer format would round them
    // and spoil an exact comparison.
    ASSERT_EQ(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac",
                   "2", "-i", raw.string(), "-c:a", "pcm_f32le", wav.string()})
                  .exitCode,
              0);
    for (const Case& c :
         {Case{kSc4, {{"threshold", -20.0f}, {"ratio", 8.0f}}}, Case{kDpl, {{"threshold", -10.0f}}}}) {
        if (!installed(c.uri)) {
            // A missing plug-in counts as a failure here and not as a skip, but the other case
            // still runs.
            ADD_FAILURE() << "not installed: " << c.uri;
            continue;
        }
        const auto outWav = dir.path() / "out.wav", outRaw = dir.path() / "out.f32";
        std::vector<std::string> command = {"lv2file",       "-i", wav.string(), "-o",
                                            outWav.string(), "-b", "1024"};
        // The control is passed by its port symbol, the same name that parameters() returns as the
        // identifier, so both hosts are set from one list.
        for (const auto& [symbol, value] : c.controls) {
            command.push_back("-p");
            command.push_back(fmt::format("{}:{}", symbol, value));
        }
        command.push_back(c.uri);
        const auto applied = run(command);
        ASSERT_EQ(applied.exitCode, 0) << applied.output;
        ASSERT_EQ(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", outWav.string(), "-f",
                       "f32le", "-c:a", "pcm_f32le", outRaw.string()})
                      .exitCode,
                  0);
        // Sized like the input and filled with zeros, so a reference output that is too short
        // shows up as differing samples.
        std::vector<float> reference(in.size());
        std::ifstream(outRaw, std::ios::binary)
            .read(reinterpret_cast<char*>(reference.data()),
                  static_cast<std::streamsize>(reference.size() * 4));

        VirtualHostingQueue host;
        AudioUnitProcessor p(Uuid::random(), 48'000, kFilterBlock);
        p.update(pluginSpec(c.uri));
        ASSERT_TRUE(host.pumpUntil([&] { return p.isReady(); })) << c.uri;
        // Values are set before the first block, as the reference host has them from its start as
        // well.
        for (const auto& info : p.parameters())
            for (const auto& [symbol, value] : c.controls)
                if (info.identifier == symbol) p.setParameter(info.address, value);
        const auto ours = runStereo(p, in);
        // Starts past the end and is lowered by each difference, so it finishes at the earliest
        // one. The samples are interleaved, so half the index is the frame.
        std::size_t differing = 0, first = ours.size();
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != reference[i]) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << c.uri << ": first at sample " << first / 2;
        // Guards against an empty success, where both hosts merely pass the input through.
        EXPECT_NE(ours, in) << c.uri << " did work";
    }
}

// x42's stereo limiter reports its look-ahead; the host reads it after a silent block, and the
// output stays under the threshold.
TEST(PluginHosting, LatencyIsReadFromThePortThatReportsIt) {
    if (!installed(kDpl)) GTEST_SKIP() << "needs x42-plugins";
    VirtualHostingQueue host;
    AudioUnitProcessor p(Uuid::random(), 48'000, kFilterBlock);
    p.update(pluginSpec(kDpl));
    ASSERT_TRUE(host.pumpUntil([&] { return p.isReady(); }));
    // Only readiness was awaited and no block was sent by the test, so the latency must already be
    // known when the processor becomes ready.
    EXPECT_GT(p.latencyFrames(), 0);
    for (const auto& info : p.parameters())
        if (info.identifier == "threshold") p.setParameter(info.address, -6);
    const auto out = runStereo(p, testSignal(2 * 48'000));
    float peak = 0;
    // Skips the first 48,000 interleaved samples, half a second of stereo. The later loud stretch
    // still has the tone at 0.6, about -4.4 dB, which would fail the check if the limiter did
    // nothing.
    for (std::size_t i = 48'000; i < out.size(); ++i)
        peak = std::max(peak, std::abs(out[i]));
    EXPECT_LE(dbOf(peak), -5.9f) << "the threshold, -6 dB";
}

// Plug-ins that crash, hang or write not-a-number fail their trial run in a child process: the filter
// reports why, passes the audio through, and the catalog stops offering them. The test lives on.
TEST(PluginHosting, FaultyPluginsFailTheirTrialAndTheStudioLives) {
    struct Case {
        std::string uri;
        std::string reason;
    };
    // Each reason is a part of the message expected for that fault, so a crash, a bad sample and a
    // time-out must be told apart.
    for (const Case& c :
         {Case{"urn:divezuz:faulty:crash", "crashed"}, Case{"urn:divezuz:faulty:nan", "not a number"},
          Case{"urn:divezuz:faulty:spin", "did not finish"}}) {
        ASSERT_TRUE(installed(c.uri)) << c.uri;
        VirtualHostingQueue host;
        AudioUnitProcessor p(Uuid::random(), 48'000, kFilterBlock);
        p.update(pluginSpec(c.uri));
        // These loads end in an error, so the wait is for the end of loading.
        ASSERT_TRUE(host.pumpUntil([&] { return !p.isLoading(); })) << c.uri;
        const auto error = p.loadError();
        ASSERT_TRUE(error) << c.uri;
        EXPECT_EQ(error->kind, AudioUnitHostError::Kind::instantiationFailed);
        EXPECT_NE(error->message().find(c.reason), std::string::npos) << error->message();
        const auto in = testSignal(kFilterBlock);
        // Exact equality: a failed plug-in may not even delay the signal.
        EXPECT_EQ(runStereo(p, in), in) << "the audio passes untouched";
        // Fetched after the trial, because the failure changes what the catalog says about the
        // plug-in.
        const auto entry = AudioUnitCatalog::entry(AudioUnitCatalog::componentFor(c.uri));
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->canLoadInSandboxedHost()) << "no longer offered";
    }
}

// Without its trial helper the studio can try no plug-in: it says so once and holds nothing against any of
// them, the faulty ones included (they are not run here).
TEST(PluginHosting, AMissingTrialHelperIsSaidOnceAndFailsNoPlugin) {
    TempDir dir("divezuz-no-trial-helper");
    // The directory has just been created and is empty, so the helper path names a file that does
    // not exist.
    PluginTrial::useHelperForTesting(dir / PluginTrial::helperName);
    std::mutex lock;
    std::vector<std::string> said;
    // Records may be logged from other threads, hence the lock. Only messages that name the helper
    // are kept, so unrelated logging does not disturb the count.
    setLogCaptureForTesting([&](const LogRecord& r) {
        std::lock_guard guard(lock);
        if (r.message.find(PluginTrial::helperName) != std::string_view::npos) said.emplace_back(r.message);
    });
    for (const std::string& uri : {kAmp, std::string("urn:divezuz:faulty:nan")}) {
        ASSERT_TRUE(installed(uri)) << uri;
        // No value means no failure was found. The faulty plug-in gets the same answer as the good
        // one, since neither was tried.
        EXPECT_EQ(PluginTrial::run(uri), std::nullopt) << uri;
        EXPECT_EQ(PluginTrial::knownFailure(uri), std::nullopt) << uri;
        EXPECT_TRUE(AudioUnitCatalog::entry(AudioUnitCatalog::componentFor(uri))->canLoadInSandboxedHost())
            << uri;
    }
    // The capture refers to locals of this test, so it has to be removed before they go out of
    // scope. Both hooks are process-wide and would otherwise affect later tests.
    setLogCaptureForTesting(nullptr);
    PluginTrial::useHelperForTesting(std::nullopt);
    // Two trials were asked for, but the message may appear only once.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("missing"), std::string::npos) << said[0];
    // With the helper back, the faulty one fails its trial again.
    EXPECT_TRUE(PluginTrial::run("urn:divezuz:faulty:nan"));
}

// A plug-in that needs the worker: a gain change made in its run is answered from another thread and
// takes effect from the cycle after the answer arrived, never in the run that asked for it.
// x42's convolver, which will not start without a worker, starts too.
TEST(PluginHosting, SlowJobsRunOnTheWorkerAndAnswerBetweenRuns) {
    auto unit = Lv2Unit::make("urn:divezuz:fixture:worker", {2}, 48'000, kFilterBlock, std::nullopt);
    ASSERT_TRUE(unit) << unit.error().message();
    // Opposite signs on the two sides make a swapped channel visible at once.
    std::vector<float> inL(kFilterBlock, 0.5f), inR(kFilterBlock, -0.5f), outL(kFilterBlock),
        outR(kFilterBlock);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Each gain differs from the one before, so the output of the first run can be told apart from
    // the wanted result.
    for (float gain : {0.25f, 1.0f, 0.5f}) {
        (*unit)->setParameter(4, gain);
        (*unit)->render(in, out, kFilterBlock, 0);
        EXPECT_NE(outL[0], 0.5f * gain) << "the run that asked cannot have the answer yet";
        int blocks = 1;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Further runs without another change give the answer a chance to arrive. The loop watches
        // the first frame, so the gain must hold from the very start of a block. The expected
        // products, such as 0.5 * 0.25 = 0.125, are exact in a float.
        while (outL[0] != 0.5f * gain && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            (*unit)->render(in, out, kFilterBlock, 0);
            ++blocks;
        }
        EXPECT_EQ(outL[0], 0.5f * gain) << "answered on another thread and ended the cycle (not NaN)";
        // The last frame of the other channel shows that the gain covers the whole block on both
        // sides.
        EXPECT_EQ(outR[kFilterBlock - 1], -0.5f * gain);
        // One run asks and at least one more applies; a single run would mean that the answer came
        // inside the run that asked.
        EXPECT_GE(blocks, 2);
    }

    // Not a condition for the test, as the worker has already been checked with the built fixture.
    const std::string convolver = "http://gareus.org/oss/lv2/convoLV2#Stereo";
    if (installed(convolver)) {
        auto convo = Lv2Unit::make(convolver, {2}, 48'000, kFilterBlock, std::nullopt);
        ASSERT_TRUE(convo) << convo.error().message();
        (*convo)->render(in, out, kFilterBlock, 0);
        EXPECT_TRUE(std::isfinite(outL[0]));
    }
}

namespace {
/// What the X server says of one window: its parent, whether it is on screen, its title.
struct WindowFacts {
    // These defaults also stand for failure: without a connection or a reply, the checks on parent
    // and visibility fail.
    std::uint32_t parent = 0;
    bool viewable = false;
    std::string title;
};

WindowFacts windowFacts(const std::string& display, std::uint32_t window) {
    WindowFacts facts;
    // Opens a connection of its own for every query, so the facts come from the server and not
    // from what the host or the plug-in believes. xcb_connect returns an object even when it
    // fails, so it is disconnected in both cases.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return facts;
    }
    // A reply is allocated by xcb and must be freed by the caller; it is null when the request
    // failed, for instance because the window is gone.
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
        facts.parent = tree->parent;
        std::free(tree);
    }
    if (auto* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)) {
        // Viewable means more than mapped: the window's ancestors must be mapped as well.
        facts.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
    }
    if (auto* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr)) {
        // The property has no terminating zero, so the title is built from its length. The request
        // reads at most 64 four-byte units, or 256 bytes.
        facts.title.assign(static_cast<const char*>(xcb_get_property_value(name)),
                           static_cast<std::size_t>(xcb_get_property_value_length(name)));
        std::free(name);
    }
    xcb_disconnect(c);
    return facts;
}

std::filesystem::path screenshotDir() {
    // An empty variable counts as unset. The fallback is a folder beside the running test program,
    // independent of the current directory.
    if (const char* dir = std::getenv("DIVEZUZ_SCREENSHOTS"); dir && *dir) return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
}
} // namespace

// Plug-in editors in a window of an X server of the test's own: the worker gain's interface sets
// its gain when it opens (into the plug-in's control cell) and hears of a gain set elsewhere; x42's
// limiter ships an OpenGL interface that opens inside the host's window too. A plug-in without an
// interface gets the generic editor, so no editor here.
TEST(PluginEditorIntegration, X11InterfacesOpenInTheHostWindowAndTrackControls) {
    divezuz::testing::XvfbServer server(800, 600);
    if (!server.running()) GTEST_SKIP() << "needs Xvfb";
    // Interfaces connect to the display the environment names.
    struct Display {
        // Tied to a scope so that an assertion which leaves the test early also removes the
        // variable. It is declared before the editors and therefore outlives them.
        explicit Display(const std::string& name) { setenv("DISPLAY", name.c_str(), 1); }
        ~Display() { unsetenv("DISPLAY"); }
    } display(server.display());
    divezuz::testing::X11TestClient client(server.display());
    ASSERT_TRUE(client.connected());
    const std::uint32_t parent = client.createWindow(0, 0, 800, 600, 0x202020);
    // The plug-in uses the parent through another connection, so the server must have handled the
    // creation before the id is passed on.
    client.sync();

    VirtualHostingQueue host;
    auto gain = std::make_shared<AudioUnitProcessor>(Uuid::random(), 48'000, kFilterBlock);
    gain->update(pluginSpec("urn:divezuz:fixture:worker"));
    // The editor works on a loaded instance, so the processor has to be ready and no replacement
    // may be on its way.
    ASSERT_TRUE(host.pumpUntil([&] { return gain->isReady() && !gain->isLoading(); }));
    ASSERT_TRUE(Lv2Editor::hasEmbeddableInterface("urn:divezuz:fixture:worker"));
    auto editor = Lv2Editor::open(gain, parent);
    ASSERT_TRUE(editor);
    EXPECT_EQ(gain->parameterValue(4), 0.75f) << "the interface's write reached the control cell";
    WindowFacts facts = windowFacts(server.display(), static_cast<std::uint32_t>(editor->window()));
    EXPECT_EQ(facts.parent, parent);
    EXPECT_TRUE(facts.viewable);
    // Set through the processor and not the interface. The change reaches the interface when
    // idle() runs, and the fixture then shows it in its window title, where the server can be
    // asked for it.
    gain->setParameter(4, 0.3f);
    EXPECT_TRUE(editor->idle());
    EXPECT_EQ(windowFacts(server.display(), static_cast<std::uint32_t>(editor->window())).title, "gain 0.30")
        << "the interface heard of the new value";

    if (installed(kSc4)) {
        EXPECT_FALSE(Lv2Editor::hasEmbeddableInterface(kSc4)) << "generic editor";
    }
    // The rest needs the limiter; what has been checked so far stands without it.
    if (!installed(kDpl)) return;
    auto limiter = std::make_shared<AudioUnitProcessor>(Uuid::random(), 48'000, kFilterBlock);
    limiter->update(pluginSpec(kDpl));
    ASSERT_TRUE(host.pumpUntil([&] { return limiter->isReady() && !limiter->isLoading(); }));
    auto limiterEditor = Lv2Editor::open(limiter, parent);
    ASSERT_TRUE(limiterEditor) << "x42's interface did not open";
    bool viewable = false;
    // The window may appear only after some idle calls, so this allows 100 rounds of 20 ms, or two
    // seconds, and stops as soon as it is on screen.
    for (int i = 0; i < 100 && !viewable; ++i) {
        EXPECT_TRUE(limiterEditor->idle());
        facts = windowFacts(server.display(), static_cast<std::uint32_t>(limiterEditor->window()));
        viewable = facts.viewable;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(facts.parent, parent);
    EXPECT_TRUE(viewable);
    // Another 200 ms of idle calls lets the interface draw before the picture is taken.
    for (int i = 0; i < 10; ++i) {
        limiterEditor->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::filesystem::create_directories(screenshotDir());
    server.runClient({"import", "-window", "root", (screenshotDir() / "plugin-editors.png").string()});
}

// A component change while a load is under way: the earlier load's result is dropped by its
// generation, and only the plug-in asked for last runs. Blocks the processor cannot take pass as they are.
TEST(PluginHosting, OnlyTheLatestComponentIsPublished) {
    if (!installed(kSc4) || !installed(kAmp)) GTEST_SKIP() << "needs swh-lv2";
    VirtualHostingQueue host;
    AudioUnitProcessor p(Uuid::random(), 48'000, kFilterBlock);
    p.update(pluginSpec(kSc4));
    // Follows without running the queue in between, so the first load cannot have been published
    // when the second is requested.
    p.update(pluginSpec(kAmp));
    ASSERT_TRUE(host.pumpUntil([&] { return !p.isLoading() && p.isReady(); }));
    // Gives a late result of the first load one more chance to arrive; the parameters below must
    // still be those of the second plug-in.
    host.queue.runUntilIdle();
    const auto params = p.parameters();
    // The amplifier has a single parameter, so the count alone already tells it from the
    // compressor.
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].identifier, "gain") << "amp, not sc4";

    // A strong setting makes processing visible: a block that went through the plug-in would come
    // out at 0.05 and not 0.5.
    p.setParameter(params[0].address, -20);
    OwnedStereo longer(2 * kFilterBlock);
    longer.fill(0.5f);
    AudioProcessContext context(48'000, 2 * kFilterBlock, 0);
    p.process(longer.buffer, 2 * kFilterBlock, context);
    // An empty block must be harmless too, and neither of the two may be counted as a render
    // error.
    p.process(longer.buffer, 0, context);
    EXPECT_EQ(longer.buffer.left[0], 0.5f) << "more frames than the processor was made for: untouched";
    EXPECT_EQ(p.renderErrorCount(), 0);

    // A reset swaps in a fresh instance with the same settings.
    p.reset();
    EXPECT_TRUE(p.isLoading());
    EXPECT_TRUE(p.isReady()) << "the old instance renders until the fresh one is ready";
    ASSERT_TRUE(host.pumpUntil([&] { return !p.isLoading(); }));
    // The value was set by hand and not by a spec, so the reset must take settings from the
    // running instance, not from the last update().
    EXPECT_EQ(p.parameterValue(params[0].address), -20.0f);

    // This spec names no plug-in, so there is nothing to wait for: the checks follow without
    // pumping the queue, and the latency of the old plug-in must be gone as well.
    p.update(AudioFilterSpec(Uuid::random(), AudioFilterKind::audioUnit));
    EXPECT_FALSE(p.isReady()) << "no reference: unloaded at once";
    EXPECT_EQ(p.latencyFrames(), 0);
}
