#include "app/kit/FilePanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace divezuz::kit {

namespace {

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

/// The desktop's own dialog (through its portal where the platform theme uses one).
class DialogFilePanel final : public FilePanel {
public:
    std::optional<std::filesystem::path> chooseFolder(QWidget* parent, const QString& title) override {
        return chosen(QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly));
    }
    std::optional<std::filesystem::path> chooseFile(QWidget* parent, const QString& title,
                                                    const QString& filter) override {
        return chosen(QFileDialog::getOpenFileName(parent, title, QString(), filter));
    }
    std::optional<std::filesystem::path> chooseFileIn(QWidget* parent, const QString& title,
                                                      const QString& filter,
                                                      const std::filesystem::path& folder) override {
        return chosen(
            QFileDialog::getOpenFileName(parent, title, QString::fromStdString(folder.string()), filter));
    }
    std::vector<std::filesystem::path> chooseFiles(QWidget* parent, const QString& title,
                                                   const QString& filter) override {
        std::vector<std::filesystem::path> paths;
        for (const QString& path : QFileDialog::getOpenFileNames(parent, title, QString(), filter))
            paths.emplace_back(path.toStdString());
        return paths;
    }
    std::optional<std::filesystem::path> chooseSaveFile(QWidget* parent, const QString& title,
                                                        const QString& suggestedName,
                                                        const QString& filter) override {
        const QString suffix = onlySuffix(filter);
        if (suffix.isEmpty())
            return chosen(QFileDialog::getSaveFileName(parent, title, suggestedName, filter));
        // The panel adds the type's suffix to a name typed without one, and the question about replacing
        // a file is asked here about that final name: a desktop's own dialog asks about the name as typed.
        QString start = suggestedName;
        for (;;) {
            QFileDialog dialog(parent, title, start, filter);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(suffix);
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
            QString file = dialog.selectedFiles().front();
            if (QFileInfo(file).suffix().isEmpty()) file += QLatin1Char('.') + suffix;
            if (!QFileInfo::exists(file) || replaceConfirmed(parent, title, file)) return chosen(file);
            start = file;
        }
    }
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
    static DialogFilePanel dialog;
    if (auto& panel = installed()) return *panel;
    return dialog;
}

void FilePanel::install(std::shared_ptr<FilePanel> panel) {
    installed() = std::move(panel);
}

} // namespace divezuz::kit
