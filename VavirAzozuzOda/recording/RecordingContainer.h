#pragma once
/// The file format a recording is written in: MPEG-4 or QuickTime.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class RecordingContainer { mp4, mov };

inline constexpr std::array<RecordingContainer, 2> allRecordingContainers = {RecordingContainer::mp4,
                                                                             RecordingContainer::mov};

std::string_view toString(RecordingContainer container);
/// Exactly "mp4" or "mov", case-sensitive.
std::optional<RecordingContainer> recordingContainerFromString(std::string_view text);
inline std::optional<RecordingContainer> fromString(std::string_view text, RecordingContainer*) {
    return recordingContainerFromString(text);
}
std::string_view fileExtension(RecordingContainer container);
std::string_view displayName(RecordingContainer container);

} // namespace divezuz
