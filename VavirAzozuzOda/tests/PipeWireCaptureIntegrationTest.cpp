#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/AudioMonitorOutput.h"
#include "VavirAzozuzOda/audio/AudioOutputDevice.h"
#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/audio/ToneSource.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "VavirAzozuzOda/sources/MicrophoneSource.h"
#include "VavirAzozuzOda/sources/SystemAudioSource.h"
#include "VavirAzozuzOda/tests/MixerTestSupport.h"
#include "VavirAzozuzOda/tests/ToneAnalysis.h"
#include "platform/dispatch/ThreadPolicy.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/hostclock/HostClock.h"
#include "platform/pipewire/PipeWireConnection.h"
#include "tests/support/PipeWireServer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>
#include <numbers>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::channel;
using testing::toneLevelDb;

/// A private server with a default null sink, and our connection to it.
class PipeWireCaptureIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<testing::PipeWireServer>();
        ASSERT_TRUE(server->ok()) << server->error();
        connection =
            std::make_shared<PipeWireConnection>(PipeWireConnection::Options{server->remote(), 200ms});
        ASSERT_TRUE(connection->waitConnected(5s));
    }
    void TearDown() override {
        connection.reset();
        server.reset();
    }

    std::filesystem::path tone(const std::string& name, double frequency, double db, double seconds = 20) {
        auto file = server->dir() / (name + ".wav");
        const double amplitude = std::pow(10.0, db / 20);
        EXPECT_TRUE(testing::makeToneFile(
            file,
            fmt::format("{}*sin(2*PI*{}*t)|{}*sin(2*PI*{}*t)", amplitude, frequency, amplitude, frequency),
            seconds));
        return file;
    }

    /// The newest `seconds` of a ring, interleaved.
    static std::vector<float> newest(const AudioRing& ring, double seconds) {
        const auto frames = static_cast<std::int64_t>(seconds * 48'000);
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        ring.read(out.data(), frames, ring.end() - frames);
        return out;
    }

    /// Waits until the ring holds the sound of the `seconds` from now on (its frames are placed by the host
    /// clock): as long a listen as the clock gives it on a quiet machine, longer where the capture runs late.
    bool waitForSound(const AudioRing& ring, double seconds) {
        const auto until = std::llround((HostClock::seconds(HostClock::now()) + seconds) * 48'000);
        return waitFor([&] { return ring.end() >= until; }, 60s);
    }
    /// Waits until a recording by pw-record holds `seconds` of its two float channels.
    bool waitForRecorded(const std::filesystem::path& file, double seconds) {
        const auto bytes = static_cast<std::uintmax_t>(seconds * 48'000) * 2 * sizeof(float);
        return waitFor(
            [&] {
                std::error_code ec;
                const auto size = std::filesystem::file_size(file, ec);
                return !ec && size >= bytes + 4096;
            },
            60s);
    }

    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return condition();
    }

    std::unique_ptr<testing::PipeWireServer> server;
    std::shared_ptr<PipeWireConnection> connection;
};

TEST_F(PipeWireCaptureIntegration, MicrophoneThroughTheMixerKeepsFrequencyLevelAndContinuity) {
    ASSERT_TRUE(server->startVirtualMicrophone("virtual-mic", "Virtual Microphone"));
    auto feed = server->playAs("micfeed", tone("mic", 1000, -12), "virtual-mic-feed");

    const auto microphones = CaptureDevices::microphones(*connection);
    ASSERT_EQ(microphones.size(), 1u);
    EXPECT_EQ(microphones[0], (CaptureDeviceInfo{"virtual-mic", "Virtual Microphone", "Audio/Source"}));
    EXPECT_EQ(CapturePermissions::microphone(*connection), CaptureAuthorization::authorized);

    auto mic = std::make_shared<MicrophoneSource>(Uuid::random(), "virtual-mic", connection);
    mic->start();
    ASSERT_TRUE(waitFor([&] { return mic->isCapturing(); }));

    AudioMixer mixer;
    mixer.setSource(mic, testing::audible());
    mixer.start(HostClock::now());
    // Follow the track from the mixer's first block on, so that its start is not counted as a gap.
    ASSERT_TRUE(waitFor([&] { return mixer.blocksRendered() > 0; }));
    AudioTrackReader reader(mixer.trackRing(1));
    // pw-record takes the same microphone meanwhile: what it loses on this machine, under this
    // load, is the baseline for what we may lose (on a quiet machine both lose nothing).
    auto reference = server->record("virtual-mic", server->dir() / "reference.wav", false);
    std::vector<float> heard;
    std::vector<float> scratch(2 * 1024);
    // Until the track holds five seconds and a tenth past its first sound, and the reference as long.
    const auto firstSound = [&] {
        std::size_t first = 0;
        while (first < heard.size() && std::fabs(heard[first]) < 0.01f)
            ++first;
        return first;
    };
    EXPECT_TRUE(waitFor(
        [&] {
            reader.drain(1024, scratch.data(), [&](const float* samples, std::int64_t) {
                heard.insert(heard.end(), samples, samples + 2 * 1024);
            });
            return heard.size() - firstSound() >= 2u * 5 * 48'000 + 2 * 4800 + 2 * 4800;
        },
        60s));
    EXPECT_TRUE(waitForRecorded(server->dir() / "reference.wav", 5.2));
    reference->stop(SIGINT);
    mixer.stop();
    mic->stop();

    // Skip to the first sound, then judge five seconds: every window a clean sine, no more lost or
    // played twice than the reference tool lost meanwhile.
    const std::size_t first = firstSound();
    ASSERT_GE(heard.size() - first, 2u * 5 * 48'000 + 2 * 4800) << "too little sound arrived";
    std::vector<float> fiveSeconds(heard.begin() + static_cast<std::ptrdiff_t>(first) + 2 * 4800,
                                   heard.begin() + static_cast<std::ptrdiff_t>(first) + 2 * 4800 +
                                       2 * 5 * 48'000);
    auto recorded = channel(testing::readFloatWav(server->dir() / "reference.wav"), 0);
    while (!recorded.empty() && std::fabs(recorded.front()) < 0.01f)
        recorded.erase(recorded.begin());
    const auto baseline = testing::windowedTone(recorded, 1000);
    ASSERT_GT(baseline.windows, 30);
    for (int side = 0; side < 2; ++side) {
        const auto tone = testing::windowedTone(channel(fiveSeconds, side), 1000);
        EXPECT_EQ(tone.windows, 50);
        EXPECT_NEAR(tone.medianLevelDb, -12, 0.5);
        EXPECT_LE(static_cast<double>(tone.broken) / tone.windows,
                  static_cast<double>(baseline.broken) / baseline.windows + 0.1)
            << tone.broken << " of " << tone.windows << " windows broken; pw-record: " << baseline.broken
            << " of " << baseline.windows;
    }
    EXPECT_EQ(reader.gaps(), 0);
}

TEST_F(PipeWireCaptureIntegration, MicrophoneSoundReachesTheRingWhileTheLoopThreadWaits) {
    ASSERT_TRUE(server->startVirtualMicrophone("virtual-mic", "Virtual Microphone"));
    auto feed = server->playAs("micfeed", tone("mic", 1000, -12), "virtual-mic-feed");
    auto mic = std::make_shared<MicrophoneSource>(Uuid::random(), "virtual-mic", connection);
    mic->start();
    ASSERT_TRUE(waitFor([&] { return mic->isCapturing(); }));
    const AudioRing& ring = mic->ringSource().ring();
    ASSERT_TRUE(waitFor([&] { return !ring.isEmpty(); }));
    {
        // The connection's loop thread stands for any thread a busy machine keeps waiting behind the
        // pictures: while it cannot run, the microphone's sound must still reach the mix.
        PipeWireConnection::Lock hold(*connection);
        const std::int64_t before = ring.end();
        EXPECT_TRUE(waitFor([&] { return ring.end() >= before + 24'000; }, 20s));
    }
    mic->stop();
}

TEST_F(PipeWireCaptureIntegration, VirtualSourcesAreMicrophonesToo) {
    // A silent device microphone beside a processed one: hearing the tone proves the processed one
    // was the node taken, not whichever source the server would pick by default.
    ASSERT_TRUE(server->startVirtualMicrophone("silent-mic", "Silent Microphone"));
    ASSERT_TRUE(server->createVirtualSource("processed-mic", "Processed Microphone"));
    auto feed = server->playInto("processed-mic", tone("processed", 1000, -12));
    ASSERT_TRUE(feed);

    const auto microphones = CaptureDevices::microphones(*connection);
    EXPECT_NE(
        std::ranges::find(microphones, CaptureDeviceInfo{"silent-mic", "Silent Microphone", "Audio/Source"}),
        microphones.end());
    EXPECT_NE(std::ranges::find(microphones, CaptureDeviceInfo{"processed-mic", "Processed Microphone",
                                                               "Audio/Source/Virtual"}),
              microphones.end());

    auto mic = std::make_shared<MicrophoneSource>(Uuid::random(), "processed-mic", connection);
    mic->start();
    ASSERT_TRUE(waitFor([&] { return mic->isCapturing(); }));
    AudioMixer mixer;
    mixer.setSource(mic, testing::audible());
    mixer.start(HostClock::now());
    AudioTrackReader reader(mixer.trackRing(1));
    std::vector<float> scratch(2 * 1024);
    float loudest = 0;
    EXPECT_TRUE(waitFor([&] {
        reader.drain(1024, scratch.data(), [&](const float* samples, std::int64_t) {
            for (int i = 0; i < 2 * 1024; ++i)
                loudest = std::max(loudest, std::fabs(samples[i]));
        });
        return loudest > 0.1f;
    }));
    mixer.stop();
    mic->stop();
}

TEST_F(PipeWireCaptureIntegration, ApplicationAudioHearsOnlyThatApplication) {
    auto queue = std::make_shared<VirtualMainQueue>();
    auto source = SystemAudioSource::make(
        Uuid::random(), SystemAudioSource::Target::application("toneapp", "Tone App"), queue, connection);
    source->start();
    queue->runUntilIdle();
    EXPECT_EQ(source->status(), "Waiting for Tone App to open");

    auto toneApp = server->playAs("toneapp", tone("a440", 440, -12));
    auto otherApp = server->playAs("otherapp", tone("a1000", 1000, -12));
    ASSERT_TRUE(waitFor([&] {
        connection->sync();
        int playing = 0;
        for (auto& n : connection->nodes())
            if (n.mediaClass == "Stream/Output/Audio") ++playing;
        return playing == 2;
    }));
    queue->advance(5s);
    EXPECT_EQ(source->status(), "Capturing");
    ASSERT_TRUE(waitFor([&] { return source->linkedNodes() == 1; }));
    ASSERT_TRUE(waitForSound(source->ringSource().ring(), 1.5));
    auto heard = channel(newest(source->ringSource().ring(), 1.0), 0);
    EXPECT_NEAR(testing::windowedTone(heard, 440).medianLevelDb, -12, 0.5);
    EXPECT_TRUE(testing::toneAbsent(heard, 1000, 1300));

    // The same application opens a second stream: it joins the capture.
    auto second = server->playAs("toneapp", tone("a660", 660, -12));
    ASSERT_TRUE(waitFor([&] { return source->linkedNodes() == 2; }));
    ASSERT_TRUE(waitForSound(source->ringSource().ring(), 1.0));
    heard = channel(newest(source->ringSource().ring(), 0.5), 0);
    EXPECT_NEAR(testing::windowedTone(heard, 660).medianLevelDb, -12, 0.5);
    EXPECT_NEAR(testing::windowedTone(heard, 440).medianLevelDb, -12, 0.5);
    EXPECT_TRUE(testing::toneAbsent(heard, 1000, 1300));
    source->stop();
}

TEST_F(PipeWireCaptureIntegration, SystemAudioLeavesOutOurMonitorAndSurvivesARestart) {
    // Our monitor output plays 1 kHz on the default sink, toneapp 440 Hz.
    AudioRing monitorRing(2.0);
    std::atomic<bool> writing{true};
    monitorRing.reset(static_cast<std::int64_t>(HostClock::seconds(HostClock::now()) * 48'000));
    std::thread writer([&] {
        std::vector<float> block(2 * 480);
        std::int64_t n = 0;
        auto next = HostClock::now();
        while (writing) {
            for (int i = 0; i < 480; ++i, ++n)
                block[2 * static_cast<std::size_t>(i)] = block[2 * static_cast<std::size_t>(i) + 1] =
                    0.25f * static_cast<float>(
                                std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(n) / 48'000));
            monitorRing.append(block.data(), 480);
            next += 10'000'000;
            HostClock::waitUntil(next);
        }
    });
    AudioMonitorOutput monitor(monitorRing, connection);
    monitor.start(std::nullopt);
    EXPECT_EQ(monitor.deviceName(), "Test Sink");
    auto toneApp = server->playAs("toneapp", tone("a440", 440, -12));
    ASSERT_TRUE(server->waitForNode("toneapp"));

    auto queue = std::make_shared<VirtualMainQueue>();
    auto source =
        SystemAudioSource::make(Uuid::random(), SystemAudioSource::Target::system(), queue, connection);
    source->start();
    ASSERT_TRUE(waitFor([&] {
        queue->runUntilIdle();
        return source->status() == "System audio" && source->linkedNodes() == 1;
    }));
    ASSERT_TRUE(waitForSound(source->ringSource().ring(), 1.5));
    auto heard = channel(newest(source->ringSource().ring(), 1.0), 0);
    EXPECT_NEAR(testing::windowedTone(heard, 440).medianLevelDb, -12, 0.5);
    // Our own monitor output plays 1 kHz on that very sink: none of it comes back.
    EXPECT_TRUE(testing::toneAbsent(heard, 1000, 1300));

    // The server goes away: the status says so; when it is back the capture resumes.
    toneApp->stop();
    server->stopDaemons();
    ASSERT_TRUE(waitFor([&] { return source->status() == "The PipeWire sound server is not running"; }));
    EXPECT_FALSE(monitor.isRunning());
    // A start while the server is away fails with a reason, which outlives the next good start.
    monitor.start(std::nullopt);
    EXPECT_FALSE(monitor.isRunning());
    const auto failure = monitor.lastError();
    ASSERT_TRUE(failure);
    ASSERT_TRUE(server->startDaemons());
    ASSERT_TRUE(server->createNullSink("test-sink", "Test Sink", 5000));
    ASSERT_TRUE(connection->waitConnected(10s));
    monitor.start(std::nullopt);
    EXPECT_TRUE(waitFor([&] { return monitor.isRunning(); }));
    EXPECT_EQ(monitor.lastError(), failure);
    toneApp = server->playAs("toneapp", tone("a440", 440, -12));
    ASSERT_TRUE(waitFor(
        [&] {
            queue->advance(5s);
            return source->status() == "System audio" && source->linkedNodes() == 1;
        },
        20s));
    ASSERT_TRUE(waitForSound(source->ringSource().ring(), 1.5));
    heard = channel(newest(source->ringSource().ring(), 1.0), 0);
    EXPECT_NEAR(testing::windowedTone(heard, 440).medianLevelDb, -12, 0.5);
    source->stop();
    monitor.stop();
    writing = false;
    writer.join();
}

// A monitored sine through the real mixer plays on the chosen sink at the monitor gain, and on no
// other; an unknown device falls back to the default one.
TEST_F(PipeWireCaptureIntegration, MonitorPlaysOnTheChosenSinkAtMonitorGain) {
    ASSERT_TRUE(server->createNullSink("other-sink", "Other Sink", 10));
    auto devices = AudioOutputDevice::all(*connection);
    ASSERT_EQ(devices.size(), 2u);
    ASSERT_TRUE(AudioOutputDevice::systemDefault(*connection));
    EXPECT_EQ(AudioOutputDevice::systemDefault(*connection)->uid, "test-sink");

    AudioMixer mixer;
    auto sine = std::make_shared<SineSource>(Uuid::random(), 1000, -12, std::array<float, 2>{1, 1});
    auto settings = testing::audible();
    settings.monitoring = MonitoringMode::monitorOnly;
    mixer.setSource(sine, settings);
    MasterSettings master = mixer.master();
    master.monitorGainDB = -6;
    mixer.setMaster(master);
    mixer.start(HostClock::now());

    AudioMonitorOutput output(mixer.monitorRing(), connection);
    // Well behind the mixer, so that a late mixer block on a busy machine does not make the reader
    // step back and replay.
    output.reader().setTargetLatencyFrames(9600);
    output.start(std::string("other-sink"));
    EXPECT_EQ(output.deviceName(), "Other Sink");
    ASSERT_TRUE(waitFor([&] { return output.isRunning(); }));
    auto chosen = server->record("other-sink", server->dir() / "chosen.wav");
    auto other = server->record("test-sink", server->dir() / "default.wav");
    // The other sink's recording runs as long beside it.
    ASSERT_TRUE(waitForRecorded(server->dir() / "chosen.wav", 3));
    chosen->stop(SIGINT);
    other->stop(SIGINT);
    auto onChosen = channel(testing::readFloatWav(server->dir() / "chosen.wav"), 0);
    auto onOther = channel(testing::readFloatWav(server->dir() / "default.wav"), 0);
    ASSERT_GT(onChosen.size(), 48'000u);
    onChosen.erase(onChosen.begin(), onChosen.begin() + 24'000);
    EXPECT_NEAR(testing::windowedTone(onChosen, 1000).medianLevelDb, -18, 0.5);
    EXPECT_LT(testing::windowedTone(onOther, 1000).medianLevelDb, -90);

    output.start(std::string("no-such-sink"));
    EXPECT_EQ(output.deviceName(), "Test Sink");
    EXPECT_TRUE(waitFor([&] { return output.isRunning(); }));
    EXPECT_GE(output.reader().resyncs(), 1);
    output.stop();
    EXPECT_FALSE(output.isRunning());
    mixer.stop();
}

// A click our monitor output plays into the virtual microphone comes back at its ring position plus
// the monitor's latency: on a quiet machine within two graph cycles.
TEST_F(PipeWireCaptureIntegration, ClickThroughMonitorAndMicrophoneKeepsItsTime) {
    ASSERT_TRUE(server->startVirtualMicrophone("virtual-mic", "Virtual Microphone"));
    AudioRing monitorRing(2.0);
    const std::int64_t begin = std::llround(HostClock::seconds(HostClock::now()) * 48'000);
    const std::int64_t click = begin + 3 * 48'000;
    monitorRing.reset(begin);
    std::atomic<bool> writing{true};
    // The ring is written as the mixer writes its monitor ring: each block once its time has come,
    // from a thread with the mixer's scheduling.
    std::thread writer([&] {
        (void)requestRealtime(kQueueRealtimePriority);
        std::vector<float> block(2 * 128, 0.0f);
        std::int64_t position = begin;
        std::uint64_t next = HostClock::now();
        while (writing) {
            next += HostClock::ticksPerSecond * 128 / 48'000;
            HostClock::waitUntil(next);
            std::fill(block.begin(), block.end(), 0.0f);
            if (click >= position && click < position + 128)
                for (std::int64_t i = click - position; i < std::min<std::int64_t>(128, click - position + 4);
                     ++i)
                    block[2 * std::size_t(i)] = block[2 * std::size_t(i) + 1] = 0.9f;
            monitorRing.append(block.data(), 128);
            position += 128;
        }
    });
    AudioMonitorOutput output(monitorRing, connection);
    output.start(std::string("virtual-mic-feed"));
    auto mic = std::make_shared<MicrophoneSource>(Uuid::random(), "virtual-mic", connection);
    mic->start();
    // Until half a second after the click: the ring then still holds the second before it.
    HostClock::waitUntil(HostClock::ticks((double(click) + 24'000) / 48'000));
    std::vector<float> heard(2 * 72'000);
    mic->ringSource().ring().read(heard.data(), 72'000, click - 48'000);
    const int resyncs = output.reader().resyncs();
    mic->stop();
    output.stop();
    writing = false;
    writer.join();
    std::int64_t found = -1;
    for (std::size_t i = 0; i < heard.size() / 2; ++i)
        if (std::fabs(heard[2 * i]) > 0.5f) {
            found = click - 48'000 + std::int64_t(i);
            break;
        }
    ASSERT_GE(found, 0) << "the click never came back";
    // The server's graph cycle, and the monitor reader's latency for cycles of that size.
    const std::int64_t quantum = testing::PipeWireServer::kQuantum;
    const std::int64_t latency = 2 * quantum + 1024;
    // A graph that wakes up late on a loaded machine falls behind the host clock, and the capture
    // timeline may then run early or late by up to its re-anchoring bound.
    const std::int64_t reanchor = 12'000;
    EXPECT_GE(found - click, latency - reanchor) << "came back after " << found - click << " frames";
    EXPECT_LE(found - click, latency + 2 * quantum + reanchor)
        << "came back after " << found - click << " frames; monitor resyncs: " << resyncs;
    std::cout << "click came back " << found - click - latency << " frames after the monitor latency\n";
}

} // namespace
} // namespace divezuz
