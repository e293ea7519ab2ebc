#pragma once
/// The words of document imports, exports and deletes, and which file or folder an import reads:
/// plain functions a test can call without a window.

#include "app/documents/DocumentStatus.h"
#include "app/model/DocumentMode.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace divezuz::documents {

/// The name between curly quotation marks.
std::string quoted(std::string_view name);

/// "Imported “<chosen name without its extension>”."
DocumentStatus importedStatus(const std::filesystem::path& chosen);
/// "Couldn't import: " and the reason; an error.
DocumentStatus importFailedStatus(std::string_view reason);
/// "Exported to <last component>.", offering to show what was written.
DocumentStatus exportedStatus(const std::filesystem::path& written);
/// "Couldn't export: " and the reason; an error.
DocumentStatus exportFailedStatus(std::string_view reason);
/// "Deleted “<name>”."
DocumentStatus deletedStatus(std::string_view name);

/// What a file panel of an import or export asks with.
struct PanelTexts {
    std::string title;
    /// In the panel's "Name (*.ext …)" form.
    std::string filter;
    /// Save panels only.
    std::string suggestedName;
};

/// "Import Profile" over profile files (current and older extension, plain JSON); "Import Scene
/// Collection" over collection files, among them the "collection.json" inside a bundle folder.
PanelTexts importPanel(DocumentMode mode);
/// "Export “<name>”"; a profile is saved as "<name>.divezuzprofile", a collection's bundle goes into
/// a chosen folder.
PanelTexts exportPanel(DocumentMode mode, std::string_view entryName);

/// The bundle folder a chosen "collection.json" stands for, when its folder carries the bundle
/// extension (current or older); otherwise the chosen file itself.
std::filesystem::path importTarget(DocumentMode mode, const std::filesystem::path& chosen);
/// The chosen save path ending in the profile extension: a profile file is only ever written as one.
std::filesystem::path profileExportPath(const std::filesystem::path& chosen);

} // namespace divezuz::documents
