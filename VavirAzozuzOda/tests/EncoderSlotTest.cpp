// Shared encodes: slots by signature, frame routing from the compositor, AAC encodes on track rings.
#include "VavirAzozuzOda/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace divezuz {
namespace {

using testing::SessionRig;

// Follows one slot from its first user to its last. Users are plain names, and the slot with its
// handler lives until the last name is released.
TEST(EncoderSlotTest, OneEncodePerSignatureWhateverTheUsers) {
    SessionRig rig;
    auto session = rig.make();
    auto profile = rig.settings.localProfile(CanvasID::landscape);
    auto first = session->encoderSlots().acquireVideo(profile, "dest:a");
    // The id is not part of the signature, so this still asks for the same encode.
    profile.id = "other";
    auto second = session->encoderSlots().acquireVideo(profile, "dest:b");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, second->id) << "the second user gets the running encode";
    EXPECT_TRUE(first->id.starts_with("E"));
    ASSERT_EQ(session->encoderSlots().video().size(), 1u);
    // The handler is looked up by the profile's signature, so it too is shared by both users.
    session->encoderSlots().registerHandlers();
    const auto handler = session->encoderSlots().handlerID(profile.signature());
    EXPECT_TRUE(rig.hasHandler(handler));
    // Taken out before the releases, because the slot is gone after the last one and the encoder
    // could no longer be asked whether it was closed.
    auto encoder = session->encoderSlots().video().begin()->second.encoder;

    session->encoderSlots().releaseUser("dest:a");
    EXPECT_TRUE(rig.hasHandler(handler));
    EXPECT_FALSE(encoder->isClosed());
    session->encoderSlots().releaseUser("dest:b");
    EXPECT_FALSE(rig.hasHandler(handler));
    EXPECT_TRUE(encoder->isClosed());
    EXPECT_FALSE(rig.compositor.isProgram(CanvasID::landscape)) << "the last video encode is gone";
}

TEST(EncoderSlotTest, FramesAreDecimatedToTheEncodeRateAndFilteredByCanvasAndWidth) {
    SessionRig rig;
    auto session = rig.make();
    auto profile = rig.settings.localProfile(CanvasID::landscape); // 128 × 72 at 30
    ASSERT_TRUE(session->encoderSlots().acquireVideo(profile, "extra"));
    // The canvas runs at twice the rate of the encode, so half of its frames have to be left out.
    rig.compositor.setCanvas(CanvasID::landscape, CanvasConfig{128, 72, 60});
    session->encoderSlots().registerHandlers();
    auto handler =
        rig.compositor.state()->handlers->at(session->encoderSlots().handlerID(profile.signature()));
    auto encoder = session->encoderSlots().video().begin()->second.encoder;

    auto pool = makePixelBufferPool(128, 72, PixelFormat::nv12VideoRange);
    auto wide = makePixelBufferPool(256, 72, PixelFormat::nv12VideoRange);
    ASSERT_TRUE(pool && wide);
    // Right size but wrong canvas; the next call has the right canvas but a width of 256 instead
    // of 128. Neither may reach the encoder.
    handler(CanvasID::vertical, pool->createBuffer(), MediaTime{0, 60}, 10);
    handler(CanvasID::landscape, wide->createBuffer(), MediaTime{0, 60}, 10);
    // Flushed before reading the counter, so that a frame wrongly let through would not go
    // unnoticed in the queue.
    encoder->flush();
    EXPECT_EQ(encoder->counters().framesIn, 0) << "another canvas or width is ignored";
    // Twenty frames, 11 to 30, spaced 1/60 s apart, of which an encode at 30 takes 10.
    for (std::int64_t n = 11; n < 31; ++n) {
        // At a canvas's pace, which never outruns the encoder's short backlog.
        while (encoder->queueDepth() >= encoder->backlogLimit())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        handler(CanvasID::landscape, pool->createBuffer(), MediaTime{n, 60}, n);
    }
    encoder->flush();
    EXPECT_EQ(encoder->counters().framesIn, 10) << "every second frame of a 60 fps canvas";
    SessionRig::stopAndWait(*session);
}

TEST(EncoderSlotTest, AudioEncodesReadTheirMixTrackFromNow) {
    SessionRig rig;
    auto session = rig.make();
    auto& ring = rig.mixer.trackRing(2);
    // 2048 samples are 1024 stereo frames, the count given to append.
    std::vector<float> block(2048, 0.25f);
    // Filled before the encode exists. With an empty ring, a reader starting at the oldest audio
    // would pass the cursor check below too.
    ring.append(block.data(), 1024);
    auto encode = session->encoderSlots().acquireAudio(AudioTrackProfile("A", 48000, 2, 128, 2), "dest:a");
    ASSERT_TRUE(encode);
    EXPECT_TRUE(encode->id.starts_with("A2-"));
    auto slot = session->encoderSlots().audio().begin()->second;
    EXPECT_EQ(slot.reader->cursor(), ring.end()) << "never older audio";
    EXPECT_EQ(session->encoderSlots().pump().count(), 1u);

    AudioTrackProfile loud("B", 48000, 2, 96);
    // Set on the field directly, which bypasses the clamping in the constructor. The slot must
    // still end up on track 6, the highest one.
    loud.mixTrack = 9;
    ASSERT_TRUE(session->encoderSlots().acquireAudio(loud, "dest:b"));
    // Stored in a local so that the reference taken from it on the next line stays valid.
    auto audio = session->encoderSlots().audio();
    const auto& six = audio.at(loud.signature());
    EXPECT_EQ(six.reader->cursor(), rig.mixer.trackRing(6).end());

    EXPECT_EQ(session->audioEncodes().size(), 2u);
    // Drops both encodes without naming their users, and the pump must let go of them as well.
    session->encoderSlots().releaseAll();
    EXPECT_EQ(session->encoderSlots().pump().count(), 0u);
    EXPECT_TRUE(session->encoderSlots().audio().empty());
}

} // namespace
} // namespace divezuz
