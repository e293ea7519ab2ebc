#include "VavirAzozuzOda/audio/ToneSource.h"
#include "VavirAzozuzOda/log/FFmpegLog.h"
#include "VavirAzozuzOda/sources/ColorSource.h"
#include "VavirAzozuzOda/sources/ImageSource.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "platform/image/ImageContext.h"
#include "platform/log/LogSink.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace divezuz {
namespace {

const std::filesystem::path kImages = std::filesystem::path(DIVEZUZ_FIXTURES_DIR) / "images";

std::array<int, 4> centrePixel(const VideoSource& source) {
    ImageContext cpu("test.reference", ImageContext::Renderer::cpu);
    auto image = source.image(SourceTime{});
    EXPECT_TRUE(image);
    if (!image) return {};
    Size size = source.nativeSize();
    auto bitmap = cpu.createBitmap(*image, Rect(0, 0, size.width, size.height));
    const std::uint8_t* p = bitmap->pixel(int(size.width) / 2, int(size.height) / 2);
    return {p[0], p[1], p[2], p[3]};
}

TEST(SourceTimeTest, SecondsSinceOriginIsSignedAndExact) {
    MediaTime origin = MediaTime::make(5'000'000'000, 1'000'000'000);
    EXPECT_DOUBLE_EQ((SourceTime{origin, origin, 30, 0}).secondsSinceOrigin(), 0);
    EXPECT_NEAR((SourceTime{origin + MediaTime::make(1, 30), origin, 30, 1}).secondsSinceOrigin(), 1.0 / 30,
                1e-9);
    EXPECT_LT((SourceTime{origin - MediaTime::make(1, 30), origin, 30, -1}).secondsSinceOrigin(), 0);
}

TEST(SourcesColor, SizesAreRoundedAndBounded) {
    struct Case {
        Size asked;
        Size got;
    } cases[] = {
        {{0, 0}, {1, 1}}, {{20000, 9.6}, {16384, 10}}, {{NAN, 2.5}, {1, 3}}, {{640, 480}, {640, 480}}};
    for (const auto& c : cases)
        EXPECT_EQ(ColorSource(Uuid::random(), "#FFFFFF", c.asked).nativeSize(), c.got);
}

TEST(SourcesColor, UpdateRecoloursButKeepsTheSize) {
    SourceDescriptor d(Uuid::random(), "Red", SourceKind::color, std::string("#FF0000"));
    d.width = 64;
    d.height = 32;
    ColorSource source(d);
    EXPECT_EQ(centrePixel(source), (std::array<int, 4>{255, 0, 0, 255}));

    auto before = source.image({});
    SourceDescriptor resized = d;
    resized.width = 8;
    source.update(resized);
    EXPECT_EQ(source.image({})->node(), before->node()) << "the same colour keeps the same picture";

    SourceDescriptor green = d;
    green.colorHex = "#00FF00";
    source.update(green);
    EXPECT_EQ(centrePixel(source), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(source.nativeSize(), (Size{64, 32}));
}

TEST(SourcesImage, DecodesPicturesAndPremultipliesAlpha) {
    ImageSource blue(Uuid::random(), kImages / "blue-40x30.png");
    EXPECT_EQ(blue.nativeSize(), (Size{40, 30}));
    auto px = centrePixel(blue);
    EXPECT_NEAR(px[0], 0x33, 4);
    EXPECT_NEAR(px[1], 0x66, 4);
    EXPECT_NEAR(px[2], 0xCC, 4);

    auto halfRed = decodeStillImage(kImages / "half-red-4x4.png");
    ASSERT_TRUE(halfRed);
    const std::uint8_t* p = halfRed->pixel(1, 1);
    EXPECT_NEAR(p[3], 128, 1);
    EXPECT_NEAR(p[0], 128, 1) << "red is premultiplied by alpha";
}

// A JPEG decodes to a full-range "J" format: it keeps its colours, and swscale is never handed the
// deprecated format (which it would warn about on every picture).
TEST(SourcesImage, JpegKeepsItsColoursWithoutADeprecationWarning) {
    if (!testing::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    testing::TempDir dir("divezuz-jpeg");
    const auto file = dir / "blue.jpg";
    auto made = testing::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x3366CC:s=32x32",
                              "-frames:v", "1", "-pix_fmt", "yuvj420p", "-q:v", "2", file.string()},
                             std::chrono::seconds(60));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    routeFFmpegLogToStudioLog();
    std::vector<std::string> lines;
    setLogCaptureForTesting([&](const LogRecord& r) {
        if (r.category == "ffmpeg") lines.emplace_back(r.message);
    });
    auto picture = decodeStillImage(file);
    setLogCaptureForTesting({});
    ASSERT_TRUE(picture);
    const std::uint8_t* p = picture->pixel(16, 16);
    EXPECT_NEAR(p[0], 0x33, 6);
    EXPECT_NEAR(p[1], 0x66, 6);
    EXPECT_NEAR(p[2], 0xCC, 6);
    for (const auto& line : lines)
        EXPECT_EQ(line.find("deprecated"), std::string::npos) << line;
}

// A file that gives no picture leaves the source empty, and says why in a sentence naming the file.
// The huge PNG holds only its header: FFmpeg refuses it without saying its size, so the header is read
// first; the JPEG is made below with only its frame header.
TEST(SourcesImage, UnreadableFilesLeaveNoPictureAndSayWhy) {
    testing::TempDir dir("divezuz-images");
    std::ofstream(dir / "empty.png").flush();
    const unsigned char jpegHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00,
                                      0x11, 0x08, 0x4E, 0x20, 0x75, 0x30, 0x03, 0x01, 0x22, 0x00};
    std::ofstream(dir / "panorama.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpegHead), sizeof jpegHead);
    std::filesystem::create_directory(dir / "folder.png");
    struct Case {
        std::filesystem::path file;
        std::string says;
    } cases[] = {
        {dir / "empty.png", "“empty.png” is empty (0 bytes)."},
        {kImages / "huge-30000x30000.png",
         "“huge-30000x30000.png” is 30000 × 30000 pixels; pictures up to 16384 × 16384 can be shown."},
        {kImages / "wide-16400x2.png",
         "“wide-16400x2.png” is 16400 × 2 pixels; pictures up to 16384 × 16384 can be shown."},
        {dir / "panorama.jpg",
         "“panorama.jpg” is 30000 × 20000 pixels; pictures up to 16384 × 16384 can be shown."},
        {kImages / "not-a-picture.png", "“not-a-picture.png” is not a picture that can be read."},
        {kImages / "missing.png", "“missing.png” can’t be opened: No such file or directory."},
        {dir / "folder.png", "“folder.png” can’t be opened: it is a folder, not a file."},
    };
    for (const auto& c : cases) {
        ImageSource source(Uuid::random(), c.file);
        EXPECT_EQ(source.nativeSize(), (Size{16, 16})) << c.file;
        EXPECT_FALSE(source.image({})) << c.file;
        EXPECT_EQ(source.problem(), c.says);
    }
    EXPECT_FALSE(ImageSource(Uuid::random(), kImages / "blue-40x30.png").problem());
}

class CountingFactory final : public SourceFactory {
public:
    mutable int asked = 0;
    std::shared_ptr<VideoSource> makeVideoSource(const SourceDescriptor& d) const override {
        ++asked;
        return std::make_shared<ColorSource>(d.id, "#123456", Size{2, 2});
    }
    std::shared_ptr<AudioSource> makeAudioSource(const SourceDescriptor&) const override {
        ++asked;
        return nullptr;
    }
};

TEST(SourcesFactory, SyntheticBuildsColourImageAndTones) {
    SyntheticSourceFactory factory;
    SourceDescriptor color(Uuid::random(), "Colour", SourceKind::color);
    EXPECT_EQ(factory.makeVideoSource(color)->nativeSize(), (Size{1920, 1080}));
    color.width = 640;
    EXPECT_EQ(factory.makeVideoSource(color)->nativeSize(), (Size{640, 1080}));
    EXPECT_EQ(factory.makeVideoSource(color)->id(), color.id);

    SourceDescriptor image(Uuid::random(), "Still", SourceKind::image);
    EXPECT_FALSE(factory.makeVideoSource(image)) << "neither bookmark nor path";
    image.bookmark = Bytes{1, 2, 3};
    EXPECT_FALSE(factory.makeVideoSource(image)) << "a bookmark alone does not resolve";
    image.path = (kImages / "blue-40x30.png").string();
    EXPECT_EQ(factory.makeVideoSource(image)->nativeSize(), (Size{40, 30}));

    SourceDescriptor pattern(Uuid::random(), "Pattern", SourceKind::testPattern);
    auto beep = std::dynamic_pointer_cast<ToneSource>(factory.makeAudioSource(pattern));
    ASSERT_TRUE(beep);
    EXPECT_EQ(beep->id(), pattern.id);
    EXPECT_DOUBLE_EQ(beep->frequency(), 1000);
    EXPECT_NEAR(beep->amplitude(), 0.5011872f, 1e-6);
    EXPECT_DOUBLE_EQ(beep->beepSeconds(), 0.02);

    SourceDescriptor tone(Uuid::random(), "Tone", SourceKind::tone);
    auto sine = std::dynamic_pointer_cast<SineSource>(factory.makeAudioSource(tone));
    ASSERT_TRUE(sine);
    EXPECT_NEAR(sine->amplitude(), 0.12589253f, 1e-6);
    EXPECT_DOUBLE_EQ(sine->frequency(), 1000);

    SourceDescriptor camera(Uuid::random(), "Camera", SourceKind::camera);
    EXPECT_FALSE(factory.makeVideoSource(camera));
    EXPECT_FALSE(factory.makeAudioSource(camera));
    EXPECT_FALSE(factory.makeAudioSource(color));
}

TEST(SourcesFactory, CompositeAsksInOrderUntilOneAnswers) {
    auto capture = std::make_shared<CountingFactory>();
    CompositeSourceFactory composite({std::make_shared<SyntheticSourceFactory>(), capture});

    SourceDescriptor color(Uuid::random(), "Colour", SourceKind::color);
    EXPECT_EQ(composite.makeVideoSource(color)->nativeSize(), (Size{1920, 1080}));
    EXPECT_EQ(capture->asked, 0) << "later factories are not asked once one answered";

    SourceDescriptor camera(Uuid::random(), "Camera", SourceKind::camera);
    EXPECT_EQ(composite.makeVideoSource(camera)->nativeSize(), (Size{2, 2}));
    EXPECT_FALSE(composite.makeAudioSource(camera));
    EXPECT_EQ(capture->asked, 2);

    CompositeSourceFactory empty({});
    EXPECT_FALSE(empty.makeVideoSource(color));
    EXPECT_FALSE(empty.makeAudioSource(camera));
}

} // namespace
} // namespace divezuz
