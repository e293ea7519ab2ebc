#pragma once
/// Whether the canvas, the encoder and the mix keep up with the stream, judged over the last few seconds
/// of statistics, and the one notice that tells the user which stage is behind, in figures of this
/// computer, and what to do about it.

#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/session/EncoderStats.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace divezuz {

class PaceWatch {
public:
    /// A canvas the session streams, in its configured size and rate.
    struct Canvas {
        CanvasID id = CanvasID::landscape;
        int width = 0;
        int height = 0;
        int fps = 0;
    };

    /// Seconds of statistics a judgement spans: long enough that one hiccup does not count.
    static constexpr double windowSeconds = 5;
    /// Share of a stage's frames lost (repeated, skipped) over the window that makes it behind...
    static constexpr double behindShare = 0.10;
    /// ...and the share it must fall below to keep up again, so a stage near the line is not said
    /// again and again.
    static constexpr double keptUpShare = 0.02;
    /// Sound is heard missing sooner than a repeated picture is seen: a mix that left out this share of
    /// the window's sound as too late is behind, and one that left out none keeps up again.
    static constexpr double soundLostShare = 0.02;
    static constexpr int soundRate = 48'000;

    /// One statistics tick at `seconds` (any steady clock), with the frames of sound the mix has left out
    /// as too late so far. True when the notice changed: a stage fell behind or kept up again. Figures
    /// the notice holds are those of when it changed.
    bool update(double seconds, const std::vector<Canvas>& canvases, const CompositorStats& compositor,
                const std::vector<EncoderStats>& encoders, std::int64_t soundLostFrames = 0);
    /// Nothing streams any more: everything is forgotten. True when a notice went.
    bool reset();

    /// "Drawing 1080p30 takes 72 ms a frame here, …. Lower the resolution …"; none while every stage
    /// keeps up.
    const std::optional<std::string>& notice() const { return notice_; }

    /// "1080p30", or "1080×1920 at 30 fps" for a portrait canvas.
    static std::string formatName(const Canvas& canvas);

private:
    struct Sample {
        double at = 0;
        CompositorStats compositor;
        std::vector<EncoderStats> encoders;
        std::int64_t soundLostFrames = 0;
    };

    std::deque<Sample> samples_;
    /// "canvas:landscape", "encode:E1": the stages behind now.
    std::set<std::string> behind_;
    std::optional<std::string> notice_;
};

} // namespace divezuz
