#include "app/sidebar/SidebarFilePanel.h"

#include "app/live/QtText.h"
#include "app/sidebar/AddSourceRules.h"

#include <QFileDialog>
#include <QFileInfo>

namespace divezuz::sidebar {

namespace {

const QString imageTypes = QStringLiteral("*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic");
const QString mediaTypes =
    QStringLiteral("*.mp4 *.mov *.m4v *.mkv *.webm *.avi *.mp3 *.m4a *.wav *.aac *.flac *.ogg");

/// Takes one selected folder as the answer; anything else is Qt's usual Open.
class SlideshowDialog : public QFileDialog {
public:
    explicit SlideshowDialog(QWidget* parent) : QFileDialog(parent, live::qs(slideshowPrompt)) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setNameFilter(QStringLiteral("Images (%1)").arg(imageTypes));
        setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    }
    QStringList chosen;

    void accept() override {
        QStringList selected = selectedFiles();
        if (selected.size() == 1 && QFileInfo(selected.front()).isDir()) {
            chosen = selected;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
        if (result() == QDialog::Accepted) chosen = selectedFiles();
    }
};

} // namespace

std::optional<std::filesystem::path> SidebarFilePanel::chooseFile(QWidget* parent, SourceKind kind) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sidebarFilePanel"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(kind == SourceKind::image ? QStringLiteral("Images (%1)").arg(imageTypes)
                                                   : QStringLiteral("Movies and audio (%1)").arg(mediaTypes));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::vector<std::filesystem::path> SidebarFilePanel::chooseSlideshow(QWidget* parent) {
    SlideshowDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sidebarSlideshowPanel"));
    std::vector<std::filesystem::path> paths;
    if (dialog.exec() != QDialog::Accepted) return paths;
    for (const QString& path : dialog.chosen)
        paths.emplace_back(path.toStdString());
    return paths;
}

} // namespace divezuz::sidebar
