/*
 * Composes the sentences and file panel texts for profiles and scene collections, and settles
 * which path is read or written. The status builders fill a DocumentStatus directly, and only a
 * successful export passes its path on for revealing. The two path functions at the end correct
 * what a panel returned: one turns a chosen manifest into its bundle folder, the other makes sure
 * of the profile extension.
 */
#include "app/documents/DocumentTexts.h"

#include "VavirAzozuzOda/documents/ProfileLibrary.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"

namespace divezuz::documents {

namespace {

/// A folder chosen as "…/Show.divezuzscenes/" has an empty last component; its name is the one before.
std::filesystem::path lastComponent(const std::filesystem::path& path) {
    // For "/x/Show.divezuzscenes/" filename() is empty, while parent_path() drops the trailing
    // slash and yields "Show.divezuzscenes".
    return path.has_filename() ? path.filename() : path.parent_path().filename();
}

bool isBundleExtension(const std::string& extension) {
    // path::extension() includes the dot but the constants have none, so it is cut off before
    // comparing; an empty extension is refused first because front() needs a character.
    if (extension.empty() || extension.front() != '.') return false;
    const std::string_view bare = std::string_view(extension).substr(1);
    if (bare == SceneCollectionBundle::fileExtension) return true;
    for (std::string_view legacy : SceneCollectionBundle::legacyFileExtensions)
        if (bare == legacy) return true;
    return false;
}

} // namespace

std::string quoted(std::string_view name) {
    return "“" + std::string(name) + "”";
}

DocumentStatus importedStatus(const std::filesystem::path& chosen) {
    return {"Imported " + documents::quoted(lastComponent(chosen).stem().string()) + ".", false, std::nullopt};
}

DocumentStatus importFailedStatus(std::string_view reason) {
    return {"Couldn't import: " + std::string(reason), true, std::nullopt};
}

DocumentStatus exportedStatus(const std::filesystem::path& written) {
    return {"Exported to " + lastComponent(written).string() + ".", false, written};
}

DocumentStatus exportFailedStatus(std::string_view reason) {
    return {"Couldn't export: " + std::string(reason), true, std::nullopt};
}

DocumentStatus deletedStatus(std::string_view name) {
    return {"Deleted " + documents::quoted(name) + ".", false, std::nullopt};
}

PanelTexts importPanel(DocumentMode mode) {
    if (mode == DocumentMode::profiles) {
        std::string patterns = "*." + std::string(ProfileLibrary::fileExtension);
        for (std::string_view legacy : ProfileLibrary::legacyFileExtensions)
            patterns += " *." + std::string(legacy);
        return {"Import Profile", "Profiles (" + patterns + " *.json)", ""};
    }
    return {"Import Scene Collection",
            "Scene collections (" + std::string(SceneCollectionBundle::manifestName) + " *.json)", ""};
}

PanelTexts exportPanel(DocumentMode mode, std::string_view entryName) {
    // For a collection the filter and suggested name stay empty, as its export asks for a folder.
    PanelTexts texts{"Export " + documents::quoted(entryName), "", ""};
    if (mode == DocumentMode::profiles) {
        const std::string extension(ProfileLibrary::fileExtension);
        texts.filter = "Profiles (*." + extension + ")";
        texts.suggestedName = std::string(entryName) + "." + extension;
    }
    return texts;
}

std::filesystem::path importTarget(DocumentMode mode, const std::filesystem::path& chosen) {
    // Both tests must hold: a manifest in an ordinary folder is imported as a plain file.
    if (mode == DocumentMode::collections && chosen.filename() == SceneCollectionBundle::manifestName &&
        isBundleExtension(chosen.parent_path().extension().string()))
        return chosen.parent_path();
    return chosen;
}

std::filesystem::path profileExportPath(const std::filesystem::path& chosen) {
    const std::string extension = "." + std::string(ProfileLibrary::fileExtension);
    if (chosen.extension() == extension) return chosen;
    // Appends instead of replacing, so a dot in the name survives: "Show v1.2" becomes "Show
    // v1.2.divezuzprofile", where replace_extension() would leave "Show v1.divezuzprofile".
    std::filesystem::path withExtension = chosen;
    withExtension += extension;
    return withExtension;
}

} // namespace divezuz::documents
