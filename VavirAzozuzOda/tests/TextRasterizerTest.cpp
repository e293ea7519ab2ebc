#include "VavirAzozuzOda/sources/TextRasterizer.h"
#include "VavirAzozuzOda/sources/StillImageDecoder.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace divezuz {
namespace {

std::filesystem::path goldenPath(const std::string& name) {
    return std::filesystem::path(DIVEZUZ_FIXTURES_DIR) / "text" / (name + ".png");
}

/// Straight-alpha PNG through the ffmpeg tool; only used when goldens are regenerated.
void writePng(const Bitmap& bitmap, const std::filesystem::path& out) {
    testing::TempDir dir;
    auto raw = dir.path() / "frame.rgba";
    std::ofstream file(raw, std::ios::binary);
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        unsigned a = bitmap.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            unsigned v = a ? std::min(255u, (bitmap.pixels[i + std::size_t(c)] * 255u + a / 2) / a) : 0;
            file.put(char(v));
        }
        file.put(char(a));
    }
    file.close();
    auto result = testing::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height), "-i",
                                raw.string(), out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

/// Pictures match when their sizes are equal and their pixels differ only by anti-aliasing noise.
void expectMatchesGolden(const Bitmap& bitmap, const std::string& name) {
    auto path = goldenPath(name);
    if (std::getenv("DIVEZUZ_UPDATE_GOLDENS")) writePng(bitmap, path);
    auto golden = decodeStillImage(path);
    ASSERT_TRUE(golden) << "missing golden " << path;
    ASSERT_EQ(golden->width, bitmap.width) << name;
    ASSERT_EQ(golden->height, bitmap.height) << name;
    double total = 0;
    std::size_t far = 0;
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        int d = std::abs(int(bitmap.pixels[i]) - int(golden->pixels[i]));
        total += d;
        if (d > 48) ++far;
    }
    EXPECT_LT(total / double(bitmap.pixels.size()), 2.0) << name;
    EXPECT_LT(double(far) / double(bitmap.pixels.size()), 0.01) << name;
}

struct GoldenCase {
    std::string name;
    TextStyle style;
};

TextStyle styled(std::string text, auto&& change) {
    TextStyle style(std::move(text), 32, "#FFFFFF", std::string("#203060E0"));
    change(style);
    return style;
}

TEST(TextRasterizer, GoldenPictures) {
    std::vector<GoldenCase> cases = {
        {"wrap-left",
         styled("The quick brown fox jumps over the lazy dog", [](TextStyle& s) { s.wrapWidth = 220; })},
        {"wrap-center", styled("The quick brown fox jumps over the lazy dog",
                               [](TextStyle& s) {
                                   s.wrapWidth = 220;
                                   s.alignment = TextAlignment::center;
                               })},
        {"lines-right",
         styled("Right\naligned lines\nend here", [](TextStyle& s) { s.alignment = TextAlignment::right; })},
        {"outline", styled("Outline",
                           [](TextStyle& s) {
                               s.backgroundHex.reset();
                               s.colorHex = "#FFD000";
                               s.outlineWidth = 3;
                               s.outlineHex = "#000000";
                           })},
        {"shadow", styled("Shadow",
                          [](TextStyle& s) {
                              s.backgroundHex.reset();
                              s.shadow = TextShadow{};
                          })},
        {"box", styled("Box",
                       [](TextStyle& s) {
                           s.padding = 20;
                           s.cornerRadius = 12;
                           s.backgroundHex = "#C02020";
                       })},
    };
    for (const auto& c : cases) {
        auto bitmap = TextRasterizer::render(c.style, 1);
        ASSERT_TRUE(bitmap) << c.name;
        expectMatchesGolden(*bitmap, c.name);
    }
}

/// FNV-1a over sizes and pixels: any changed byte, size or tile boundary changes it.
struct PictureHash {
    std::uint64_t value = 14695981039346656037ull;
    void add(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
    void add(std::int64_t number) { add(reinterpret_cast<const std::uint8_t*>(&number), sizeof number); }
    void add(const Bitmap& bitmap) {
        add(bitmap.width);
        add(bitmap.height);
        add(bitmap.pixels.data(), bitmap.pixels.size());
    }
};

struct ExactCase {
    std::string name;
    std::function<std::optional<std::uint64_t>()> hash;
    std::uint64_t expected;
};

std::optional<std::uint64_t> pictureHash(const TextStyle& style, double scale) {
    auto bitmap = TextRasterizer::render(style, scale);
    if (!bitmap) return std::nullopt;
    PictureHash h;
    h.add(*bitmap);
    return h.value;
}

std::optional<std::uint64_t> stripHash(const TextStyle& style, const std::string& text, int tileWidth) {
    auto strip = TextRasterizer::renderStrip(style, text, 1, tileWidth);
    if (!strip) return std::nullopt;
    PictureHash h;
    h.add(std::int64_t(strip->size.width));
    h.add(std::int64_t(strip->size.height));
    for (const auto& tile : strip->tiles) {
        h.add(tile.x);
        h.add(*tile.image);
    }
    return h.value;
}

// The pictures must stay the same to the byte whatever is done to make drawing cheaper. The hashes
// were printed by this test when built on the drawing code before its speed-ups (pango 1.50.12,
// cairo 1.16.0, freetype 2.12.1, the fonts of the CI image); a change of those libraries or fonts
// needs them printed again.
TEST(TextRasterizer, PicturesStayTheSameToTheByte) {
    std::vector<ExactCase> cases = {
        {"timecode label",
         [] {
             return pictureHash(TextStyle("00:00:12.300  #000738", 40, "#FFFFFF", std::string("#000000CC")),
                                1);
         },
         0x5f2066947d8168e4ull},
        {"wrapped lines with a blank one",
         [] {
             return pictureHash(styled("The quick brown fox jumps over the lazy dog\n\nLast line",
                                       [](TextStyle& s) {
                                           s.wrapWidth = 220;
                                           s.alignment = TextAlignment::center;
                                           s.lineSpacing = 5;
                                       }),
                                1.5);
         },
         0xcc0ae83bcf83408eull},
        {"outline and shadow on a box",
         [] {
             return pictureHash(styled("Outline & shadow",
                                       [](TextStyle& s) {
                                           s.outlineWidth = 3;
                                           s.outlineHex = "#102030";
                                           s.shadow = TextShadow{"#000000B3", 4, 5, 8};
                                           s.cornerRadius = 10;
                                       }),
                                2);
         },
         0x8ff963ebb198040bull},
        {"translucent text on a translucent box",
         [] {
             return pictureHash(TextStyle("WAVY Tyler: fjord", 36, "#30C0FF99", std::string("#802040B0")),
                                1.3);
         },
         0x491571dd28d6a4efull},
        {"right-aligned serif without a box",
         [] {
             return pictureHash(styled("Right\naligned italic",
                                       [](TextStyle& s) {
                                           s.backgroundHex.reset();
                                           s.fontName = "Liberation Serif Italic";
                                           s.alignment = TextAlignment::right;
                                       }),
                                1);
         },
         0x2281deeb5b836a06ull},
        {"ticker strip with shadow",
         [] {
             TextStyle style = styled("", [](TextStyle& s) {
                 s.outlineWidth = 2;
                 s.shadow = TextShadow{};
             });
             return stripHash(style, "Markets close higher\nas the studio goes live", 256);
         },
         0x91628e9724824873ull},
        {"ticker strip, plain",
         [] {
             TextStyle style("", 30, "#FFE000", std::string("#000000CC"));
             return stripHash(style, "Weather: clear skies over the studio tonight", 300);
         },
         0xd753c3c9c93a0235ull},
    };
    for (const auto& c : cases) {
        auto hash = c.hash();
        ASSERT_TRUE(hash) << c.name;
        EXPECT_EQ(*hash, c.expected) << c.name << ": 0x" << std::hex << *hash;
    }
}

// Render threads draw labels at the same time, each in the memory and Pango context it keeps; each
// must get what it gets alone.
TEST(TextRasterizer, ThreadsDrawAtOnceWhatTheyDrawAlone) {
    std::vector<TextStyle> styles;
    std::vector<std::uint64_t> alone;
    for (int i = 0; i < 8; ++i) {
        styles.emplace_back("00:00:" + std::to_string(10 + i) + ".500  #" + std::to_string(700 + i), 40,
                            "#FFFFFF", std::string("#000000CC"));
        alone.push_back(pictureHash(styles.back(), 1).value_or(0));
    }
    std::atomic<int> wrong = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int n = 0; n < 40; ++n) {
                    std::size_t i = std::size_t(t + n) % styles.size();
                    if (pictureHash(styles[i], 1) != alone[i]) ++wrong;
                }
            });
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TextRasterizer, LineEndsAndBlankLines) {
    TextStyle style("", 20, "#FFFFFF");
    auto plain = TextRasterizer::layout(style, "a\nb", false, 1);
    for (std::string text : {"a\r\nb", "a\rb"}) {
        auto other = TextRasterizer::layout(style, text, false, 1);
        ASSERT_EQ(other.lines.size(), 2u) << text;
        EXPECT_EQ(other.size, plain.size) << text;
    }
    auto blank = TextRasterizer::layout(style, "a\n\nb", false, 1);
    ASSERT_EQ(blank.lines.size(), 3u);
    EXPECT_NEAR(blank.lines[1].ascent + blank.lines[1].descent,
                blank.lines[0].ascent + blank.lines[0].descent, 0.01);
    EXPECT_EQ(TextRasterizer::layout(style, "a\n", false, 1).lines.size(), 2u);
    // Empty text still gives one line of full height, with padding.
    auto empty = TextRasterizer::layout(style, "", false, 1);
    ASSERT_EQ(empty.lines.size(), 1u);
    EXPECT_GT(empty.size.height, 20);
}

TEST(TextRasterizer, WrapWidthPaddingAndAlignment) {
    TextStyle style("Hi", 64, "#FFFFFF", std::string("#000000"));
    auto unwrapped = TextRasterizer::layout(style, style.text, false, 2);
    // Absent padding is 0.35 × the font's pixel size; the corner radius follows it.
    EXPECT_NEAR(unwrapped.textRect.minX(), 44.8, 1e-9);
    EXPECT_NEAR(unwrapped.boxRadius, 44.8, 1e-9);
    style.wrapWidth = 300;
    style.alignment = TextAlignment::right;
    auto wrapped = TextRasterizer::layout(style, style.text, false, 2);
    EXPECT_DOUBLE_EQ(wrapped.textRect.width(), 600);
    EXPECT_NEAR(wrapped.lines[0].origin.x + wrapped.lines[0].width, wrapped.textRect.maxX(), 1e-9);
    style.wrapWidth = 0;
    EXPECT_EQ(TextRasterizer::layout(style, "one two three four five six", false, 2).lines.size(), 1u);
}

TEST(TextRasterizer, OutlineAndShadowGrowThePicture) {
    TextStyle style("A", 64, "#FFFFFF");
    style.padding = 0;
    auto base = TextRasterizer::layout(style, "A", false, 2);
    style.outlineWidth = 3;
    auto outlined = TextRasterizer::layout(style, "A", false, 2);
    EXPECT_NEAR(outlined.textRect.minX(), 6, 1e-9);
    EXPECT_NEAR(outlined.size.width - base.size.width, 12, 1);
    style.shadow = TextShadow{"#000000", 0, 3, 6};
    auto shadowed = TextRasterizer::layout(style, "A", false, 2);
    // Downwards by the offset (6 px) plus the blur (12 px) plus 2, beyond the outline rectangle.
    EXPECT_NEAR(shadowed.textRect.minY() - 6, 6 + 12 + 2, 1e-9);
}

TEST(TextRasterizer, FontNamesThatDoNotResolveUseTheDefault) {
    auto fallback = TextRasterizer::resolveFont(std::string("Helvtica-Bold"));
    auto standard = TextRasterizer::resolveFont(std::nullopt);
    EXPECT_EQ(fallback.family, standard.family);
    EXPECT_EQ(standard.weight, 700);
    EXPECT_TRUE(standard.family == "Nimbus Sans" || standard.family == "Liberation Sans") << standard.family;
    EXPECT_EQ(TextRasterizer::resolveFont(std::string("Liberation Serif")).family, "Liberation Serif");
}

TEST(TextRasterizer, FitFactor) {
    EXPECT_EQ(TextRasterizer::fitFactor(true, 1000, 1000), 1);
    EXPECT_NEAR(TextRasterizer::fitFactor(true, 40000, 100), 16384.0 / 40000 * 0.98, 1e-12);
    EXPECT_EQ(TextRasterizer::fitFactor(false, 40000, 100), 1);
    EXPECT_NEAR(TextRasterizer::fitFactor(false, 8192, 4096), std::sqrt(0.5) * 0.98, 1e-12);
}

TEST(TextRasterizer, LongTextIsShrunkOrShortenedNeverRejected) {
    TextStyle style("", 100, "#FFFFFF");
    std::string text(1200, 'W');
    auto bitmap = TextRasterizer::render(style, text, 1);
    ASSERT_TRUE(bitmap);
    EXPECT_LE(bitmap->width, TextRasterizer::maxDimension);
    auto strip = TextRasterizer::renderStrip(style, text, 1, 4096);
    ASSERT_TRUE(strip);
    EXPECT_GT(strip->size.width, 16384);
    ASSERT_GE(strip->tiles.size(), 2u);
    EXPECT_EQ(strip->tiles[1].x, 4096);
    int total = 0;
    for (const auto& tile : strip->tiles)
        total += tile.image->width;
    EXPECT_EQ(total, int(strip->size.width));
}

} // namespace
} // namespace divezuz
