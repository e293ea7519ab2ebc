/*
 * Turns running statistics counters into one notice about the stages that lose frames or sound.
 * Each update stores a sample, subtracts the one about five seconds older, and judges canvases,
 * encoders and sound by the differences. The set of stages behind is both result and memory: it
 * picks the threshold a stage faces at the next tick, and the notice is rewritten when that set
 * changes. The times passed in must not run backwards, and a reset belongs between streams, so
 * that counters of the old one are not subtracted from those of the new.
 */
#include "app/model/PaceWatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace divezuz {
namespace {

// A key without an entry counts as 0, so a canvas that first shows up inside the window is
// measured from zero.
std::int64_t countOf(const std::map<std::string, std::int64_t>& table, const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

// Null when the id is not in the list; otherwise a pointer into `encoders`, good only while that
// vector stays unchanged.
const EncoderStats* encodeOf(const std::vector<EncoderStats>& encoders, const std::string& id) {
    auto it = std::ranges::find(encoders, id, &EncoderStats::id);
    return it == encoders.end() ? nullptr : &*it;
}

/// Whether a stage that lost `lost` of `total` frames is behind, given whether it was.
bool judged(bool wasBehind, std::int64_t lost, std::int64_t total) {
    // Without frames there is no share to work out, so the earlier verdict stands.
    if (total <= 0) return wasBehind;
    const double share = static_cast<double>(lost) / static_cast<double>(total);
    // Of 150 frames, 15 lost (0.10) put a stage behind; from then on it stays behind until fewer
    // than 3 (0.02) are lost.
    return wasBehind ? share >= PaceWatch::keptUpShare : share >= PaceWatch::behindShare;
}

int percent(std::int64_t part, std::int64_t whole) {
    return whole <= 0 ? 0
                      : static_cast<int>(
                            std::lround(100.0 * static_cast<double>(part) / static_cast<double>(whole)));
}

} // namespace

std::string PaceWatch::formatName(const Canvas& canvas) {
    // A square canvas takes the short form too: 1080×1080 at 30 becomes "1080p30".
    if (canvas.width >= canvas.height) return fmt::format("{}p{}", canvas.height, canvas.fps);
    return fmt::format("{}×{} at {} fps", canvas.width, canvas.height, canvas.fps);
}

bool PaceWatch::reset() {
    samples_.clear();
    behind_.clear();
    // Forgetting the stages as well makes the next stream start from the stricter threshold for
    // falling behind.
    return std::exchange(notice_, std::nullopt).has_value();
}

bool PaceWatch::update(double seconds, const std::vector<Canvas>& canvases, const CompositorStats& compositor,
                       const std::vector<EncoderStats>& encoders, std::int64_t soundLostFrames) {
    samples_.push_back({seconds, compositor, encoders, soundLostFrames});
    // The newest sample a whole window old is the base; older ones are no longer needed.
    while (samples_.size() > 2 && seconds - samples_[1].at >= windowSeconds)
        samples_.pop_front();
    // `base` refers into the deque, so samples_ must not change below this point. With ticks at 0,
    // 1 … 6 s, the sample of 0 goes at 6 and the one of 1 becomes the base.
    const Sample& base = samples_.front();
    const double span = seconds - base.at;
    // Statistics ticks come about once a second; a window short by a fraction of one still counts.
    if (span < windowSeconds - 0.5) return false;

    // Built anew at each judgement: a stage whose canvas or encoder is no longer passed in drops
    // out of the set and so counts as keeping up.
    std::set<std::string> behind;
    std::vector<std::string> sentences;
    bool canvasBehind = false;
    for (const auto& canvas : canvases) {
        const std::string key(toString(canvas.id));
        const std::int64_t rendered =
            countOf(compositor.framesRendered, key) - countOf(base.compositor.framesRendered, key);
        const std::int64_t repeated =
            countOf(compositor.duplicatedFrames, key) - countOf(base.compositor.duplicatedFrames, key);
        const std::int64_t skipped =
            countOf(compositor.lateFramesSkipped, key) - countOf(base.compositor.lateFramesSkipped, key);
        const std::string stage = "canvas:" + key;
        // Lost frames belong to the total as well: 135 rendered, 10 repeated and 5 skipped make 15
        // of 150, just enough to fall behind.
        if (!judged(behind_.contains(stage), repeated + skipped, rendered + repeated + skipped)) continue;
        behind.insert(stage);
        canvasBehind = true;
        const auto avg = compositor.avgRenderMs.find(key);
        // A canvas without an average gets 0, which leads to the sentence that blames other work.
        const double ms = avg == compositor.avgRenderMs.end() ? 0 : avg->second;
        // 33.3 ms at 30 fps; the lower bound of 1 keeps a rate of 0 from dividing by zero.
        const double budget = 1000.0 / std::max(canvas.fps, 1);
        const int lost = percent(repeated + skipped, rendered + repeated + skipped);
        const std::string what =
            skipped > 0
                ? fmt::format("{} % of the stream’s frames repeat the one before or are missing", lost)
                : fmt::format("{} % of the stream’s frames repeat the one before", lost);
        if (ms > budget)
            sentences.push_back(
                fmt::format("Drawing {} takes {:.0f} ms a frame here, more than the {:.0f} ms "
                            "a frame has: {}.",
                            formatName(canvas), ms, budget, what));
        else
            // Drawing fits its time, yet the canvas is late: something else has the processor.
            sentences.push_back(fmt::format("The canvas can’t keep up at {}: {}, although drawing takes "
                                            "{:.0f} of the {:.0f} ms a frame has; other work keeps this "
                                            "computer busy.",
                                            formatName(canvas), what, ms, budget));
    }
    for (const auto& encode : encoders) {
        const EncoderStats* before = encodeOf(base.encoders, encode.id);
        // An encoder that started inside the window has nothing to subtract from; it is judged
        // once the base sample holds it too.
        if (!before) continue;
        const std::int64_t encoded = encode.framesIn - before->framesIn;
        const std::int64_t dropped = encode.droppedBeforeEncode - before->droppedBeforeEncode;
        const std::string stage = "encode:" + encode.id;
        // Frames dropped before encoding are added to those taken in: 120 in and 30 dropped over 5
        // s are a loss of 20 %, told as 24 of 30 frames a second.
        if (!judged(behind_.contains(stage), dropped, encoded + dropped)) continue;
        behind.insert(stage);
        sentences.push_back(fmt::format("The encoder skips {} % of the frames of {} {}: it encodes {:.0f} of "
                                        "{:.0f} frames a second here.",
                                        percent(dropped, encoded + dropped), encode.id, encode.summary,
                                        static_cast<double>(encoded) / span,
                                        static_cast<double>(encoded + dropped) / span));
    }
    const std::int64_t soundLost = soundLostFrames - base.soundLostFrames;
    // Over 5 s the line is 0.02 × 48,000 × 5 = 4,800 frames, a tenth of a second. Once behind, a
    // single lost frame in the window keeps the sound there.
    const bool soundBehind = behind_.contains("sound")
                                 ? soundLost > 0
                                 : static_cast<double>(soundLost) >= soundLostShare * soundRate * span;
    if (soundBehind) {
        behind.insert("sound");
        sentences.push_back(
            fmt::format("{:.1f} s of the sources’ sound came too late for the mix in the last "
                        "{:.0f} s and was left out: other work keeps this computer busy.",
                        static_cast<double>(soundLost) / soundRate, span));
    }
    // With the same stages behind, the sentences just built are thrown away; otherwise the notice
    // would change with the figures of nearly every tick.
    if (behind == behind_) return false;
    behind_ = std::move(behind);
    if (behind_.empty()) return std::exchange(notice_, std::nullopt).has_value();
    std::string text;
    for (const auto& sentence : sentences)
        text += sentence + " ";
    // A late canvas decides the advice even when other stages are behind too; closing other
    // programs is suggested when the sound alone is late.
    if (canvasBehind)
        text += "Lower the resolution or the frame rate in Settings ▸ Output, or hide the sources that cost "
                "most.";
    else if (behind_.size() == 1 && soundBehind)
        text +=
            "Close other programs that keep the processor busy, or lower the resolution or the frame rate "
            "in Settings ▸ Output.";
    else
        text += "Lower the resolution or the frame rate in Settings ▸ Output.";
    notice_ = std::move(text);
    return true;
}

} // namespace divezuz
