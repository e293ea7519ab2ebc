/*
 * Checks the slideshow from its arithmetic up to its pixels. The timeline tests feed in seconds
 * and read back steps, slide orders and fade progress, with no files involved. The decoder tests
 * use bytes built in memory and special files, and the source tests list a real folder and draw
 * PNGs through a CPU image context. Drawing shows just what has been decoded so far, so
 * preloadNow() has to come before the pixel reads that depend on it. The PNGs are made by running
 * ffmpeg, which must be on the path.
 */
#include "VavirAzozuzOda/sources/SlideDecoder.h"
#include "VavirAzozuzOda/sources/SlideshowSource.h"
#include "VavirAzozuzOda/sources/SlideshowTimeline.h"
#include "platform/image/ImageContext.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace divezuz {
namespace {

using Indices = std::vector<std::int64_t>;

TEST(SlideshowTimeline, Normalisation) {
    struct Case {
        double interval, transition, wantInterval, wantTransition;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An interval below 0.1 s rises to 0.1, and one that is not finite becomes 5. The transition
    // is held between zero and the interval, so 9 s in a 2 s interval becomes 2, and NaN becomes
    // 0.
    for (const Case& c : std::vector<Case>{{0, 0, 0.1, 0},
                                           {-3, 0, 0.1, 0},
                                           {0.03, 0, 0.1, 0},
                                           {nan, 1, 5, 1},
                                           {inf, 1, 5, 1},
                                           {2, 9, 2, 2},
                                           {2, nan, 2, 0},
                                           {2, -1, 2, 0}}) {
        SlideshowTimeline t(3, c.interval, c.transition, true, std::nullopt, 0);
        EXPECT_EQ(t.interval, c.wantInterval) << c.interval;
        EXPECT_EQ(t.transitionSeconds, c.wantTransition) << c.transition;
    }
    SlideshowSettings cut;
    // A cut overrides the transition length in the settings with zero, so progress is already 1
    // just after a slide change.
    cut.transition = SlideTransition::cut;
    SlideshowTimeline fromCut(cut, 3, 1, 0);
    EXPECT_EQ(fromCut.transitionSeconds, 0);
    EXPECT_EQ(fromCut.progress(5.2), 1);
    EXPECT_FALSE(fromCut.shuffleSeed);
}

TEST(SlideshowTimeline, SequentialOrderIntervalAndProgress) {
    // The start index wraps both ways: with four slides, -1 begins at slide 3 and 6 begins at
    // slide 2. Step k here shows (k - 1) mod 4, so 25 s, step 5, is slide 0.
    SlideshowTimeline t(4, 5, 1, true, std::nullopt, -1);
    Indices shown;
    for (double s : {0.0, 5.0, 10.0, 15.0, 20.0, 25.0})
        shown.push_back(t.index(s));
    EXPECT_EQ(shown, (Indices{3, 0, 1, 2, 3, 0}));
    EXPECT_EQ(SlideshowTimeline(4, 5, 1, true, std::nullopt, 6).index(0), 2);
    EXPECT_EQ(t.progress(3), 1) << "the first slide never transitions in";
    // 5.25 s is 0.25 s into step 1, and the fade lasts 1 s.
    EXPECT_DOUBLE_EQ(t.progress(5.25), 0.25);
    EXPECT_EQ(t.progress(6.5), 1);
    EXPECT_EQ(t.previousIndex(2), std::nullopt);
    // 7 s is step 1, showing slide 0, so slide 3 came before it and slide 1 follows. During step 0
    // there is no previous slide.
    EXPECT_EQ(t.previousIndex(7), 3);
    EXPECT_EQ(t.nextIndex(7), 1);
    for (double s : {0.0, -1.0, std::nan(""), double(INFINITY)})
        EXPECT_EQ(t.step(s), 0) << s;
    // 1e30 / 5 does not fit in 64 bits, and converting it would be undefined, so the step stops at
    // 2^61.
    EXPECT_EQ(SlideshowTimeline(3, 5, 0, true, std::nullopt, 0).step(1e30), std::int64_t(1) << 61);

    // Without looping the last slide stays: 100 s would be step 20 but shows slide 2. At 11 s,
    // step 2, nothing follows, while at 6 s slide 2 is still to come.
    SlideshowTimeline once(3, 5, 1, false, std::nullopt, 0);
    EXPECT_EQ(once.index(100), 2);
    EXPECT_EQ(once.nextIndex(11), std::nullopt);
    EXPECT_EQ(once.nextIndex(6), 2);
    EXPECT_EQ(once.progress(100), 1);

    // With no slides the index is 0 as a plain number, not a slide that exists; the count must not
    // be used as a divisor.
    SlideshowTimeline empty(0, 5, 1, true, std::nullopt, 0);
    EXPECT_EQ(empty.step(12), 0);
    EXPECT_EQ(empty.index(12), 0);
    EXPECT_EQ(empty.nextIndex(12), std::nullopt);
    EXPECT_EQ(empty.progress(12), 1);
    SlideshowTimeline single(1, 5, 1, false, std::nullopt, 0);
    EXPECT_EQ(single.nextIndex(0), std::nullopt);
    // When looping, a lone slide is its own successor.
    EXPECT_EQ(SlideshowTimeline(1, 5, 1, true, std::nullopt, 0).nextIndex(0), 0);
}

TEST(SlideshowTimeline, ShuffleIsSeededAndNeverRepeatsAcrossCycles) {
    // The expected orders are fixed values for seed 0, so a change to the generator or the shuffle
    // shows up here. Each cycle has its own order: 26 s is step 5, the first of cycle 1, hence
    // slide 2.
    SlideshowTimeline five(5, 5, 0, true, 0, 0);
    EXPECT_EQ(five.order(0, 0), (Indices{1, 4, 0, 2, 3}));
    EXPECT_EQ(five.order(1, 0), (Indices{2, 3, 4, 0, 1}));
    EXPECT_EQ(five.order(2, 0), (Indices{2, 3, 0, 1, 4}));
    SlideshowTimeline three(3, 5, 0, true, 0, 0);
    EXPECT_EQ(three.order(4, 0), (Indices{0, 2, 1}));
    // The raw shuffle for cycle 5 starts with 1, the slide cycle 4 ended on. order() swaps the
    // first two, turning {1, 2, 0} into {2, 1, 0}.
    EXPECT_EQ(SlideshowTimeline::permute(3, 0 + 6 * 0xD1B54A32D192ED03ULL), (Indices{1, 2, 0}));
    EXPECT_EQ(three.order(5, 0), (Indices{2, 1, 0}));
    // Two slides keep one order in all cycles, since turning {a, b} into {b, a} would show b twice
    // running.
    SlideshowTimeline two(2, 5, 0, true, 99, 0);
    EXPECT_EQ(two.order(0, 99), two.order(7, 99));
    // Steps follow the cycle orders.
    EXPECT_EQ(five.index(5 * 5 + 1), 2);
    for (std::int64_t s = 1; s < 60; ++s)
        EXPECT_NE(three.indexForStep(s), three.indexForStep(s - 1)) << s;
}

TEST(SlideDecoder, ExifOrientation) {
    // A JPEG start, an APP1 segment with a big-endian TIFF whose IFD0 holds orientation 6.
    std::string tiff = std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                       std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + std::string(4, '\0');
    // The length is passed because the literal holds zero bytes, which would otherwise end the
    // string early.
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    std::string jpeg = std::string("\xFF\xD8\xFF\xE1", 4);
    // The segment length counts its own two bytes and is stored high byte first: 32 bytes of
    // payload give 34, written as 0x00 0x22.
    jpeg += char((app1.size() + 2) >> 8);
    jpeg += char((app1.size() + 2) & 0xFF);
    jpeg += app1 + std::string("\xFF\xDA", 2);
    EXPECT_EQ(SlideDecoder::exifOrientation(jpeg), 6);
    EXPECT_EQ(SlideDecoder::exifOrientation("not a jpeg"), 1);

    Bitmap wide(2, 1);
    wide.pixel(0, 0)[0] = 10;
    wide.pixel(1, 0)[0] = 20;
    // Orientation 6 means a quarter turn clockwise for display, so the left pixel ends up on top
    // and 2 × 1 becomes 1 × 2.
    Bitmap upright = SlideDecoder::oriented(wide, 6);
    ASSERT_EQ(upright.width, 1);
    ASSERT_EQ(upright.height, 2);
    EXPECT_EQ(upright.pixel(0, 0)[0], 10);
    EXPECT_EQ(upright.pixel(0, 1)[0], 20);
}

/// Solid-colour PNGs made with the ffmpeg tool.
void makePng(const std::filesystem::path& path, int width, int height, const std::string& colour) {
    auto result =
        testing::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height),
                      "-frames:v", "1", path.string()});
    // A fatal assertion leaves this helper alone; the calling test carries on after it.
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

SourceTime sourceTimeAt(double seconds) {
    SourceTime time;
    // With the origin at zero, the pts is the elapsed time, rounded to whole milliseconds.
    time.origin = MediaTime(0, 1000);
    time.pts = MediaTime(std::int64_t(std::llround(seconds * 1000)), 1000);
    return time;
}

TEST(SlideshowSource, FolderListingOrder) {
    testing::TempDir dir;
    for (const char* name : {"A.JPG", "b.png", "notes.txt", ".hidden.png", "img10.png", "img2.png"})
        std::ofstream(dir.path() / name) << "x";
    std::vector<std::string> names;
    // Extensions match in either case, hidden and non-image names drop out, and digits compare as
    // numbers, so img2 precedes img10. The files hold just "x", so listing cannot depend on
    // decoding them.
    for (const auto& slide : SlideshowSource::listFolder(dir.path()))
        names.push_back(std::filesystem::path(slide.key).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"A.JPG", "b.png", "img2.png", "img10.png"}));
}

TEST(SlideshowSource, ShowsFittedSlidesWithTransitions) {
    testing::TempDir dir;
    makePng(dir.path() / "red.png", 400, 300, "red");
    makePng(dir.path() / "blue.png", 400, 300, "blue");
    // Red comes first in the list, while the folder's name order would start with blue; the red
    // pixel at 0.5 s depends on the list's order.
    SlideshowSettings settings({FileRef{(dir.path() / "red.png").string(), std::nullopt},
                                FileRef{(dir.path() / "blue.png").string(), std::nullopt}},
                               FileRef{dir.path().string(), std::nullopt});
    settings.width = 192;
    settings.height = 108;
    settings.intervalSeconds = 2;
    settings.transitionSeconds = 1;
    SlideshowSource source(Uuid::random(), settings, 7, {});
    EXPECT_EQ(source.nativeSize(), (Size{192, 108}));
    EXPECT_EQ(source.slides().size(), 2u) << "a file list wins over the folder";

    ImageContext context("slideshow-test", ImageContext::Renderer::cpu);
    auto pixel = [&](double t, int x, int y) {
        auto image = source.image(sourceTimeAt(t));
        EXPECT_TRUE(image);
        auto bitmap = context.createBitmap(*image, Rect(0, 0, 192, 108));
        std::array<int, 4> p{};
        for (int c = 0; c < 4; ++c)
            p[std::size_t(c)] = bitmap->pixel(x, y)[c];
        return p;
    };
    // Before anything is decoded the box is transparent.
    EXPECT_EQ(pixel(0, 96, 54)[3], 0);
    source.preloadNow();
    // 400 × 300 fitted into 192 × 108 is 144 × 108 centred: x 24 … 168.
    auto red = pixel(0.5, 96, 54);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 50);
    EXPECT_EQ(pixel(0.5, 10, 54)[3], 0);
    // Halfway through the fade into blue (eased: 0.5).
    auto source05 = pixel(2.5, 96, 54);
    // At 2.5 s the second slide is 0.5 s into its 1 s fade, so red and blue have about equal
    // shares; the margin leaves room for how the colours are blended.
    EXPECT_NEAR(source05[0], source05[2], 90);
    source.preloadNow();
    // 1.5 s into the second slide the fade is over, so no red is left.
    auto blue = pixel(3.5, 96, 54);
    EXPECT_GT(blue[2], 200);
    EXPECT_LT(blue[0], 50);
}

TEST(SlideshowSource, NoSlidesGiveNoPictureAndOddSizesAreClamped) {
    SlideshowSettings settings({}, std::nullopt);
    settings.width = 0;
    settings.height = 20000;
    // Width and height are clamped separately, to between 1 and 16384.
    SlideshowSource source(Uuid::random(), settings, 1, {});
    EXPECT_EQ(source.nativeSize(), (Size{1, 16384}));
    source.preloadNow();
    EXPECT_FALSE(source.image(sourceTimeAt(1)));
}

TEST(SlideshowSource, DevicesAndFifosAreNotDecoded) {
    testing::TempDir dir;
    auto fifo = dir.path() / "pipe.png";
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero has no end, so a
    // decoder that read either would hang the test. The .png name must not be enough to get it
    // opened.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(SlideDecoder::fit(fifo, Size{100, 100}));
    EXPECT_FALSE(SlideDecoder::fit("/dev/zero", Size{100, 100}));
}

} // namespace
} // namespace divezuz
