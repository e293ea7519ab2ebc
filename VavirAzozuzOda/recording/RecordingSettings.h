#pragma once
/// How the user records: file names, container, tracks, the recording's own encode, splitting and the
/// replay buffer's length.

#include "VavirAzozuzOda/encoding/RateControl.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/TrackMask.h"
#include "VavirAzozuzOda/model/VideoCodec.h"
#include "VavirAzozuzOda/recording/RecordingContainer.h"
#include "VavirAzozuzOda/recording/SplitPolicy.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

/// Whether a recording reuses the stream's video encode or runs one of its own.
enum class RecordingMode { passthrough, separate };

inline constexpr std::array<RecordingMode, 2> allRecordingModes = {RecordingMode::passthrough,
                                                                   RecordingMode::separate};

std::string_view toString(RecordingMode mode);
/// Exactly the two raw texts.
std::optional<RecordingMode> recordingModeFromString(std::string_view text);
inline std::optional<RecordingMode> fromString(std::string_view text, RecordingMode*) {
    return recordingModeFromString(text);
}

struct RecordingSettings {
    static constexpr std::string_view defaultTemplate = "Divezuz %CCYY-%MM-%DD %hh.%mm.%ss %canvas";
    /// The default template of older settings files, replaced by the current one when read.
    static constexpr std::string_view legacyDefaultTemplate = "Rurezov %CCYY-%MM-%DD %hh.%mm.%ss %canvas";

    std::string filenameTemplate = std::string(defaultTemplate);
    RecordingContainer container = RecordingContainer::mp4;
    /// Kept and compared; a recording records its session's own canvas.
    std::vector<CanvasID> canvases = {CanvasID::landscape, CanvasID::vertical};
    /// Mixer tracks that become the file's audio tracks; the replay buffer records the same ones.
    TrackMask tracks = TrackMask::track(1);
    RecordingMode mode = RecordingMode::passthrough;
    // The recording's own encode, used only in separate mode.
    VideoCodec codec = VideoCodec::hevc;
    RateControl rateControl = RateControl::quality;
    double quality = 0.75;
    int bitrateKbps = 20000;
    int audioKbps = 256;
    /// 0 or less is off; minutes win when both limits are set.
    double splitMinutes = 0;
    /// In units of 1,000,000 bytes; 0 or less is off.
    double splitMegabytes = 0;
    double replaySeconds = 30;
    bool replayAutoStart = false;

    SplitPolicy split() const;
    /// ProRes from a separate encode is always written as QuickTime.
    RecordingContainer effectiveContainer() const;

    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

} // namespace divezuz

template <> struct std::hash<divezuz::RecordingSettings> {
    std::size_t operator()(const divezuz::RecordingSettings& settings) const noexcept;
};
