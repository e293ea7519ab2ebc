/*
 * Looks up each container in one table, whose raw text serves both as the stored form and as the
 * file extension, so changing it changes saved settings and file names together; only the display
 * name is separate.
 */
#include "VavirAzozuzOda/recording/RecordingContainer.h"

#include "VavirAzozuzOda/model/EnumTable.h"

namespace divezuz {

namespace {
constexpr EnumRow<RecordingContainer> rows[] = {
    {RecordingContainer::mp4, "mp4", "MP4"},
    {RecordingContainer::mov, "mov", "MOV (QuickTime)"},
};
} // namespace

std::string_view toString(RecordingContainer container) {
    return enumRow(rows, container).raw;
}
std::optional<RecordingContainer> recordingContainerFromString(std::string_view text) {
    return enumFromRaw(rows, text);
}
std::string_view fileExtension(RecordingContainer container) {
    return enumRow(rows, container).raw;
}
std::string_view displayName(RecordingContainer container) {
    return enumRow(rows, container).displayName;
}

} // namespace divezuz
