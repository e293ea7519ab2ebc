/*
 * Checks capture permissions, device descriptions, the factory's audio rows and the retries of the
 * system audio source, all without a sound server. The connections name a socket path that does
 * not exist, so opening one fails the same way on every machine. Work runs on a virtual main queue
 * that moves only when a test runs or advances it, so five-second retries take no real time and
 * pending jobs can be counted.
 */
#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "VavirAzozuzOda/sources/SystemAudioSource.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/pipewire/PipeWireConnection.h"

#include <gtest/gtest.h>

namespace divezuz {
namespace {

TEST(CaptureAuthorization, RawValuesAreTheCaseNames) {
    EXPECT_EQ(captureAuthorizationFromString("notDetermined"), CaptureAuthorization::notDetermined);
    EXPECT_EQ(captureAuthorizationFromString("authorized"), CaptureAuthorization::authorized);
    // Matching is case-sensitive, and an unknown name gives no value instead of falling back to a
    // case.
    EXPECT_FALSE(captureAuthorizationFromString("NotDetermined"));
    EXPECT_FALSE(captureAuthorizationFromString(""));
    EXPECT_EQ(toString(CaptureAuthorization::restricted), "restricted");
}

TEST(CaptureDeviceInfo, EqualityCoversEveryField) {
    // The pair differs only in the second field, so comparing identifiers alone would not pass.
    EXPECT_NE((CaptureDeviceInfo{"a", "Mic", "Audio/Source"}),
              (CaptureDeviceInfo{"a", "Other", "Audio/Source"}));
    EXPECT_EQ((CaptureDeviceInfo{"a", "Mic", "Audio/Source"}),
              (CaptureDeviceInfo{"a", "Mic", "Audio/Source"}));
}

TEST(SystemAudioTarget, Equality) {
    using T = SystemAudioSource::Target;
    EXPECT_EQ(T::application("toneapp", "Tone"), T::application("toneapp", "Tone"));
    // The display name takes part in the comparison too, so one application under two names makes
    // two targets.
    EXPECT_NE(T::application("toneapp", "Tone"), T::application("toneapp", "Other"));
    EXPECT_NE(T::application("toneapp", "Tone"), T::system());
    EXPECT_EQ(T::system(), T::system());
}

// No server at all: nothing is refused (the server may come later), nothing is listed.
TEST(CapturePermissions, NoServerIsNotARefusal) {
    auto connection = std::make_shared<PipeWireConnection>(
        PipeWireConnection::Options{"/nonexistent/pipewire-0", std::chrono::milliseconds(60'000)});
    EXPECT_EQ(CapturePermissions::microphone(*connection), CaptureAuthorization::authorized);
    EXPECT_TRUE(CaptureDevices::microphones(*connection).empty());
    EXPECT_TRUE(SystemAudioSource::hasPermission(*connection));
}

TEST(CaptureSourceFactory, AudioRows) {
    auto connection = std::make_shared<PipeWireConnection>(
        PipeWireConnection::Options{"/nonexistent/pipewire-0", std::chrono::milliseconds(60'000)});
    auto queue = std::make_shared<VirtualMainQueue>();
    CaptureSourceFactory factory(connection, queue);
    // Each descriptor gets a fresh identifier, so the identifier checks below prove that a source
    // took it from its own row. The shared name turns up again as the application target's name.
    auto descriptor = [](SourceKind kind) {
        SourceDescriptor d;
        d.id = Uuid::random();
        d.name = "Tone App";
        d.kind = kind;
        return d;
    };

    auto system = std::dynamic_pointer_cast<SystemAudioSource>(
        factory.makeAudioSource(descriptor(SourceKind::systemAudio)));
    ASSERT_TRUE(system);
    EXPECT_EQ(system->target(), SystemAudioSource::Target::system());

    auto app = descriptor(SourceKind::appAudio);
    EXPECT_FALSE(factory.makeAudioSource(app)); // no bundle identifier, no source
    app.bundleID = "toneapp";
    auto appSource = std::dynamic_pointer_cast<SystemAudioSource>(factory.makeAudioSource(app));
    ASSERT_TRUE(appSource);
    EXPECT_EQ(appSource->target(), SystemAudioSource::Target::application("toneapp", "Tone App"));
    EXPECT_EQ(appSource->id(), app.id);

    auto mic = descriptor(SourceKind::microphone);
    mic.deviceID = "usb-mic";
    auto micSource = factory.makeAudioSource(mic);
    ASSERT_TRUE(micSource);
    EXPECT_EQ(micSource->id(), mic.id);

    // None of these kinds is captured as audio, not even the tone, so the factory must return null
    // for each.
    for (auto kind : {SourceKind::testPattern, SourceKind::tone, SourceKind::camera})
        EXPECT_FALSE(factory.makeAudioSource(descriptor(kind)));
    // A screen without a picked target gives nothing; cameras have their own row test.
    for (auto kind : {SourceKind::screen, SourceKind::systemAudio, SourceKind::microphone})
        EXPECT_FALSE(factory.makeVideoSource(descriptor(kind)));
}

// Without a server the source says so, and tries again every 5 seconds while wanted.
TEST(SystemAudioSource, RetriesEveryFiveSecondsWhileWanted) {
    auto connection = std::make_shared<PipeWireConnection>(
        PipeWireConnection::Options{"/nonexistent/pipewire-0", std::chrono::milliseconds(60'000)});
    auto queue = std::make_shared<VirtualMainQueue>();
    auto source =
        SystemAudioSource::make(Uuid::random(), SystemAudioSource::Target::system(), queue, connection);
    EXPECT_EQ(source->status(), "Idle");
    source->start();
    source->start(); // a second start opens no second attempt chain
    // Runs what is due now but leaves the retry, which is due in 5 seconds, pending. A count of 2
    // below would mean that the second start had opened its own chain.
    queue->runUntilIdle();
    EXPECT_EQ(source->status(), "The PipeWire sound server is not running");
    EXPECT_EQ(queue->pendingCount(), 1u);
    // Exactly one job runs at 5 seconds. It fails again and queues its successor, which is why one
    // is still pending afterwards.
    EXPECT_EQ(queue->advance(std::chrono::seconds(5)), 1u);
    EXPECT_EQ(queue->pendingCount(), 1u);
    source->stop();
    // Ten seconds would cover two retries, so zero jobs run shows that the chain has ended.
    EXPECT_EQ(queue->advance(std::chrono::seconds(10)), 0u); // the pending retry was cancelled
    float block[2 * 64] = {};
    // No sound ever reached the ring, so this single request fails and counts as one underrun.
    EXPECT_FALSE(source->render(64, MediaTime{0, 48'000}, MediaTime{0, 48'000}, block));
    EXPECT_EQ(source->ringSource().underruns(), 1);
}

// An attempt queued before a stop never opens anything; a restart's attempt is the only one left.
TEST(SystemAudioSource, AttemptsOfAnEarlierStartAreDropped) {
    auto connection = std::make_shared<PipeWireConnection>(
        PipeWireConnection::Options{"/nonexistent/pipewire-0", std::chrono::milliseconds(60'000)});
    auto queue = std::make_shared<VirtualMainQueue>();
    auto source = SystemAudioSource::make(
        Uuid::random(), SystemAudioSource::Target::application("toneapp", "Tone"), queue, connection);
    source->start();
    source->stop();
    queue->runUntilIdle();
    EXPECT_EQ(source->status(), "Idle");
    // The dropped attempt must not queue a retry either, or the stopped source would go on trying.
    EXPECT_EQ(queue->pendingCount(), 0u);
    // Both starts come before the queue runs. If an attempt checked only whether the source is
    // wanted now, the first would pass as well, and two retries would be pending instead of one.
    source->start();
    source->stop();
    source->start();
    queue->runUntilIdle();
    EXPECT_EQ(source->status(), "The PipeWire sound server is not running");
    EXPECT_EQ(queue->pendingCount(), 1u); // one retry chain, not two
    source->stop();
}

} // namespace
} // namespace divezuz
