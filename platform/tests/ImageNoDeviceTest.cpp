#include "ImageTestSupport.h"

#include "platform/image/GpuDevice.h"
#include "platform/image/Image.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Texture.h"
#include "platform/log/LogSink.h"

#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace divezuz {
namespace {

// The device is chosen once per process, so the check runs in a child of this test executable.
TEST(ImageNoDevice, EverythingStillDrawsAndTheFailureIsLoggedOnce) {
    const char* inChild = std::getenv("DIVEZUZ_DISABLE_GPU");
    if (!inChild) {
        auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        auto result = testing::run({self, "--gtest_filter=ImageNoDevice.*"}, std::chrono::seconds(120),
                                   {{"DIVEZUZ_DISABLE_GPU", "1"}});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
        return;
    }
    int logged = 0;
    std::string subsystem;
    setLogCaptureForTesting([&](const LogRecord& record) {
        if (record.category != "image") return;
        ++logged;
        subsystem = record.subsystem;
    });
    EXPECT_FALSE(gpuAvailable());
    ImageContext context("no-device");
    EXPECT_FALSE(context.usesGpu());
    EXPECT_EQ(Texture::fromBitmap(testing::rampBitmap()), nullptr);
    EXPECT_EQ(Texture::make(8, 8), nullptr);

    Image image = Image::fromBitmap(testing::rampBitmap()).transformedBy(AffineTransform::scale(0.5, 0.5));
    PixelBuffer buffer(32, 32, PixelFormat::bgra);
    context.render(image, buffer, Rect(0, 0, 32, 32));
    context.render(image, buffer, Rect(0, 0, 32, 32));
    auto still = context.createBitmap(image, Rect(0, 0, 32, 32));
    ASSERT_TRUE(still);
    // The half-size ramp: red grows to the right, green downwards.
    EXPECT_GT(still->pixel(31, 0)[0], 200);
    EXPECT_LT(still->pixel(31, 0)[1], 10);
    EXPECT_GT(still->pixel(0, 31)[1], 200);
    EXPECT_EQ(buffer.baseAddress(0)[31 * 4 + 2], still->pixel(31, 0)[0]) << "BGRA order";
    // The missing device and the renderer chosen instead, each once however often it draws.
    EXPECT_EQ(logged, 2);
    EXPECT_EQ(subsystem, "com.maridel.Rurezov") << "the same subsystem as every other line of the studio";
    setLogCaptureForTesting({});
}

} // namespace
} // namespace divezuz
