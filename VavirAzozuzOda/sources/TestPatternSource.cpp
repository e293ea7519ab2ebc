/*
 * Draws a test picture for a given time from parts prepared once. The constructor renders the
 * bars, the white frame, the block and, in stress mode, the noise tile; image() then only moves,
 * crops and stacks them, so a frame depends on its time and frame number alone. The timecode label
 * is the one part drawn while running, and it is cached per tenth of a second behind a mutex,
 * because several render threads may ask at once.
 */
#include "VavirAzozuzOda/sources/TestPatternSource.h"

#include "VavirAzozuzOda/sources/TextRasterizer.h"
#include "platform/image/GPUTextures.h"
#include "platform/image/ImageFilters.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <random>

namespace divezuz {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kNoiseTile = 512;

// Maps 0…1 to 0…255 with rounding; clamping first keeps values outside that range from wrapping
// round.
std::uint8_t byte(double v) {
    return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

/// Fills the pixels whose centres lie in a rectangle given with the origin at the lower left.
void fill(Bitmap& bitmap, double x, double y, double w, double h, const std::array<double, 3>& rgb) {
    for (int row = 0; row < bitmap.height; ++row) {
        // Bitmap rows run from the top, so row 0 of 1080 has its centre at 1079.5. Testing centres
        // gives each pixel wholly to one side of a fractional edge.
        double cy = double(bitmap.height - row) - 0.5;
        if (cy < y || cy >= y + h) continue;
        for (int col = 0; col < bitmap.width; ++col) {
            double cx = col + 0.5;
            if (cx < x || cx >= x + w) continue;
            std::uint8_t* p = bitmap.pixel(col, row);
            p[0] = byte(rgb[0]);
            p[1] = byte(rgb[1]);
            p[2] = byte(rgb[2]);
            p[3] = 255;
        }
    }
}

BitmapRef makeBars() {
    Bitmap bitmap(kWidth, kHeight);
    fill(bitmap, 0, 0, kWidth, kHeight, {0.08, 0.08, 0.1});
    constexpr std::array<std::array<double, 3>, 7> colours = {{{0.75, 0.75, 0.75},
                                                               {0.75, 0.75, 0},
                                                               {0, 0.75, 0.75},
                                                               {0, 0.75, 0},
                                                               {0.75, 0, 0.75},
                                                               {0.75, 0, 0},
                                                               {0, 0, 0.75}}};
    // Each bar is a seventh of 1920 wide plus one pixel, and the next bar paints over the surplus,
    // so rounding leaves no gap: column 274 is filled by bar 0 and then by bar 1. The last bar
    // runs past the right edge, where fill() has no columns to visit.
    for (int i = 0; i < 7; ++i)
        fill(bitmap, i * 274.2857142857143, 356.40000000000003, 275.2857142857143, 723.6,
             colours[std::size_t(i)]);
    // The grey ramp runs from black at the left edge to white at the right.
    for (int row = 0; row < kHeight; ++row) {
        double cy = double(kHeight - row) - 0.5;
        // Keeps rows 756 to 949. The dark background stays visible between the ramp and the bars,
        // which end at row 723.
        if (cy < 129.6 || cy >= 129.6 + 194.4) continue;
        for (int col = 0; col < kWidth; ++col) {
            // Column 0 gives 0, column 960 gives 128 and column 1919 gives 255.
            std::uint8_t v = byte((col + 0.5) / kWidth);
            std::uint8_t* p = bitmap.pixel(col, row);
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return std::make_shared<const Bitmap>(std::move(bitmap));
}

/// Random colours at half of a random alpha, premultiplied; tiled without end.
Image makeNoise() {
    Bitmap bitmap(kNoiseTile, kNoiseTile);
    // The fixed seed makes the noise the same in every run, so frames can be compared.
    std::mt19937 random(0x5EED);
    for (std::size_t i = 0; i < bitmap.pixels.size(); i += 4) {
        std::uint32_t r = random();
        // The top byte of the random number gives the alpha, at most 0.5; the three lower bytes
        // give the colours. Scaling them by alpha keeps each colour at or below it, as
        // premultiplied pixels require.
        double alpha = double((r >> 24) & 0xFF) / 255.0 * 0.5;
        for (int c = 0; c < 3; ++c)
            bitmap.pixels[i + std::size_t(c)] = byte(double((r >> (8 * c)) & 0xFF) / 255.0 * alpha);
        bitmap.pixels[i + 3] = byte(alpha);
    }
    Image tile = GPUTextures::image(std::make_shared<const Bitmap>(std::move(bitmap)));
    auto tiled = applyFilter("CIAffineTile", {{"inputImage", tile}});
    // If the filter gives nothing, the single tile is used, and the noise covers no more than its
    // own 512 pixels a side.
    return tiled ? *tiled : tile;
}

} // namespace

TestPatternSource::TestPatternSource(const Uuid& id, bool avSync, bool stress)
    : id_(id), avSync_(avSync), stress_(stress) {
    // Without stress mode noise_ stays as default constructed, and image() doesn't use it.
    if (stress_) noise_ = makeNoise();
    bars_ = GPUTextures::image(makeBars());
    white_ = Image::constant(Color::white()).croppedTo(Rect(0, 0, kWidth, kHeight));
    block_ = Image::constant(Color::white()).croppedTo(Rect(0, 0, 160, 160));
}

bool TestPatternSource::isFlash(const SourceTime& time) const {
    if (!avSync_) return false;
    double t = time.secondsSinceOrigin();
    if (!std::isfinite(t)) return false;
    // At least 1, so that the remainder below never divides by zero.
    std::int64_t r = std::max(time.fps, 1);
    // Rounds to the nearest frame, so small timing errors don't miss a flash: at 60 fps, 1.008 s
    // is frame 60 and flashes, while 0.99 s is frame 59 and doesn't.
    auto n = std::int64_t(std::round(t * double(r)));
    return n % r == 0;
}

// Crosses the picture once in four seconds: 1 s gives 440. The end value 1760 is the width of 1920
// less the block's 160, so the block stays inside the frame.
double TestPatternSource::blockX(double seconds) {
    return std::fmod(seconds, 4.0) / 4.0 * 1760.0;
}

// Frame 1 gives 3823 and 2329, which on a 512-pixel tile are shifts of 239 and 281, so
// neighbouring frames look unrelated. 4096 is a multiple of the tile size, so wrapping there
// doesn't alter the picture.
std::pair<double, double> TestPatternSource::noiseOffset(std::int64_t frameIndex) {
    double f = double(frameIndex);
    return {std::fmod(f * 7919, 4096), std::fmod(f * 104729, 4096)};
}

// The frame number counts sixtieths of a second whatever the engine's frame rate: 3661.5 s gives
// "01:01:01.500  #219690".
std::string TestPatternSource::labelText(double seconds) {
    double u = std::max(seconds, 0.0);
    auto s = std::int64_t(u);
    auto milliseconds = std::int64_t((u - std::floor(u)) * 1000);
    auto frame = std::int64_t(seconds * 60);
    return fmt::format("{:02d}:{:02d}:{:02d}.{:03d}  #{:06d}", s / 3600, (s / 60) % 60, s % 60, milliseconds,
                       frame);
}

std::optional<Image> TestPatternSource::label(double seconds) const {
    // Times before the origin share key 0, so a key is never negative and the initial -1 matches
    // nothing.
    auto key = std::int64_t(std::max(seconds, 0.0) * 10);
    {
        std::lock_guard lock(labelMutex_);
        // A label that failed to render is stored as none, so the next call tries again.
        if (labelKey_ == key && labelImage_) return labelImage_;
    }
    TextStyle style(labelText(double(key) / 10), 40, "#FFFFFF", std::string("#000000CC"));
    std::optional<Image> image;
    if (auto bitmap = TextRasterizer::render(style, 1))
        image = GPUTextures::image(std::make_shared<const Bitmap>(std::move(*bitmap)));
    // Two threads may draw the same label at once; both results are equal, and the later one stays
    // in the cache.
    std::lock_guard lock(labelMutex_);
    labelKey_ = key;
    labelImage_ = image;
    return image;
}

// Render threads: composes prepared pictures; ten times a second it draws the small timecode label,
// outside the cache lock.
std::optional<Image> TestPatternSource::image(const SourceTime& time) const {
    double t = time.secondsSinceOrigin();
    // Checked before the block and label are placed, since neither has a meaningful position or
    // text for an infinite or undefined time.
    if (!std::isfinite(t)) return bars_;
    // A flash replaces the whole picture, so it carries no block, noise or label.
    if (isFlash(time)) return white_;
    Image picture = block_.transformedBy(AffineTransform::translation(blockX(t), 156.40000000000003))
                        .compositedOver(bars_);
    if (stress_) {
        // The noise is moved by the negative offset and then cropped, which relies on the tile
        // repeating without end. It goes on before the label, so the timecode stays readable.
        auto [dx, dy] = noiseOffset(time.frameIndex);
        picture = noise_.transformedBy(AffineTransform::translation(-dx, -dy))
                      .croppedTo(Rect(0, 0, kWidth, kHeight))
                      .compositedOver(picture);
    }
    if (auto text = label(t))
        picture = text->transformedBy(AffineTransform::translation(40, 40)).compositedOver(picture);
    return picture.croppedTo(Rect(0, 0, kWidth, kHeight));
}

} // namespace divezuz
