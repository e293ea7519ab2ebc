/*
 * Runs an import or export in a fixed order: panel, then model, then a status built from the
 * outcome. Import uses one kind of panel and picks the model call by mode, while export splits
 * early because a profile needs a file and a collection a folder. A model failure comes back as a
 * status with its message, so an empty result means only that the panel was cancelled.
 */
#include "app/documents/DocumentPanels.h"

#include "app/documents/DocumentTexts.h"
#include "app/kit/FilePanel.h"
#include "app/model/AppModel.h"

namespace divezuz::documents {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

std::optional<DocumentStatus> importDocument(DocumentMode mode, AppModel& model, kit::FilePanel& panel,
                                             QWidget* parent) {
    const PanelTexts texts = importPanel(mode);
    const auto chosen = panel.chooseFile(parent, qs(texts.title), qs(texts.filter));
    if (!chosen) return std::nullopt;
    // The model reads this path and the status reports it, so both refer to the same file even
    // where it differs from the one picked.
    const std::filesystem::path target = importTarget(mode, *chosen);
    auto imported =
        mode == DocumentMode::profiles ? model.importProfile(target) : model.importCollection(target);
    if (!imported) return importFailedStatus(imported.error().message());
    return importedStatus(target);
}

std::optional<DocumentStatus> exportDocument(DocumentMode mode, const LibraryEntry& entry, AppModel& model,
                                             kit::FilePanel& panel, QWidget* parent) {
    const PanelTexts texts = exportPanel(mode, entry.name);
    if (mode == DocumentMode::profiles) {
        const auto chosen =
            panel.chooseSaveFile(parent, qs(texts.title), qs(texts.suggestedName), qs(texts.filter));
        if (!chosen) return std::nullopt;
        // Export and status both use this adjusted path rather than the raw choice.
        const std::filesystem::path file = profileExportPath(*chosen);
        if (auto exported = model.exportProfile(entry.id, file); !exported)
            return exportFailedStatus(exported.error().message());
        return exportedStatus(file);
    }
    const auto folder = panel.chooseFolder(parent, qs(texts.title));
    if (!folder) return std::nullopt;
    auto exported = model.exportCollection(entry.id, *folder);
    if (!exported) return exportFailedStatus(exported.error().message());
    // The user picked only the containing folder, so the bundle's own location has to come from
    // the model's result.
    return exportedStatus(exported->bundleURL);
}

} // namespace divezuz::documents
