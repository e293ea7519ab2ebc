/*
 * Drives a camera source through its life against a fake camera: idle, streaming, falling back to
 * another device, unavailable, refused, unplugged and plugged in again. One helper builds the
 * devices, the fake holding them is shared with the source, and the tests then read status,
 * picture and size. Pictures arrive some time after a start, so those checks poll with a time
 * limit. The factory and the device list run on the same fake, and the last test uses real
 * hardware only where it exists.
 */
#include "VavirAzozuzOda/sources/CameraSource.h"
#include "VavirAzozuzOda/sources/CapturePermissions.h"
#include "VavirAzozuzOda/sources/CaptureSourceFactory.h"
#include "platform/v4l2/V4L2Camera.h"
#include "tests/support/FakeV4L2Camera.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;
using testing::FakeV4L2Camera;

FakeV4L2Camera::Device yuyvCamera(std::string id, std::string path, std::string card) {
    FakeV4L2Camera::Device d;
    d.id = std::move(id);
    d.path = std::move(path);
    d.card = std::move(card);
    d.formats = {{V4L2_PIX_FMT_YUYV, {{64, 48}}, {30}}};
    // YUYV takes two bytes per pixel, so the one frame holds 64 * 48 * 2 = 6144 bytes. It has to
    // change together with the size in the format above.
    d.frames = {std::vector<std::uint8_t>(64 * 48 * 2, 0x80)};
    return d;
}

// Polls 250 times with 20 ms between, about 5 seconds in all. The condition can run many times, so
// it must only look and not change anything. The check after the loop catches a condition that
// became true during the last sleep.
template <typename F> bool cameraEventually(F condition) {
    for (int i = 0; i < 250; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

TEST(CameraSource, BeforeTheFirstFrame) {
    CameraSource source(Uuid::random(), std::nullopt, false, std::make_shared<FakeV4L2Camera>());
    EXPECT_EQ(source.status(), "Idle");
    EXPECT_FALSE(source.image(SourceTime{}));
    EXPECT_EQ(source.nativeSize(), (Size{1920, 1080}));
    // Infinity makes a test such as "less than 10 seconds ago" fail before there is a frame, where
    // zero would pass for a fresh one.
    EXPECT_TRUE(std::isinf(source.secondsSinceLastFrame()));
    float block[2 * 64] = {};
    EXPECT_FALSE(source.render(64, MediaTime{0, 48000}, MediaTime{0, 48000}, block));
}

TEST(CameraSource, UnknownDeviceFallsBackToTheFirstCameraAndStreams) {
    auto io = std::make_shared<FakeV4L2Camera>();
    io->add(yuyvCamera("/dev/v4l/by-id/usb-Desk_Cam-video-index0", "/dev/video0", "Desk Cam"));
    io->add(yuyvCamera("/dev/v4l/by-id/usb-Side_Cam-video-index0", "/dev/video2", "Side Cam"));
    // This identifier matches neither device, so the name below must come from the first one
    // added.
    CameraSource source(Uuid::random(), std::string("/dev/v4l/by-id/usb-Gone-video-index0"), false, io);
    source.start();
    source.start(); // twice: configured once, one capture thread
    EXPECT_EQ(source.status(), "Desk Cam");
    ASSERT_TRUE(cameraEventually([&] { return source.image(SourceTime{}).has_value(); }));
    // The frame's own size has now replaced the 1920 x 1080 reported before any frame.
    EXPECT_EQ(source.nativeSize(), (Size{64, 48}));
    EXPECT_LT(source.secondsSinceLastFrame(), 10.0);
    source.stop();
    source.stop();

    // The wanted camera is the second in the list, so the fallback to the first cannot make this
    // check pass.
    CameraSource chosen(Uuid::random(), std::string("/dev/v4l/by-id/usb-Side_Cam-video-index0"), false, io);
    chosen.start();
    EXPECT_EQ(chosen.status(), "Side Cam");
}

TEST(CameraSource, StatusCases) {
    // No camera: unavailable, and a later start does not look again.
    auto empty = std::make_shared<FakeV4L2Camera>();
    CameraSource none(Uuid::random(), std::nullopt, false, empty);
    none.start();
    EXPECT_EQ(none.status(), "Camera unavailable");
    empty->add(yuyvCamera("/dev/video0", "/dev/video0", "Late Cam"));
    // Taken after the first start, so the difference below counts only what the second start
    // opens.
    const int opens = empty->openCount();
    none.start();
    EXPECT_EQ(none.status(), "Camera unavailable");
    EXPECT_EQ(empty->openCount() - opens, 1) << "only the access check opened a node";

    // Busy at configuration (another program streams from it): unavailable.
    auto busy = std::make_shared<FakeV4L2Camera>();
    auto b = yuyvCamera("/dev/video0", "/dev/video0", "Busy Cam");
    b.busy = true;
    busy->add(b);
    CameraSource taken(Uuid::random(), std::nullopt, false, busy);
    taken.start();
    EXPECT_EQ(taken.status(), "Camera unavailable");
    taken.stop();

    // Every node refuses this user: access needed, nothing else happens.
    auto refusing = std::make_shared<FakeV4L2Camera>();
    auto r = yuyvCamera("/dev/video0", "/dev/video0", "Locked Cam");
    // EACCES here and EPERM in the factory test both have to count as a refusal, unlike the busy
    // camera above, which is merely unavailable.
    r.openErrno = EACCES;
    refusing->add(r);
    EXPECT_EQ(CapturePermissions::camera(*refusing), CaptureAuthorization::denied);
    CameraSource locked(Uuid::random(), std::nullopt, false, refusing);
    locked.start();
    EXPECT_EQ(locked.status(), "Camera access needed");
}

TEST(CameraSource, InterruptedWhileUnpluggedThenBackWithItsName) {
    auto io = std::make_shared<FakeV4L2Camera>();
    const std::string id = "/dev/v4l/by-id/usb-Desk_Cam-video-index0";
    io->add(yuyvCamera(id, "/dev/video0", "Desk Cam"));
    CameraSource source(Uuid::random(), id, false, io);
    source.start();
    // Waits for a picture first, so that the unplugging hits a running capture and not one still
    // starting.
    ASSERT_TRUE(cameraEventually([&] { return source.image(SourceTime{}).has_value(); }));
    io->unplug(id);
    ASSERT_TRUE(cameraEventually([&] { return source.isInterrupted(); }));
    EXPECT_EQ(source.status(), "Interrupted");
    io->replug(id);
    ASSERT_TRUE(cameraEventually([&] { return !source.isInterrupted(); }));
    EXPECT_EQ(source.status(), "Desk Cam");
    source.stop();
}

TEST(CaptureSourceFactory, CameraRow) {
    SourceDescriptor d;
    d.id = Uuid::random();
    d.kind = SourceKind::camera;
    d.deviceID = "/dev/video0";

    auto io = std::make_shared<FakeV4L2Camera>();
    io->add(yuyvCamera("/dev/video0", "/dev/video0", "Cam"));
    // A camera row needs only the third argument, so the first two stay empty. The cast gives null
    // both for no source and for one of another type, hence the assertion before the members are
    // read.
    auto made = std::dynamic_pointer_cast<CameraSource>(CaptureSourceFactory({}, {}, io).makeVideoSource(d));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id(), d.id);
    EXPECT_EQ(made->deviceID(), d.deviceID);
    EXPECT_FALSE(made->captureAudio());

    auto refusing = std::make_shared<FakeV4L2Camera>();
    auto r = yuyvCamera("/dev/video0", "/dev/video0", "Cam");
    r.openErrno = EPERM;
    refusing->add(r);
    // The factory hands out nothing for a refused camera, whereas a source built directly, as in
    // StatusCases, exists and reports that access is needed.
    EXPECT_FALSE(CaptureSourceFactory({}, {}, refusing).makeVideoSource(d));
}

TEST(CaptureDevices, CamerasOfTheFake) {
    auto io = std::make_shared<FakeV4L2Camera>();
    EXPECT_TRUE(CaptureDevices::cameras(*io).empty());
    io->add(yuyvCamera("/dev/v4l/by-id/usb-A-video-index0", "/dev/video0", "A"));
    const auto cams = CaptureDevices::cameras(*io);
    ASSERT_EQ(cams.size(), 1u);
    // The identifier is the by-id name and not the /dev/video0 path. The third field is one the
    // helper does not set.
    EXPECT_EQ(cams[0], (CaptureDeviceInfo{"/dev/v4l/by-id/usb-A-video-index0", "A", "uvcvideo"}));
}

TEST(CameraSourceDesktop, RealCameraStreamsWhenPresent) {
    if (!std::filesystem::exists("/dev/video0"))
        GTEST_SKIP() << "no /dev/video0: real cameras run only on a desktop";
    // A node can exist without being able to capture, so the path check alone is not enough to go
    // on.
    if (V4L2Camera::list(*V4L2Io::system()).empty()) GTEST_SKIP() << "/dev/video0 is not a capture device";
    CameraSource source(Uuid::random(), std::nullopt);
    source.start();
    if (source.status() == "Camera unavailable") GTEST_SKIP() << "the camera is busy";
    EXPECT_TRUE(cameraEventually([&] { return source.image(SourceTime{}).has_value(); }));
    source.stop();
}

} // namespace
} // namespace divezuz
