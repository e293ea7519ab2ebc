#pragma once
/// What the settings pages compute for display and what their few text-keyed choices mean, as plain
/// functions: times, split keys, resolutions, bitrate labels, notes with numbers in them.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/recording/RecordingSettings.h"
#include "app/model/OutputPreset.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace divezuz::settings {

/// "45 min", "2 h" from 120 minutes on (decided on the unrounded amount), "—" when not finite.
std::string formatMinutesLeft(double minutes);

/// "m30", "g2" or "none": how the split picker knows the current limits.
std::string splitChoiceKey(const RecordingSettings& recording);
/// Both limits cleared, then the one the key names set; a key that does not read leaves both at 0.
RecordingSettings withSplitChoice(RecordingSettings recording, std::string_view key);

/// "1920x1080", what a resolution option stands for.
std::string resolutionKey(int width, int height);
/// "1920 × 1080", what it shows.
std::string resolutionTitle(int width, int height);
/// The two numbers of a resolution key; none unless it splits at "x" into exactly two integers.
std::optional<std::pair<int, int>> parseResolution(std::string_view key);

/// "Bitrate 6.00 Mb/s" for a stream's canvas.
std::string streamBitrateLabel(int kbps);
/// "Bitrate 20 Mb/s" for a recording's own encode.
std::string recordingBitrateLabel(int kbps);
/// A 0 … 1 quality as a whole percentage, halves away from zero.
long qualityPercent(double quality);
/// "60 ms", truncated.
std::string releaseText(double milliseconds);

/// The line under the preset picker while a preset matches.
std::string_view presetNote(OutputPreset preset);

/// "412 GB free · about 95 min of recording at these settings".
std::string freeSpaceLine(double freeGB, double minutes);
/// Under half an hour left is drawn as a warning.
bool freeSpaceWarns(double minutes);
/// The replay buffer's memory note.
std::string replayNote(long long megabytes);
/// The token list with an expanded example of the current template.
std::string fileNameNote(std::string_view example);
/// "Landscape 16:9, the orientation you stream in".
std::string pictureText(CanvasID orientation);

/// The Advanced page's outcome after adding the test servers.
std::string testDestinationsReadyText(int count);
/// The Advanced page's note on how the servers run and which address their certificate is trusted for.
std::string testServersNote();

} // namespace divezuz::settings
