#include "app/kit/FilePanel.h"

#include "platform/foundation/XdgDirs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace divezuz::kit {

namespace {

/// The window a dialog asked for from `from` is built on: the outermost one, never a popup, a popover or a
/// sheet that may be closed and deleted while the dialog's own loop runs, which would take the dialog
/// down with it in the middle of its exec().
QWidget* lastingWindow(QWidget* from) {
    if (!from) return nullptr;
    QWidget* window = from->window();
    while (QWidget* above = window->parentWidget())
        window = above->window();
    return window;
}

std::optional<std::filesystem::path> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return std::filesystem::path(path.toStdString());
}

/// "zip" for "Zip archive (*.zip)": the suffix of a filter that names exactly one; empty otherwise.
QString onlySuffix(const QString& filter) {
    static const QRegularExpression one(QStringLiteral("^[^(;]*\\(\\*\\.([A-Za-z0-9]+)\\)$"));
    const QRegularExpressionMatch match = one.match(filter.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

bool replaceConfirmed(QWidget* parent, const QString& title, const QString& file) {
    QMessageBox question(parent);
    question.setObjectName(QStringLiteral("replaceFile"));
    question.setIcon(QMessageBox::Warning);
    question.setWindowTitle(title);
    question.setText(
        QStringLiteral("“%1” already exists. Do you want to replace it?").arg(QFileInfo(file).fileName()));
    question.setInformativeText(
        QStringLiteral("A file with the same name is already in “%1”. Replacing it overwrites its contents.")
            .arg(QFileInfo(file).absolutePath()));
    QPushButton* replace = question.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    question.addButton(QMessageBox::Cancel);
    question.setDefaultButton(QMessageBox::Cancel);
    question.exec();
    return question.clickedButton() == replace;
}

/// The desktop's own dialog (through its portal where the platform theme uses one). A dialog given no
/// folder opens where the last one chose something, else in the home folder: never in the folder the
/// program happened to be started from.
class DialogFilePanel final : public FilePanel {
public:
    std::optional<std::filesystem::path> chooseFolder(QWidget* parent, const QString& title) override {
        return kept(QFileDialog::getExistingDirectory(lastingWindow(parent), title, startFolder(),
                                                      QFileDialog::ShowDirsOnly),
                    true);
    }
    std::optional<std::filesystem::path> chooseFile(QWidget* parent, const QString& title,
                                                    const QString& filter) override {
        return kept(QFileDialog::getOpenFileName(lastingWindow(parent), title, startFolder(), filter));
    }
    std::optional<std::filesystem::path> chooseFileIn(QWidget* parent, const QString& title,
                                                      const QString& filter,
                                                      const std::filesystem::path& folder) override {
        return kept(QFileDialog::getOpenFileName(lastingWindow(parent), title,
                                                 QString::fromStdString(folder.string()), filter));
    }
    std::vector<std::filesystem::path> chooseFiles(QWidget* parent, const QString& title,
                                                   const QString& filter) override {
        std::vector<std::filesystem::path> paths;
        for (const QString& path :
             QFileDialog::getOpenFileNames(lastingWindow(parent), title, startFolder(), filter))
            paths.emplace_back(kept(path).value());
        return paths;
    }
    std::optional<std::filesystem::path> chooseSaveFile(QWidget* parent, const QString& title,
                                                        const QString& suggestedName,
                                                        const QString& filter) override {
        return kept(saveFile(lastingWindow(parent), title, inStartFolder(suggestedName), filter));
    }

private:
    QString startFolder() const {
        return lastFolder_.isEmpty() ? QString::fromStdString(xdg::homeDir().string()) : lastFolder_;
    }
    /// A bare name is proposed in the start folder; a path keeps its own.
    QString inStartFolder(const QString& name) const {
        if (name.isEmpty() || QFileInfo(name).isAbsolute() || name.contains(QLatin1Char('/'))) return name;
        return QDir(startFolder()).filePath(name);
    }
    std::optional<std::filesystem::path> kept(const QString& path, bool folder = false) {
        if (!path.isEmpty()) lastFolder_ = folder ? path : QFileInfo(path).absolutePath();
        return chosen(path);
    }
    static QString saveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                            const QString& filter) {
        const QString suffix = onlySuffix(filter);
        if (suffix.isEmpty()) return QFileDialog::getSaveFileName(parent, title, suggestedName, filter);
        // The panel adds the type's suffix to a name typed without one, and the question about replacing
        // a file is asked here about that final name: a desktop's own dialog asks about the name as typed.
        QString start = suggestedName;
        for (;;) {
            QFileDialog dialog(parent, title, start, filter);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(suffix);
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
            QString file = dialog.selectedFiles().front();
            if (QFileInfo(file).suffix().isEmpty()) file += QLatin1Char('.') + suffix;
            if (!QFileInfo::exists(file) || replaceConfirmed(parent, title, file)) return file;
            start = file;
        }
    }

    QString lastFolder_;
};

std::shared_ptr<FilePanel>& installed() {
    static std::shared_ptr<FilePanel> panel;
    return panel;
}

} // namespace

std::optional<std::filesystem::path> FilePanel::chooseFileIn(QWidget* parent, const QString& title,
                                                             const QString& filter,
                                                             const std::filesystem::path&) {
    return chooseFile(parent, title, filter);
}

std::vector<std::filesystem::path> FilePanel::chooseFiles(QWidget* parent, const QString& title,
                                                          const QString& filter) {
    std::vector<std::filesystem::path> paths;
    if (std::optional<std::filesystem::path> one = chooseFile(parent, title, filter)) paths.push_back(*one);
    return paths;
}

FilePanel& FilePanel::shared() {
    auto& panel = installed();
    if (!panel) panel = std::make_shared<DialogFilePanel>();
    return *panel;
}

void FilePanel::install(std::shared_ptr<FilePanel> panel) {
    installed() = std::move(panel);
}

} // namespace divezuz::kit
