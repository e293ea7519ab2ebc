#pragma once
/// What one receiver of a show that switches scenes through the numbered stinger got, file by file: its
/// distinct frames over all and around each switch, and how the stinger's frames came out in it.

#include "bench/NumberedStinger.h"
#include "bench/RecordedSession.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace divezuz::bench {

struct SwitchedRecording {
    /// Seconds around a switch that count, before and after the time the stinger's frame 0 was due.
    static constexpr double kBefore = 1, kAfter = 3;

    double frames = 0;
    /// Frames that differ from the one before (see countRecordedRepeats).
    double distinct = 0;
    /// Of those, the ones within kBefore and kAfter of each switch.
    double distinctAroundSwitches = 0;
    /// The stinger's showings, one a switch.
    std::vector<NumberedStinger::Pass> passes;

    /// Adds `file`'s frames, counted at `fps`; `scratch` as NumberedStinger::read takes it.
    std::expected<void, std::string> add(const std::filesystem::path& file,
                                         const std::filesystem::path& scratch, int fps) {
        const RecordedRepeats counted = countRecordedRepeats(file, 0, INFINITY, false);
        if (!counted.error.empty() || counted.frames == 0)
            return std::unexpected("counting its frames failed: " + counted.error);
        auto shown = NumberedStinger::read(file, scratch);
        if (!shown) return std::unexpected("reading the stinger's numbers failed: " + shown.error());
        frames += counted.frames;
        distinct += counted.frames - counted.repeated;
        const auto found = NumberedStinger::passes(*shown);
        for (const auto& pass : found) {
            // Half a frame early, so that no frame falls on an edge.
            const double from = pass.start - kBefore - 0.5 / fps, to = pass.start + kAfter - 0.5 / fps;
            const auto inside = [&](double t) { return t >= from && t < to; };
            const auto all = std::count_if(shown->begin(), shown->end(),
                                           [&](const NumberedStinger::Shown& f) { return inside(f.t); });
            const auto repeated = std::count_if(counted.repeatedAt.begin(), counted.repeatedAt.end(), inside);
            distinctAroundSwitches += double(all - repeated);
        }
        passes.insert(passes.end(), found.begin(), found.end());
        return {};
    }

    /// Recorded frames inside the stinger's showings that repeat the clip frame before them, over the
    /// clip's frames.
    double stingerRepeatedShare() const {
        double repeated = 0;
        for (const auto& pass : passes)
            repeated += pass.repeated;
        return passes.empty() ? 1 : repeated / (double(NumberedStinger::kFrames) * double(passes.size()));
    }
};

} // namespace divezuz::bench
