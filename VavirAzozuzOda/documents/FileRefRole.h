#pragma once
/// The place a file reference holds in a scene collection.

#include <array>
#include <optional>
#include <string_view>

namespace divezuz {

enum class FileRefRole {
    sourceFile,
    textFile,
    slideshowFile,
    slideshowFolder,
    filterFile,
    browserFile,
    stinger
};

inline constexpr std::array<FileRefRole, 7> allFileRefRoles = {
    FileRefRole::sourceFile,      FileRefRole::textFile,   FileRefRole::slideshowFile,
    FileRefRole::slideshowFolder, FileRefRole::filterFile, FileRefRole::browserFile,
    FileRefRole::stinger};

std::string_view toString(FileRefRole role);
std::optional<FileRefRole> fileRefRoleFromString(std::string_view text);
/// ADL hook for the JSON enum readers.
inline std::optional<FileRefRole> fromString(std::string_view text, FileRefRole*) {
    return fileRefRoleFromString(text);
}

/// Only a slideshow's folder names a folder; every other reference names a file.
constexpr bool isFolder(FileRefRole role) {
    return role == FileRefRole::slideshowFolder;
}

} // namespace divezuz
