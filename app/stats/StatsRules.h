#pragma once
/// The statistics window's figures as texts and colours: locale-free number formats, warning and
/// error thresholds, row order and the recording disk's estimate. No window is needed for any of it.

#include "VavirAzozuzOda/compositor/CompositorStats.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/session/EncoderStats.h"
#include "platform/image/RendererChoice.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace divezuz::stats {

/// How a figure is coloured.
enum class Tone { text, secondary, tertiary, warn, error };

struct Cell {
    std::string text;
    Tone tone = Tone::text;

    friend bool operator==(const Cell&, const Cell&) = default;
};

/// "—", for a figure that is not available.
inline constexpr const char* noFigure = "\u2014";

std::string percentText(double percent);
std::string gpuText(std::optional<double> percent);
std::string memoryText(double megabytes);
std::string msText(double ms, int decimals);
/// "GPU" or "CPU": what draws the pictures.
std::string rendererText(const RendererChoice& choice);

/// One row of the canvases table: name and rate, rendered, average, worst, lagged, skipped.
std::vector<Cell> canvasRow(CanvasID canvas, const CompositorStats& stats, int fps);
/// The note under the canvases table, ending in the tick jitter.
std::string canvasNote(const CompositorStats& stats);
/// What a rendering thread without its graphics context means: `problem` says what went wrong, and the
/// sentence after it says that the processor draws that canvas instead, filters and effects included.
std::string gpuProblemText(const std::string& problem);

/// Encode, used by, FPS, queue, dropped, worst submit, bitrate.
std::vector<Cell> encoderRow(const EncoderStats& encoder);
/// "Starting…" while live, otherwise what makes encoders run.
std::string encodersEmptyText(bool live);
std::string mbpsText(double kbps);

/// "Off", "Paused" or the recorded megabytes (decimal).
std::string recordingText(bool recording, bool paused, std::int64_t bytes);
std::string replayText(bool active, double seconds);
std::string monitoringText(const std::optional<std::string>& device);
/// Sound that reached the mixer after its time, in 48 kHz frames: "None", "120 ms" or "12.3 s".
std::string soundLostText(std::int64_t frames);
/// "rec" and "dest:…" in their readable words, once each, in ascending order.
std::string audioUsersText(const std::vector<std::string>& users);
std::string kHzText(int sampleRate);

/// Sorted by name in plain byte order (upper case before lower case).
std::vector<OutputStats> destinationRows(const std::map<std::string, OutputStats>& stats);
/// Destination, state, bitrate, dropped, RTT, queue, reconnections.
std::vector<Cell> destinationRow(const OutputStats& output);

/// Encoded bits per second (kbit/s) that a recording fills the disk with: measured while live, the
/// settings' otherwise; never below 1 for the time left.
double estimatedKbps(bool live, const std::vector<EncoderStats>& encoders, const EncodingSettings& encoding);
/// Decimal units as a file size is written: "999 bytes", "12 KB", "1.5 MB", "100.00 GB".
std::string byteCountText(std::int64_t bytes);
std::string freeText(std::optional<std::int64_t> bytes);
std::string timeLeftText(std::optional<std::int64_t> bytes, double kbps);

} // namespace divezuz::stats
