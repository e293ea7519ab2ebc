#include "app/shell/RemuxAction.h"

#include "app/model/AppModel.h"
#include "app/model/RecordingRemuxes.h"

#include <QFileDialog>
#include <QPointer>

#include <algorithm>
#include <cctype>

namespace divezuz::shell {

namespace {

QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::optional<std::filesystem::path> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

} // namespace

bool remuxesToQuickTime(const std::filesystem::path& source) {
    std::string extension = source.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mov";
}

std::filesystem::path suggestedRemuxPath(const std::filesystem::path& source) {
    const std::string extension = remuxesToQuickTime(source) ? "mov" : "mp4";
    return source.parent_path() / (source.stem().string() + " (remuxed)." + extension);
}

RemuxPanels fileDialogRemuxPanels(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    RemuxPanels panels;
    panels.chooseRecording = [owner](const std::filesystem::path& folder) {
        QFileDialog dialog(owner, QStringLiteral("Remux Recording"), text(folder));
        dialog.setObjectName(QStringLiteral("remuxOpenPanel"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setNameFilters({QStringLiteral("Movies (*.mp4 *.mov)")});
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Remux"));
        dialog.setWindowTitle(QStringLiteral("Choose a Divezuz recording to remux"));
        return run(dialog);
    };
    panels.chooseDestination = [owner](const std::filesystem::path& suggested, bool quickTime) {
        QFileDialog dialog(owner, QStringLiteral("Save Remuxed Recording"), text(suggested.parent_path()));
        dialog.setObjectName(QStringLiteral("remuxSavePanel"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(
            {quickTime ? QStringLiteral("QuickTime movie (*.mov)") : QStringLiteral("MPEG-4 movie (*.mp4)")});
        dialog.setDefaultSuffix(quickTime ? QStringLiteral("mov") : QStringLiteral("mp4"));
        dialog.selectFile(text(suggested.filename()));
        return run(dialog);
    };
    return panels;
}

void remuxRecordingWithPanels(AppModel& model, RecordingRemuxes& remuxes, const RemuxPanels& panels) {
    auto source = panels.chooseRecording(model.recordingFolder());
    if (!source) return;
    auto destination = panels.chooseDestination(suggestedRemuxPath(*source), remuxesToQuickTime(*source));
    if (!destination) return;
    remuxes.start(model, std::move(*source), std::move(*destination));
}

} // namespace divezuz::shell
