#pragma once
/// "Remux Recording to MP4…": asks for a finished recording and for the place of its copy, then
/// copies its tracks into the new file in the background. A QuickTime recording gives a QuickTime
/// copy; the outcome arrives as the model's notice or alert.

#include <filesystem>

class QWidget;

namespace divezuz {
class AppModel;
class RecordingRemuxes;
} // namespace divezuz

namespace divezuz::kit {
class FilePanel;
}

namespace divezuz::shell {

/// A recording whose extension is "mov", in any case.
bool remuxesToQuickTime(const std::filesystem::path& source);
/// "Show (remuxed).mp4" beside "Show.mp4"; "Show (remuxed).mov" beside "Show.MOV".
std::filesystem::path suggestedRemuxPath(const std::filesystem::path& source);

/// Asks `panel` for the recording (opening in the recording folder) and for the copy (beside it, in
/// the recording's container), then starts the remux and returns at once; cancelling either ends it
/// without a word.
void remuxRecordingWithPanels(AppModel& model, RecordingRemuxes& remuxes, QWidget* parent,
                              kit::FilePanel& panel);

} // namespace divezuz::shell
