#pragma once
/// A clip made by ffmpeg for the benches: a test pattern moving in front of a flat background, H.264 at
/// 30 fps, so that every frame differs and a key has a screen to take away.

#include "VavirAzozuzOda/sources/MediaFileSource.h"
#include "tests/support/Process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace divezuz::bench {

/// `background` as ffmpeg spells a colour (0x00FF00), `size` as 1280x720; ffmpeg's output when it fails.
inline std::optional<std::string> makeMovingClip(const std::filesystem::path& path,
                                                 const std::string& background, const std::string& size,
                                                 int seconds) {
    auto made = testing::run({"ffmpeg",
                              "-v",
                              "error",
                              "-y",
                              "-f",
                              "lavfi",
                              "-i",
                              "color=c=" + background + ":size=" + size + ":rate=30",
                              "-f",
                              "lavfi",
                              "-i",
                              "testsrc2=size=480x480:rate=30",
                              "-filter_complex",
                              "[0][1]overlay=x='400+200*sin(t)':y=120:shortest=1",
                              "-t",
                              std::to_string(seconds),
                              "-c:v",
                              "libx264",
                              "-preset",
                              "veryfast",
                              "-pix_fmt",
                              "yuv420p",
                              path.string()},
                             std::chrono::seconds(300));
    if (made.exitCode == 0) return std::nullopt;
    return made.output;
}

/// Waits until `clip`, started, shows its first frame; false after `limit`. A recording begun before
/// then holds the scene without the clip for a few frames, alike for want of a picture, not for a canvas
/// that fell behind.
inline bool waitForFirstFrame(const MediaFileSource& clip,
                              std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!clip.image(SourceTime{})) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace divezuz::bench
