#include "app/stats/StatsRules.h"

#include "VavirAzozuzOda/model/ElapsedTime.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace divezuz::stats {

namespace {

template <typename Value> Value entry(const std::map<std::string, Value>& values, const std::string& key) {
    auto it = values.find(key);
    return it == values.end() ? Value{} : it->second;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace

std::string percentText(double percent) {
    return fmt::format("{:.0f} %", percent);
}

std::string gpuText(std::optional<double> percent) {
    return percent ? percentText(*percent) : noFigure;
}

std::string memoryText(double megabytes) {
    return fmt::format("{:.0f} MB", megabytes);
}

std::string msText(double ms, int decimals) {
    return fmt::format("{:.{}f} ms", ms, decimals);
}

std::string rendererText(const RendererChoice& choice) {
    return choice.gpu ? "GPU" : "CPU";
}

std::vector<Cell> canvasRow(CanvasID canvas, const CompositorStats& stats, int fps) {
    std::string key(toString(canvas));
    double average = entry(stats.avgRenderMs, key);
    double d = fps > 1 ? fps : 1;
    std::int64_t lagged = entry(stats.duplicatedFrames, key);
    std::int64_t skipped = entry(stats.lateFramesSkipped, key);
    return {
        {fmt::format("{} {} fps", canvas == CanvasID::landscape ? "16:9" : "9:16", fps), Tone::secondary},
        {fmt::format("{}", entry(stats.framesRendered, key)), Tone::text},
        {msText(average, 2), average > 1000.0 / d * 0.5 ? Tone::warn : Tone::text},
        {msText(entry(stats.maxRenderMs, key), 1), Tone::text},
        {fmt::format("{}", lagged), lagged > 0 ? Tone::warn : Tone::text},
        {fmt::format("{}", skipped), skipped > 0 ? Tone::error : Tone::text},
    };
}

std::string canvasNote(const CompositorStats& stats) {
    // The count is of the canvas's own frames: an encode at half the canvas's rate takes every other
    // one, and a canvas that repeats every other frame can hand it no repeated picture at all.
    return fmt::format("Lagged: canvas frames, at the canvas's own rate, that repeated the previous picture "
                       "because a render was late, so the stream keeps a constant frame rate. An encode at "
                       "a lower rate than the canvas takes only some of them. Skipped: more than a second "
                       "behind. Tick jitter p99 {:.2f} ms.",
                       stats.tickJitterP99Ms);
}

std::string gpuProblemText(const std::string& problem) {
    return problem + " Its canvas is drawn on the processor instead, filters and effects included, which "
                     "takes more processor time.";
}

std::vector<Cell> encoderRow(const EncoderStats& encoder) {
    return {
        {encoder.id + " " + encoder.summary, Tone::secondary},
        {joined(encoder.users), Tone::tertiary},
        {fmt::format("{:.0f}", encoder.fps), Tone::text},
        {fmt::format("{}", encoder.queueDepth), encoder.queueDepth > 4 ? Tone::warn : Tone::text},
        {fmt::format("{}", encoder.droppedBeforeEncode),
         encoder.droppedBeforeEncode > 0 ? Tone::error : Tone::text},
        {msText(encoder.maxSubmitMs, 1), Tone::text},
        {mbpsText(encoder.outputKbps), Tone::text},
    };
}

std::string encodersEmptyText(bool live) {
    return live ? "Starting\u2026" : "Encoders run while you're live or recording.";
}

std::string mbpsText(double kbps) {
    return fmt::format("{:.1f} Mb/s", kbps / 1000);
}

std::string recordingText(bool recording, bool paused, std::int64_t bytes) {
    if (!recording) return "Off";
    if (paused) return "Paused";
    return fmt::format("{:.0f} MB", double(bytes) / 1'000'000);
}

std::string replayText(bool active, double seconds) {
    return active ? fmt::format("{} s", static_cast<std::int64_t>(seconds)) : "Off";
}

std::string monitoringText(const std::optional<std::string>& device) {
    return device ? *device : "Off";
}

std::string soundLostText(std::int64_t frames) {
    if (frames <= 0) return "None";
    const std::int64_t ms = std::max<std::int64_t>(1, (frames + 24) / 48);
    if (ms < 10'000) return fmt::format("{} ms", ms);
    return fmt::format("{:.1f} s", double(frames) / 48'000);
}

std::string audioUsersText(const std::vector<std::string>& users) {
    std::set<std::string> names;
    for (const std::string& user : users)
        names.insert(userLabel(user));
    return joined({names.begin(), names.end()});
}

std::string kHzText(int sampleRate) {
    return fmt::format("{:.1f} kHz", sampleRate / 1000.0);
}

std::vector<OutputStats> destinationRows(const std::map<std::string, OutputStats>& stats) {
    std::vector<OutputStats> rows;
    for (const auto& [id, output] : stats)
        rows.push_back(output);
    std::ranges::stable_sort(rows, {}, &OutputStats::name);
    return rows;
}

std::vector<Cell> destinationRow(const OutputStats& output) {
    Tone state = Tone::secondary;
    switch (output.health()) {
    case Health::red:
        state = Tone::error;
        break;
    case Health::yellow:
        state = Tone::warn;
        break;
    case Health::green:
    case Health::idle:
        break;
    }
    return {
        {output.name, Tone::text},
        {output.state.label(), state},
        {mbpsText(output.bitrateKbps), Tone::text},
        {fmt::format("{} ({:.1f}%)", output.droppedFrames, output.droppedPercent),
         output.droppedPercent > 1 ? Tone::warn : Tone::text},
        // Frames no stream can start with, passed over on purpose: not lost, but part of the encode's count.
        {fmt::format("{}", output.skippedBeforeKeyFrame), Tone::secondary},
        {fmt::format("{:.0f} ms", output.rttMs), Tone::text},
        {fmt::format("{:.0f} ms", output.queueMs), output.queueMs > 500 ? Tone::warn : Tone::text},
        {fmt::format("{}", output.reconnects), Tone::text},
    };
}

double estimatedKbps(bool live, const std::vector<EncoderStats>& encoders, const EncodingSettings& encoding) {
    if (live) {
        double sum = 0;
        for (const EncoderStats& e : encoders)
            sum += e.outputKbps;
        return sum + encoding.audioKbps;
    }
    return double(encoding.landscape.bitrateKbps) + encoding.vertical.bitrateKbps + encoding.audioKbps;
}

std::string byteCountText(std::int64_t bytes) {
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    double value = double(bytes);
    if (value < 1e6) return fmt::format("{:.0f} KB", value / 1e3);
    if (value < 1e9) return fmt::format("{:.1f} MB", value / 1e6);
    if (value < 1e12) return fmt::format("{:.2f} GB", value / 1e9);
    return fmt::format("{:.2f} TB", value / 1e12);
}

std::string freeText(std::optional<std::int64_t> bytes) {
    return bytes ? byteCountText(*bytes) : noFigure;
}

std::string timeLeftText(std::optional<std::int64_t> bytes, double kbps) {
    if (!bytes) return noFigure;
    return formatElapsed(double(*bytes) * 8 / 1000 / std::max(kbps, 1.0));
}

} // namespace divezuz::stats
