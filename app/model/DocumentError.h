#pragma once
/// Why importing or exporting a scene collection or a profile failed, with the sentence the sheet
/// shows.

#include "VavirAzozuzOda/documents/LibraryError.h"
#include "VavirAzozuzOda/documents/ProfileExport.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/RegularFileRead.h"

#include <filesystem>
#include <string>
#include <variant>

namespace divezuz {

struct DocumentError {
    /// A file that could not be read, and why.
    struct Unreadable {
        std::filesystem::path path;
        FileReadError reason;
    };

    std::variant<LibraryError, SceneCollectionBundle::BundleError, ProfileExportError, FileError, Unreadable>
        cause;

    std::string message() const;
};

} // namespace divezuz
