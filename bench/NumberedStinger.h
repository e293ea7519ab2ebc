#pragma once
/// A stinger clip whose frames carry their own numbers, and the numbers a recording of the show reads
/// back: which clip frame each recorded frame showed, so that a bench sees where each switch began and
/// which of the clip's frames were repeated or lost on the way.
///
/// The clip is VP9 with alpha, 1280 × 720 at 30 fps, kFrames frames: transparent but for a band sweeping
/// across it 28 pixels a frame and an opaque strip along its top edge, eight blocks wide, each magenta
/// for a set bit and green for a clear one: the frame's number in the first six, then a magenta and a
/// green block that no scene under it draws by chance.

#include "tests/support/Process.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace divezuz::bench {

class NumberedStinger {
public:
    static constexpr int kWidth = 1280, kHeight = 720, kFrames = 45, kFps = 30;
    /// The strip's height on the clip; the clip fills the canvas, so a canvas shows it as the same share
    /// of its height.
    static constexpr int kStripRows = 48;
    static constexpr int kBlocks = 8, kNumberBits = 6;

    /// Writes the clip to `path`; ffmpeg's output when it fails.
    static std::optional<std::string> make(const std::filesystem::path& path) {
        const auto raw = std::filesystem::path(path).replace_extension(".rgba");
        {
            std::ofstream out(raw, std::ios::binary);
            std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 4);
            for (int n = 0; n < kFrames; ++n) {
                std::fill(frame.begin(), frame.end(), std::uint8_t(0));
                const int bandEnd = 28 * n, bandStart = bandEnd - 400;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = std::max(bandStart, 0); x < std::min(bandEnd, kWidth); ++x)
                        put(frame, x, y, 250, 150, std::uint8_t(40 + y % 160));
                for (int b = 0; b < kBlocks; ++b) {
                    const bool set = b < kNumberBits ? (n >> b) & 1 : b == kNumberBits;
                    for (int y = 0; y < kStripRows; ++y)
                        for (int x = b * kWidth / kBlocks; x < (b + 1) * kWidth / kBlocks; ++x)
                            set ? put(frame, x, y, 255, 0, 255) : put(frame, x, y, 0, 255, 0);
                }
                out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
            }
        }
        auto made = testing::run({"ffmpeg",    "-hide_banner",
                                  "-v",        "error",
                                  "-f",        "rawvideo",
                                  "-pix_fmt",  "rgba",
                                  "-s",        std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "-r",        std::to_string(kFps),
                                  "-i",        raw.string(),
                                  "-c:v",      "libvpx-vp9",
                                  "-pix_fmt",  "yuva420p",
                                  "-crf",      "24",
                                  "-b:v",      "0",
                                  "-deadline", "good",
                                  "-cpu-used", "4",
                                  "-y",        path.string()},
                                 std::chrono::seconds(300));
        std::error_code ec;
        std::filesystem::remove(raw, ec);
        if (made.exitCode == 0) return std::nullopt;
        return made.output;
    }

    /// One frame of a recording: its time in the file and the clip frame it shows, -1 for none.
    struct Shown {
        double t = 0;
        int number = -1;
    };

    /// The clip frame each video frame of `file` shows, in the file's order; an error when ffmpeg could
    /// not read it. `scratch` is a file the blocks' colours pass through.
    static std::expected<std::vector<Shown>, std::string> read(const std::filesystem::path& file,
                                                               const std::filesystem::path& scratch) {
        // The middle half of the strip's rows, each block averaged to one pixel: in RGB first, since the
        // chroma of a picture eight pixels wide would average two blocks into one sample.
        const std::string strip = std::to_string(2 * kHeight / kStripRows);
        const std::string filter =
            "crop=iw:ih/" + strip + ":0:ih/" + std::to_string(4 * kHeight / kStripRows) +
            ",format=rgb24,scale=" + std::to_string(kBlocks) + ":1:flags=area,showinfo";
        auto decoded =
            testing::run({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-map", "0:v:0",
                          "-vsync", "passthrough", "-vf", filter, "-f", "rawvideo", "-y", scratch.string()},
                         std::chrono::seconds(600));
        if (decoded.exitCode != 0)
            return std::unexpected(
                decoded.output.substr(decoded.output.size() > 2000 ? decoded.output.size() - 2000 : 0));
        std::vector<double> times;
        std::istringstream log(decoded.output);
        for (std::string line; std::getline(log, line);) {
            if (line.find("Parsed_showinfo") == std::string::npos) continue;
            const auto at = line.find("pts_time:");
            if (at != std::string::npos) times.push_back(std::atof(line.c_str() + at + 9));
        }
        std::ifstream in(scratch, std::ios::binary);
        std::vector<Shown> frames;
        std::uint8_t blocks[kBlocks * 3];
        for (double t : times) {
            if (!in.read(reinterpret_cast<char*>(blocks), sizeof blocks)) break;
            frames.push_back({t, number(blocks)});
        }
        if (frames.size() != times.size()) return std::unexpected(std::string("fewer pictures than frames"));
        return frames;
    }

    /// One showing of the clip in a recording: where it began (the time its frame 0 was due) and how
    /// its frames came out.
    struct Pass {
        double start = 0;
        int frames = 0;   ///< recorded frames that show the clip
        int repeated = 0; ///< of those, frames that show the same clip frame as the one before
        int missing = 0;  ///< clip frames no recorded frame shows
    };

    /// The showings in `frames`: runs of frames that show the clip, a second or more apart.
    static std::vector<Pass> passes(const std::vector<Shown>& frames) {
        std::vector<Pass> found;
        std::vector<bool> seen;
        int previous = -1;
        double last = -1e9;
        auto close = [&] {
            if (found.empty()) return;
            found.back().missing = int(std::count(seen.begin(), seen.end(), false));
        };
        for (const Shown& f : frames) {
            if (f.number < 0) continue;
            if (f.t - last > 1.0) {
                close();
                found.push_back({f.t - double(f.number) / kFps, 0, 0, 0});
                seen.assign(kFrames, false);
                previous = -1;
            }
            Pass& pass = found.back();
            ++pass.frames;
            if (f.number == previous) ++pass.repeated;
            seen[std::size_t(f.number)] = true;
            previous = f.number;
            last = f.t;
        }
        close();
        return found;
    }

private:
    static void put(std::vector<std::uint8_t>& frame, int x, int y, std::uint8_t r, std::uint8_t g,
                    std::uint8_t b) {
        std::uint8_t* p = frame.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = 255;
    }

    /// The clip frame the blocks spell, -1 when they are not the strip.
    static int number(const std::uint8_t* blocks) {
        int n = 0;
        for (int b = 0; b < kBlocks; ++b) {
            const int r = blocks[3 * b], g = blocks[3 * b + 1], bl = blocks[3 * b + 2];
            const bool magenta = r > 160 && g < 100 && bl > 160, green = g > 160 && r < 100 && bl < 100;
            if (magenta == green) return -1;
            if (b < kNumberBits)
                n |= int(magenta) << b;
            else if (magenta != (b == kNumberBits))
                return -1;
        }
        return n < kFrames ? n : -1;
    }
};

} // namespace divezuz::bench
