#include "VavirAzozuzOda/sources/TestPatternSource.h"
#include "VavirAzozuzOda/sources/TextSource.h"
#include "platform/image/ImageContext.h"
#include "platform/image/RendererChoice.h"
#include "platform/image/SharedTextureUse.h"

#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace divezuz {
namespace {

constexpr const char* kChild = "DIVEZUZ_TEST_TEXTURES_PREFERENCE";

/// Halfway through tenth `n` since the origin: the test signal's label shows a new time each.
SourceTime tenth(int n) {
    SourceTime time;
    time.pts = MediaTime(2 * n + 1, 20);
    time.frameIndex = n;
    return time;
}

// A title retyped and the test signal's timecode label, 300 changes each, drawn by the renderer the
// process chose. The choice is made once per process, so each preference runs in a child of this
// executable.
TEST(SourcePictureTextures, ThreeHundredChangesLeaveTheLiveTexturesWhereTheyStarted) {
    const char* asked = std::getenv(kChild);
    if (!asked) {
        const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        for (const char* preference : {"cpu", "automatic", "gpu"}) {
            auto result = testing::run({self, "--gtest_filter=SourcePictureTextures."
                                              "ThreeHundredChangesLeaveTheLiveTexturesWhereTheyStarted"},
                                       std::chrono::seconds(240), {{kChild, preference}});
            EXPECT_EQ(result.exitCode, 0) << preference << "\n" << result.output;
            EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << preference << "\n"
                                                                                    << result.output;
        }
        return;
    }
    const auto preference = rendererPreferenceFromString(asked);
    ASSERT_TRUE(preference) << asked;
    setRendererPreference(*preference);
    // Software GL (here llvmpipe) leaves the automatic choice to the CPU renderer.
    const RendererChoice& choice = rendererChoice();
    ImageContext context("test.sources");
    ASSERT_EQ(context.usesGpu(), choice.gpu);
    const SharedTextureUse start = sharedTextureUse();
    {
        TestPatternSource pattern(Uuid::random(), false, false);
        TextStyle style("take 0", 40, "#FFFFFF");
        TextSource title(Uuid::random(), style, 1, {});
        for (int n = 1; n <= 300; ++n) {
            style.text = "take " + std::to_string(n);
            title.update(style);
            title.waitForRender();
            auto text = title.image(tenth(n));
            auto frame = pattern.image(tenth(n));
            ASSERT_TRUE(text && frame) << n;
            ASSERT_TRUE(context.createBitmap(text->compositedOver(*frame), Rect(0, 0, 320, 120))) << n;
        }
    }
    const SharedTextureUse end = sharedTextureUse();
    EXPECT_EQ(end.live, start.live) << choice.reason;
    EXPECT_EQ(end.bytes, start.bytes) << choice.reason;
    if (choice.gpu) {
        EXPECT_GE(end.made, start.made + 600) << "the title's and the label's GL copies";
    } else {
        EXPECT_EQ(end.made, start.made) << choice.reason;
    }
}

} // namespace
} // namespace divezuz
