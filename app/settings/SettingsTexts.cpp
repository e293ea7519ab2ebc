/*
 * Turns settings values into display text and picker keys, and reads such keys back. The split and
 * resolution functions come in pairs, one writing a key and the other parsing it, so a change of
 * format must be made on both sides. The number readers accept a text only if it is used up to its
 * last character, and report failure as an empty optional instead of throwing. Nothing here keeps
 * state; results depend on the arguments alone.
 */
#include "app/settings/SettingsTexts.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <vector>

namespace divezuz::settings {

namespace {

/// Whole number toward zero; limits too large for one fall back to the nearest end of the range.
long long truncated(double value) {
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // takes this branch and never reaches the cast.
    if (!(value < 9.2e18)) return std::numeric_limits<long long>::max();
    return static_cast<long long>(value);
}

std::optional<int> readInteger(std::string_view text) {
    // from_chars does not accept a leading plus, so one is removed first: "+5" reads as 5. "5a"
    // fails because the parse stops before the end, and a number too large for int fails too.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> readNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::string formatMinutesLeft(double minutes) {
    if (!std::isfinite(minutes)) return "—";
    // The unit is chosen before rounding: 119.6 shows as "120 min", while 125 shows as "2 h".
    if (minutes >= 120) return fmt::format("{:.0f} h", minutes / 60);
    return fmt::format("{:.0f} min", minutes);
}

std::string splitChoiceKey(const RecordingSettings& recording) {
    // Minutes win when both limits are set. Fractions are cut off, so 2500 MB gives "g2", and
    // applying that key sets 2000 MB.
    if (recording.splitMinutes > 0) return "m" + std::to_string(truncated(recording.splitMinutes));
    if (recording.splitMegabytes > 0) return "g" + std::to_string(truncated(recording.splitMegabytes / 1000));
    return "none";
}

// Works on its own copy, so the other recording settings pass through unchanged. "g1.5" gives 1500
// MB; "none" matches neither letter and leaves both limits cleared.
RecordingSettings withSplitChoice(RecordingSettings recording, std::string_view key) {
    recording.splitMinutes = 0;
    recording.splitMegabytes = 0;
    if (key.starts_with('m')) {
        if (auto minutes = readNumber(key.substr(1))) recording.splitMinutes = *minutes;
    } else if (key.starts_with('g')) {
        if (auto gigabytes = readNumber(key.substr(1))) recording.splitMegabytes = *gigabytes * 1000;
    }
    return recording;
}

std::string resolutionKey(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string resolutionTitle(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

std::optional<std::pair<int, int>> parseResolution(std::string_view key) {
    std::vector<int> numbers;
    std::size_t start = 0;
    // For "1920x1080" the pieces start at 0 and 5, and the next start, 10, lies past the length of
    // 9 and ends the loop. Empty or unreadable pieces are passed over, so "1920xx1080" still gives
    // both numbers. Their sign and size are not checked.
    while (start <= key.size()) {
        std::size_t end = key.find('x', start);
        if (end == std::string_view::npos) end = key.size();
        std::string_view piece = key.substr(start, end - start);
        if (!piece.empty())
            if (auto n = readInteger(piece)) numbers.push_back(*n);
        start = end + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

std::string streamBitrateLabel(int kbps) {
    return "Bitrate " + fmt::format("{:.2f}", kbps / 1000.0) + " Mb/s";
}

std::string recordingBitrateLabel(int kbps) {
    // Integer division drops the remainder: 20900 shows as 20 Mb/s, whereas the stream label above
    // keeps two decimals.
    return "Bitrate " + std::to_string(kbps / 1000) + " Mb/s";
}

long qualityPercent(double quality) {
    // lround gives halves away from zero: 0.625 becomes 62.5 and then 63.
    return std::lround(quality * 100);
}

std::string releaseText(double milliseconds) {
    return std::to_string(truncated(milliseconds)) + " ms";
}

std::string_view presetNote(OutputPreset preset) {
    switch (preset) {
    case OutputPreset::best:
        return "1080p60 + 1080×1920@30 · about 10 Mb/s per pair";
    case OutputPreset::balanced:
        return "720p60 + 720×1280@30 · about 7.5 Mb/s per pair";
    case OutputPreset::lowUpload:
        return "720p30 + 720×1280@30 · about 5.5 Mb/s per pair";
    }
    // Reached only by a value that is none of the cases above; the result is then an empty view.
    return {};
}

std::string freeSpaceLine(double freeGB, double minutes) {
    // An estimate that is not finite puts a dash in place of the time, and the rest of the
    // sentence stays.
    return fmt::format("{:.0f}", freeGB) + " GB free · about " + formatMinutesLeft(minutes) +
           " of recording at these settings";
}

bool freeSpaceWarns(double minutes) {
    // Tests the unrounded time, so 29.9 minutes warns although the line reads "30 min". NaN
    // compares false and gives no warning.
    return minutes < 30;
}

std::string replayNote(long long megabytes) {
    return "Kept in memory (about " + std::to_string(megabytes) +
           " MB at these settings). Save a clip with Stream → Save Replay or a hotkey.";
}

std::string fileNameNote(std::string_view example) {
    // The tokens are shown literally; only the example passed in varies, and it is inserted as it
    // stands.
    return "Tokens: %CCYY %MM %DD %hh %mm %ss %canvas %scene %profile — e.g. “" + std::string(example) + "”";
}

std::string pictureText(CanvasID orientation) {
    // Every orientation other than vertical is described as landscape.
    return std::string(orientation == CanvasID::vertical ? "Portrait 9:16" : "Landscape 16:9") +
           ", the orientation you stream in";
}

std::string testDestinationsReadyText(int count) {
    return std::to_string(count) +
           " test destinations ready (switched off). Turn on the ones to rehearse with in the main window.";
}

std::string testServersNote() {
    return "Start them in a terminal with tools/ingest-sim/testservers.sh start. Their certificate is "
           "trusted "
           "for 127.0.0.1 only; real platforms always get the normal TLS checks.";
}

} // namespace divezuz::settings
