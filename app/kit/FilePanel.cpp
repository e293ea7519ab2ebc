#include "app/kit/FilePanel.h"

#include <QFileDialog>

namespace divezuz::kit {

namespace {

std::optional<std::filesystem::path> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return std::filesystem::path(path.toStdString());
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
        return chosen(QFileDialog::getSaveFileName(parent, title, suggestedName, filter));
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
