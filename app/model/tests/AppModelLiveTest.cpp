/*
 * Runs an AppModel through streaming, recording and the replay buffer, and checks what it reports
 * on the way. The integration tests work with real encodes: they start the outputs, let time pass
 * with runFor, stop, and then wait again, because files, summary and session release arrive after
 * the stop call has returned. The streaming test also probes the media files at both ends, the
 * local recording and what the RTMP server received. The last test needs no running output and
 * covers the alerts and notices of refused starts.
 */
#include "ModelTestSupport.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "platform/tests/DispatchTestSupport.h"
#include "tests/support/NginxRtmp.h"

#include <gtest/gtest.h>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// Small canvases so that a real encode stays cheap on a shared machine.
Settings smallOutput() {
    Settings s;
    s.encoding.landscape.width = 320;
    s.encoding.landscape.height = 180;
    s.encoding.landscape.fps = 30;
    s.encoding.landscape.bitrateKbps = 600;
    s.encoding.vertical.width = 180;
    s.encoding.vertical.height = 320;
    s.encoding.vertical.fps = 30;
    s.encoding.vertical.bitrateKbps = 600;
    return s;
}

/// Lets real time pass while the virtual main queue keeps up with it. The queue follows the clock, not
/// a count of naps, so that the recording's length and the summary agree on a loaded machine too.
void runFor(ModelFixture& f, std::chrono::milliseconds span, const std::function<bool()>& done = {}) {
    const auto start = std::chrono::steady_clock::now();
    // Holds how much real time the queue has already been given, so each round hands over just the
    // difference. If a 50 ms nap takes 80 ms, the queue advances by 80 ms and does not fall
    // behind.
    std::chrono::nanoseconds kept{0};
    while (kept < span) {
        std::this_thread::sleep_for(50ms);
        const auto now = std::chrono::steady_clock::now() - start;
        f.queue.advance(now - kept);
        kept = now;
        // Asked after the advance, so it sees the effects of work that has just come due. Running
        // out of time looks the same to the caller as success, which is why the tests check the
        // condition again after the call.
        if (done && done()) return;
    }
}

ModelFixture& startWithSmallOutput(ModelFixture& f, Settings settings) {
    std::filesystem::create_directories(f.folder);
    // The settings have to be on disk before AppModel::make runs, and the folder must exist before
    // the file can be written.
    writeFile(f.folder / "settings.json", *encodeSettingsFile(settings));
    auto options = f.options();
    options.renderClock = RenderClock::host();
    options.launch.fresh = true; // recordings go to the data folder
    f.model = AppModel::make(f.queue, options);
    return f;
}

} // namespace

TEST(AppModelLiveIntegration, GoesLiveToTwoDestinationsRecordsAndSummarises) {
    NginxRtmp nginx(NginxRtmp::Options{.tls = false});
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ModelFixture f;
    auto settings = smallOutput();
    settings.recordingEnabled = true;
    startWithSmallOutput(f, settings);
    AppModel& m = *f.model;

    for (const char* key : {"first", "second"}) {
        // The returned destination is a local copy. Its server address reaches the model through
        // updateDestination, while the stream key is set separately by id.
        auto d = m.addDestination(Platform::custom);
        d.serverURL = nginx.serverURL(false);
        m.updateDestination(d);
        m.setStreamKey(key, d.id);
    }
    auto keyless = m.addDestination(Platform::custom);
    keyless.serverURL = nginx.serverURL(false);
    m.updateDestination(keyless);

    ASSERT_TRUE(m.startStreaming()) << m.alertMessage().value_or("");
    EXPECT_TRUE(m.isLive());
    EXPECT_TRUE(m.isRecording());
    ASSERT_TRUE(m.session());
    EXPECT_EQ(m.session()->outputs().size(), 2u) << "the destination without a key stays out";
    // Both destinations take the same canvas with the same settings, so one encode feeds two
    // outputs.
    EXPECT_EQ(m.session()->plan().profiles.size(), 1u) << "one shared encode";
    EXPECT_TRUE(f.power->held);
    EXPECT_TRUE(m.switchingBlockedMessage());
    EXPECT_FALSE(m.setOrientation(CanvasID::vertical));
    EXPECT_EQ(m.orientationNotice(), "You\u2019re live in Landscape. Stop the stream to switch to Portrait.");

    runFor(f, 10s);
    m.stopStreaming();
    EXPECT_FALSE(m.isLive());
    EXPECT_FALSE(m.summary()) << "the summary waits for the tied recording's files";
    // The 20 s are an upper limit; the wait ends as soon as the summary is there.
    runFor(f, 20s, [&] { return m.summary().has_value(); });
    ASSERT_TRUE(m.summary());
    const auto& summary = *m.summary();
    EXPECT_NEAR(summary.duration, 10, 1.5);
    EXPECT_EQ(summary.outputs.size(), 2u);
    ASSERT_FALSE(summary.recordings.empty());
    EXPECT_EQ(m.lastRecordings(), summary.recordings);
    runFor(f, 2s, [&] { return !m.session(); });
    EXPECT_FALSE(m.session()) << "released once nothing runs";
    EXPECT_FALSE(f.power->held);

    auto local = probeMedia(summary.recordings.front());
    ASSERT_TRUE(local.ok);
    EXPECT_NEAR(local.duration, 10, 2);
    ASSERT_TRUE(local.stream("video"));
    EXPECT_EQ(local.stream("video")->codec, "h264");
    ASSERT_TRUE(local.stream("audio"));
    // The server is stopped before its recordings are probed, so that it is no longer writing to
    // them.
    nginx.stop();
    for (const char* key : {"first", "second"}) {
        auto files = nginx.recordings(key);
        ASSERT_FALSE(files.empty()) << key << nginx.log();
        auto ingest = probeMedia(files.back());
        ASSERT_TRUE(ingest.ok) << key;
        // An output starts at its first key frame after connecting (key frames every 2 s).
        EXPECT_GT(ingest.duration, 6) << key;
        // Of the 10 s live, up to 2 s can pass before the first key frame, which leaves about 8 s.
        // The limits of 6 and 11 add slack for connecting and for a slow machine.
        EXPECT_LT(ingest.duration, 11) << key;
        ASSERT_TRUE(ingest.stream("video")) << key;
        ASSERT_TRUE(ingest.stream("audio")) << key;
    }
}

TEST(AppModelLiveIntegration, OrientationRefusalNamesWhatStillRuns) {
    ModelFixture f;
    startWithSmallOutput(f, smallOutput());
    AppModel& m = *f.model;
    EXPECT_FALSE(m.switchingBlockedMessage());

    m.startReplayBuffer();
    ASSERT_TRUE(m.isReplayActive()) << m.alertMessage().value_or("");
    EXPECT_EQ(m.switchingBlockedMessage(), "The replay buffer is running. Stop it to switch to Portrait.");
    m.startRecording();
    ASSERT_TRUE(m.isRecording()) << m.alertMessage().value_or("");
    // With both running, the recording is the one named. Once it stops, the replay buffer's
    // message comes back, so the reason is worked out from the current state and not kept from the
    // first refusal.
    EXPECT_EQ(m.switchingBlockedMessage(),
              "Recording in Landscape. Stop the recording to switch to Portrait.");
    runFor(f, 1s);
    m.stopRecording();
    EXPECT_EQ(m.switchingBlockedMessage(), "The replay buffer is running. Stop it to switch to Portrait.");

    // The recording is still being written out: the session stays, but no replay buffer runs.
    m.stopReplayBuffer();
    ASSERT_TRUE(m.session());
    EXPECT_FALSE(m.setOrientation(CanvasID::vertical));
    EXPECT_EQ(m.orientationNotice(),
              "Finishing the recording in Landscape. Switch to Portrait once it is saved.");

    // The session goes away once the file is finished, and with it the last reason to refuse. The
    // successful switch below also clears the notice left by the refused one.
    runFor(f, 10s, [&] { return !m.session(); });
    ASSERT_FALSE(m.session());
    EXPECT_FALSE(m.switchingBlockedMessage());
    EXPECT_TRUE(m.setOrientation(CanvasID::vertical));
    EXPECT_FALSE(m.orientationNotice());
}

TEST(AppModelLiveIntegration, ARecordingThatGotNoVideoSaysSoAndLeavesNoEncodeBehind) {
    ModelFixture f;
    AppModel& m = f.startRecordable();
    // No canvas draws: no video reaches the recording's encode.
    m.engine().compositor().stop();
    // Set up before the recording starts, so that the recorder's message about the missing video
    // is caught.
    CapturedLog log;

    m.startRecording();
    ASSERT_TRUE(m.isRecording()) << m.alertMessage().value_or("");
    runFor(f, 3500ms); // past the first statistics tick
    EXPECT_TRUE(m.recordingWaitingForVideo()) << "the status says what the recording waits for";
    EXPECT_EQ(m.encoderStats().size(), 1u);

    m.stopRecording();
    EXPECT_FALSE(m.recordingWaitingForVideo());
    runFor(f, 20s, [&] { return m.summary().has_value(); });
    ASSERT_TRUE(m.summary());
    EXPECT_TRUE(m.summary()->recordings.empty());
    EXPECT_EQ(m.alertMessage(), std::string(AppModel::nothingRecordedAlert));
    EXPECT_NE(log.text().find("no video reached the recorder"), std::string::npos) << log.text();
    EXPECT_FALSE(m.session()) << "nothing else ran";
    // The statistics are read after a further wait, as the table may still show the encode when
    // the summary arrives.
    runFor(f, 1500ms);
    EXPECT_TRUE(m.encoderStats().empty()) << "the stopped recording's encode leaves the table";
}

TEST(AppModelLive, NothingToStreamAndFailuresBecomeAlerts) {
    ModelFixture f;
    AppModel& m = f.start();
    EXPECT_FALSE(m.startStreaming());
    EXPECT_EQ(m.alertMessage(), "No destination or recording is enabled.");
    EXPECT_FALSE(m.isLive());
    EXPECT_FALSE(m.session()) << "the session made for the attempt is released";
    EXPECT_FALSE(f.power->held);

    // Notices for destinations the orientation leaves out.
    auto kick = m.addDestination(Platform::kick);
    m.setOrientation(CanvasID::vertical);
    m.startStreaming();
    // A single destination left out is named with its reason. With two, as below, the names are
    // joined and the reasons dropped to keep the notice short.
    EXPECT_EQ(m.orientationNotice(),
              "Kick stays off for this portrait stream. Kick accepts up to 1920\u00D71080 "
              "and rejects taller video.");
    m.addDestination(Platform::facebook);
    m.startStreaming();
    EXPECT_EQ(m.orientationNotice(), "Kick and Facebook stay off for this portrait stream.");

    // Enabled destinations that cannot start are named with what stops each one.
    m.setOrientation(CanvasID::landscape);
    // Cleared so that the text read next must come from this attempt and not from an earlier one.
    m.setAlertMessage(std::nullopt);
    EXPECT_FALSE(m.startStreaming());
    const std::string why = m.alertMessage().value_or("");
    EXPECT_TRUE(why.starts_with("No destination is ready to go live. Kick: ")) << why;
    EXPECT_NE(why.find(". Facebook: "), std::string::npos) << why;
    EXPECT_NE(why.find("Stream key is missing"), std::string::npos) << why;

    // An update that is required refuses quietly.
    m.setAlertMessage(std::nullopt);
    // Both streaming and recording are refused while the requirement is set, and the streaming
    // attempt leaves the alert empty.
    m.setUpdateRequirement(UpdateRequirement{"99"});
    EXPECT_FALSE(m.startStreaming());
    EXPECT_FALSE(m.alertMessage());
    m.startRecording();
    EXPECT_FALSE(m.isRecording());
}
