#pragma once
/// Why importing or exporting a scene collection or a profile failed, with the sentence the sheet
/// shows.

#include "VavirAzozuzOda/documents/LibraryError.h"
#include "VavirAzozuzOda/documents/ProfileExport.h"
#include "VavirAzozuzOda/documents/SceneCollectionBundle.h"
#include "platform/foundation/AtomicWrite.h"

#include <filesystem>
#include <string>
#include <variant>

namespace divezuz {

struct DocumentError {
    /// A file that could not be read; `code` is the errno of the failing call.
    struct Unreadable {
        std::filesystem::path path;
        int code = 0;
    };

    std::variant<LibraryError, SceneCollectionBundle::BundleError, ProfileExportError, FileError, Unreadable>
        cause;

    std::string message() const;
};

} // namespace divezuz
