// A quit whose session has not finished stopping: the engine goes away while a heavy HEVC encode is
// still working through its backlog. Nothing of the stop may reach the freed engine, and the stop
// still ends.
#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "VavirAzozuzOda/tests/SessionTestSupport.h"
#include "VavirAzozuzOda/tests/TestSignalProgram.h"
#include "platform/hostclock/HostClock.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <future>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

TEST(StreamSessionShutdownIntegration, AStopThatOutlivesTheEngineNeverReachesIt) {
    static testing::TempDir cache("divezuz-shader-cache");
    setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
    testing::TempDir dir("divezuz-session-shutdown");
    auto compositor = std::make_unique<Compositor>();
    auto mixer = std::make_unique<AudioMixer>();
    auto fanout = std::make_unique<PacketFanout>();
    testing::loadTestSignal(*compositor);
    const auto origin = HostClock::now();
    compositor->start(origin);
    mixer->start(origin);

    EncodingSettings settings;
    settings.landscape = CanvasOutputSettings{1920, 1080, 60, 12000, RateControl::cbr, 0.65, 1.0, false};
    auto session =
        StreamSession::make(SessionEngine{*compositor, *mixer, *fanout}, settings, CanvasID::landscape);
    RecordingSettings heavy;
    heavy.mode = RecordingMode::separate;
    heavy.codec = VideoCodec::hevc;
    heavy.rateControl = RateControl::cbr;
    ASSERT_TRUE(session->startRecording(RecordingConfig{dir.path(), "Heavy", heavy}));
    // The encode has published into the recording and still holds frames, queued or inside the
    // codec, that its flush will emit after the engine is gone.
    const auto holdsWork = [&] {
        for (const auto& e : session->encoderStats())
            if (e.framesOut >= 30 && e.queueDepth + e.framesIn - e.framesOut > 0) return true;
        return false;
    };
    ASSERT_TRUE(testing::SessionRig::waitUntil(holdsWork, 120s));

    auto stopped = std::make_shared<std::promise<void>>();
    session->stop([stopped](std::vector<std::filesystem::path>) { stopped->set_value(); });
    // The quit's allowance is over at once: the session lets go of the engine, which goes away while
    // the stop, its grace and the encode's flush are all still ahead.
    session->abandon();
    compositor->stop();
    mixer->stop();
    fanout.reset();
    compositor.reset();
    mixer.reset();

    EXPECT_EQ(stopped->get_future().wait_for(120s), std::future_status::ready);
    EXPECT_FALSE(session->isActive());
}

} // namespace
} // namespace divezuz
