/*
 * Checks how .cube text becomes a colour table and how that table is sampled. Parsing yields
 * either a table or an error with a kind and two numbers, so the tests feed in text built here and
 * compare one or the other. Small generators write the data lines with red changing fastest, the
 * order the expected tables also use. The last test gives the same grade and the same pixels to
 * ffmpeg and compares the results, and is skipped where ffmpeg is absent.
 */
#include "VavirAzozuzOda/filters/CubeLUT.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace divezuz {
namespace {

using Kind = CubeLUTError::Kind;

// Needs n of at least 2, since n - 1 is the divisor. For n = 2 it gives the same eight colours in
// the same order as kEight.
std::string identityLines(int n) {
    std::ostringstream out;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                out << double(r) / (n - 1) << ' ' << double(g) / (n - 1) << ' ' << double(b) / (n - 1)
                    << '\n';
    return out.str();
}

// Every line is six characters long including its line break, so a test can drop whole lines with
// substr: substr(12) removes the first two.
const std::string kEight = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

struct ErrorCase {
    const char* name;
    std::string text;
    // The two numbers depend on the kind. invalidLine carries the line number counted from 1,
    // invalidSize the refused size, and wrongDataCount the expected and the found number of data
    // lines. The other kinds leave both at 0.
    CubeLUTError error;
    // Null means that only the error value is compared for this row, not its text.
    const char* message;
};

TEST(CubeLUT, RefusesFaultyFilesWithTheirMessage) {
    const std::vector<ErrorCase> cases = {
        {"empty", "", {Kind::missingSize, 0, 0}, "The file has no LUT_3D_SIZE line."},
        {"comments only", "# a\n  # b\n", {Kind::missingSize, 0, 0}, "The file has no LUT_3D_SIZE line."},
        {"data before size", "0 0 0\nLUT_3D_SIZE 2\n", {Kind::missingSize, 0, 0}, nullptr},
        {"size after data",
         "LUT_3D_SIZE 2\n0 0 0\nLUT_3D_SIZE 2\n",
         {Kind::invalidLine, 3, 0},
         "Line 3 is not a valid .cube line."},
        {"size 1", "LUT_3D_SIZE 1\n", {Kind::invalidSize, 1, 0}, "LUT_3D_SIZE 1 is not supported (2 to 65)."},
        {"size 66",
         "LUT_3D_SIZE 66\n",
         {Kind::invalidSize, 66, 0},
         "LUT_3D_SIZE 66 is not supported (2 to 65)."},
        {"size -5",
         "LUT_3D_SIZE -5\n",
         {Kind::invalidSize, -5, 0},
         "LUT_3D_SIZE -5 is not supported (2 to 65)."},
        {"size 33.5", "LUT_3D_SIZE 33.5\n", {Kind::invalidLine, 1, 0}, nullptr},
        {"two sizes on a line", "LUT_3D_SIZE 2 2\n", {Kind::invalidLine, 1, 0}, nullptr},
        {"huge size", "LUT_3D_SIZE 1e30\n", {Kind::invalidLine, 1, 0}, nullptr},
        {"size last",
         "LUT_3D_SIZE 3\n",
         {Kind::wrongDataCount, 27, 0},
         "The LUT needs 27 colour lines but the file has 0."},
        {"1D anywhere",
         "LUT_3D_SIZE 2\n" + kEight + "LUT_1D_SIZE 4\n",
         {Kind::oneDimensional, 0, 0},
         "1D LUTs are not supported. Export a 3D .cube LUT."},
        {"1D range", "LUT_1D_INPUT_RANGE 0 1\n", {Kind::oneDimensional, 0, 0}, nullptr},
        {"domain with two numbers", "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0\n", {Kind::invalidLine, 2, 0}, nullptr},
        {"flat domain",
         "LUT_3D_SIZE 2\nDOMAIN_MAX 1 0 1\n" + kEight,
         {Kind::invalidDomain, 0, 0},
         "DOMAIN_MIN must be below DOMAIN_MAX."},
        {"count before domain",
         "LUT_3D_SIZE 2\nDOMAIN_MAX 1 0 1\n0 0 0\n",
         {Kind::wrongDataCount, 8, 1},
         nullptr},
        {"four numbers", "LUT_3D_SIZE 2\n0 0 0 0\n", {Kind::invalidLine, 2, 0}, nullptr},
        {"commas", "LUT_3D_SIZE 2\n0,0,0\n", {Kind::invalidLine, 2, 0}, nullptr},
        {"trailing letters", "LUT_3D_SIZE 2\n0 0 0 x\n", {Kind::invalidLine, 2, 0}, nullptr},
        {"exponent 400", "LUT_3D_SIZE 2\n1e400 0 0\n", {Kind::invalidLine, 2, 0}, nullptr},
        // The power of ten overflows before the zero can multiply it away.
        {"zero with exponent 400", "LUT_3D_SIZE 2\n0e400 0 0\n", {Kind::invalidLine, 2, 0}, nullptr},
        {"keyword not a letter", "_KEY 1\n", {Kind::invalidLine, 1, 0}, nullptr},
        {"byte-order mark", "\xEF\xBB\xBFLUT_3D_SIZE 2\n", {Kind::invalidLine, 1, 0}, nullptr},
        {"lines counted across CR, LF and CRLF",
         "# a\r\n\rLUT_3D_SIZE 2\n\n0 0\n",
         {Kind::invalidLine, 5, 0},
         nullptr},
        {"extra data lines",
         "LUT_3D_SIZE 2\n" + kEight + "0 0 0\n0 0 0\n",
         {Kind::wrongDataCount, 8, 10},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = CubeLUT::parse(c.text);
        // A row that parses ends the whole test here, because error() has nothing to return for a
        // success.
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
        if (c.message) {
            EXPECT_EQ(parsed.error().message(), c.message);
        }
    }
}

TEST(CubeLUT, ReadsTitlesNumbersKeywordsAndDomains) {
    // Keywords match in any letter case, and red-fastest data equals the built-in identity.
    auto eight = CubeLUT::parse("lut_3d_size 2\n" + kEight);
    ASSERT_TRUE(eight);
    EXPECT_EQ(*eight, CubeLUT::identity(2));

    // The last TITLE wins, a # inside quotes belongs to the title while one after them starts a
    // comment, 3.3e1 counts as the whole number 33, and an unknown keyword line is skipped.
    auto titled =
        CubeLUT::parse("TITLE \"Warm # look\" # a comment\nTITLE \"Final\" # note\nLUT_3D_SIZE 3.3e1\n"
                       "CUSTOM_KEY whatever\n" +
                       identityLines(33));
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->title, "Final");
    EXPECT_EQ(titled->size, 33);
    auto hash = CubeLUT::parse("TITLE \"A # B\"\nLUT_3D_SIZE 2\n" + kEight);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->title, "A # B");

    // Two lines written here plus the six left of kEight make the eight that size 2 needs. 1e39
    // fits a double but not a float, so it is kept as infinity, whereas 1e400 in the error table
    // overflows even a double and is refused.
    auto numbers = CubeLUT::parse("LUT_3D_SIZE 2\n.5 -.5 +5e-1\n1e39 0 0\n" + kEight.substr(12));
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->values[0], (RGBFloat{0.5f, -0.5f, 0.5f}));
    EXPECT_TRUE(std::isinf(numbers->values[1][0]));

    // No space separates the two numbers: the minus sign starts the second one.
    auto range = CubeLUT::parse("LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0.1-0.2\n" + kEight);
    ASSERT_FALSE(range); // lo 0.1, hi -0.2: the domain is upside down
    EXPECT_EQ(range.error().kind, Kind::invalidDomain);
    // Domain lines may follow the data, and CRLF, LF and CR may be mixed in one text.
    auto domain = CubeLUT::parse("LUT_3D_SIZE 2\r\n" + kEight + "DOMAIN_MIN -1 -1 -1\rDOMAIN_MAX 2 2 2\n");
    ASSERT_TRUE(domain);
    EXPECT_TRUE(domain->hasDomain());
    EXPECT_EQ(domain->domainMin, (RGBFloat{-1, -1, -1}));

    // 2 and 65 are the smallest and largest sizes accepted.
    auto sizes = std::vector<int>{2, 17, 65};
    for (int n : sizes) {
        auto lut = CubeLUT::parse("LUT_3D_SIZE " + std::to_string(n) + "\n" + identityLines(n));
        ASSERT_TRUE(lut) << n;
        EXPECT_EQ(lut->values.size(), std::size_t(n) * n * n);
    }
}

TEST(CubeLUT, IdentityCubeDataAndSampling) {
    // Sizes below 2 are raised to 2 instead of failing.
    EXPECT_EQ(CubeLUT::identity(0), CubeLUT::identity(2));
    EXPECT_EQ(CubeLUT::identity(1), CubeLUT::identity(2));
    // Four floats per colour, red fastest, with an alpha of 1 added: 8 colours give 32 values.
    std::vector<float> expected = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1,
                                   0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(CubeLUT::identity(2).colorCubeData(), expected);

    CubeLUT identity = CubeLUT::identity(9);
    // With 9 points per axis, 0.3 lies at 2.4 steps, between two grid points, so this exercises
    // interpolation and not just lookup.
    RGBFloat out = identity.sample({0.3f, 0.71f, 0.05f});
    EXPECT_NEAR(out[0], 0.3f, 1e-6);
    EXPECT_NEAR(out[1], 0.71f, 1e-6);
    EXPECT_NEAR(out[2], 0.05f, 1e-6);
    // Input outside 0 to 1 is clamped per channel, and NaN becomes 0.
    RGBFloat clamped = identity.sample({-2.0f, NAN, 7.0f});
    EXPECT_EQ(clamped, (RGBFloat{0, 0, 1}));
}

// A non-linear grade, the kind a colourist exports.
std::string gradeLines(int n) {
    std::ostringstream out;
    // Nine significant digits are enough to restore any float exactly; the default of six would
    // round the grade.
    out.precision(9);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                double R = double(r) / (n - 1), G = double(g) / (n - 1), B = double(b) / (n - 1);
                // Each channel stays within 0 to 1 (the maxima are 0.95, 1 and 1), so ffmpeg's
                // integer output never clips a value that sample() would return unclipped.
                out << std::pow(R, 0.8) * 0.9 + 0.05 * B << ' ' << (G * G + R * 0.1) / 1.1 << ' '
                    << std::sqrt(B) * 0.7 + 0.3 * G * R << '\n';
            }
    return out.str();
}

TEST(CubeLUTIntegration, SampleAgreesWithFfmpegLut3d) {
    if (!testing::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    testing::TempDir dir("cube-lut");
    std::string text = "TITLE \"grade\"\nLUT_3D_SIZE 9\n" + gradeLines(9);
    auto lut = CubeLUT::parse(text);
    ASSERT_TRUE(lut);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(dir.path() / "grade.cube") << text;

    // 4096 colours in 16 bits per channel, so ffmpeg's own rounding stays far below the tolerance.
    const int count = 4096;
    std::vector<std::uint16_t> input(std::size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        // Fixed multipliers spread the colours over the cube and make each run use the same ones.
        // 977 is odd, so no red value repeats within the 4096.
        input[std::size_t(i) * 3 + 0] = std::uint16_t((i * 977) % 65536);
        input[std::size_t(i) * 3 + 1] = std::uint16_t((i * 3371 + 1000) % 65536);
        input[std::size_t(i) * 3 + 2] = std::uint16_t((i * 131 + 40000) % 65536);
    }
    {
        // The block closes the file before ffmpeg reads it. Samples are written in memory order,
        // which matches rgb48le on a little-endian machine.
        std::ofstream raw(dir.path() / "in.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size() * 2));
    }
    // The 64x64 frame must hold exactly count pixels. Trilinear is asked for by name because lut3d
    // otherwise uses tetrahedral interpolation, which gives other values between grid points.
    auto result = testing::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb48le", "-s",
                                "64x64", "-i", (dir.path() / "in.raw").string(), "-vf",
                                "lut3d=file=" + (dir.path() / "grade.cube").string() + ":interp=trilinear",
                                "-f", "rawvideo", "-pix_fmt", "rgb48le", (dir.path() / "out.raw").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::ifstream raw(dir.path() / "out.raw", std::ios::binary);
    std::vector<std::uint16_t> output(input.size());
    raw.read(reinterpret_cast<char*>(output.data()), std::streamsize(output.size() * 2));
    // One full frame is 4096 * 3 * 2 = 24576 bytes; a short read would leave zeros to be compared
    // as colours.
    ASSERT_EQ(raw.gcount(), std::streamsize(output.size() * 2));

    double worst = 0;
    for (int i = 0; i < count; ++i) {
        RGBFloat in{float(input[std::size_t(i) * 3]) / 65535.0f,
                    float(input[std::size_t(i) * 3 + 1]) / 65535.0f,
                    float(input[std::size_t(i) * 3 + 2]) / 65535.0f};
        RGBFloat ours = lut->sample(in);
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(double(ours[std::size_t(c)]) -
                                             double(output[std::size_t(i) * 3 + std::size_t(c)]) / 65535.0));
    }
    // The tolerance is about 6.5 steps of a 16-bit channel.
    EXPECT_LT(worst, 1e-4);
}

} // namespace
} // namespace divezuz
