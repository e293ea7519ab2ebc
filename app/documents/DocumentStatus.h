#pragma once
/// How an import, export or delete of a library document went: the sentence shown, whether it is a
/// failure, and the written file or folder the status line offers to show in the file manager.

#include <filesystem>
#include <optional>
#include <string>

namespace divezuz::documents {

struct DocumentStatus {
    std::string text;
    bool isError = false;
    /// Set only after a successful export.
    std::optional<std::filesystem::path> reveal;

    friend bool operator==(const DocumentStatus&, const DocumentStatus&) = default;
};

} // namespace divezuz::documents
