/*
 * Leads the user from a finished recording to a background copy. The source's extension decides
 * the container, and that one choice sets the suggested name, the save panel's filter and the
 * extension added to a bare name. The work itself is handed to RecordingRemuxes.
 */
#include "app/shell/RemuxAction.h"

#include "app/kit/FilePanel.h"
#include "app/model/AppModel.h"
#include "app/model/RecordingRemuxes.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace divezuz::shell {

bool remuxesToQuickTime(const std::filesystem::path& source) {
    std::string extension = source.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mov";
}

// Only the last extension is dropped: "take.1.mp4" becomes "take.1 (remuxed).mp4". An extension
// other than mov also leads to mp4.
std::filesystem::path suggestedRemuxPath(const std::filesystem::path& source) {
    const std::string extension = remuxesToQuickTime(source) ? "mov" : "mp4";
    return source.parent_path() / (source.stem().string() + " (remuxed)." + extension);
}

void remuxRecordingWithPanels(AppModel& model, RecordingRemuxes& remuxes, QWidget* parent,
                              kit::FilePanel& panel) {
    auto source =
        panel.chooseFileIn(parent, QStringLiteral("Choose a Divezuz recording to remux"),
                           QStringLiteral("Movies (*.mp4 *.mov *.MP4 *.MOV)"), model.recordingFolder());
    if (!source) return;
    const bool quickTime = remuxesToQuickTime(*source);
    auto destination = panel.chooseSaveFile(parent, QStringLiteral("Save Remuxed Recording"),
                                            QString::fromStdString(suggestedRemuxPath(*source).string()),
                                            quickTime ? QStringLiteral("QuickTime movie (*.mov)")
                                                      : QStringLiteral("MPEG-4 movie (*.mp4)"));
    if (!destination) return;
    // A name typed without an extension gets the container's.
    if (!destination->has_extension()) destination->replace_extension(quickTime ? "mov" : "mp4");
    // Both paths are moved out here, so nothing after this call may read them.
    remuxes.start(model, std::move(*source), std::move(*destination));
}

} // namespace divezuz::shell
