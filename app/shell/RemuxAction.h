#pragma once
/// "Remux Recording to MP4…": asks for a finished recording and for the place of its copy, then
/// copies its tracks into the new file in the background. A QuickTime recording gives a QuickTime
/// copy; the outcome arrives as the model's notice or alert.

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace divezuz {
class AppModel;
class RecordingRemuxes;
} // namespace divezuz

namespace divezuz::shell {

/// The open and save panels the action asks; none when the user cancels.
struct RemuxPanels {
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> chooseRecording;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& suggested,
                                                       bool quickTime)>
        chooseDestination;
};

/// The desktop's file panels over `parent`.
RemuxPanels fileDialogRemuxPanels(QWidget* parent);

/// A recording whose extension is "mov", in any case.
bool remuxesToQuickTime(const std::filesystem::path& source);
/// "Show (remuxed).mp4" beside "Show.mp4"; "Show (remuxed).mov" beside "Show.MOV".
std::filesystem::path suggestedRemuxPath(const std::filesystem::path& source);

/// Runs both panels, then starts the remux and returns at once; cancelling either panel ends it
/// without a word.
void remuxRecordingWithPanels(AppModel& model, RecordingRemuxes& remuxes, const RemuxPanels& panels);

} // namespace divezuz::shell
