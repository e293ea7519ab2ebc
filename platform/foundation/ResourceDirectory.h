#pragma once
/// Finds the files installed beside the binary (resources/): in the executable's folder, or in a
/// folder above it for binaries built in subfolders of one build tree.

#include <filesystem>
#include <optional>
#include <string_view>

namespace divezuz {

/// The path of `relative` under the first resources/ folder, looking in the executable's folder and
/// up to three folders above it; none when no such file exists.
std::optional<std::filesystem::path> resourcePath(std::string_view relative);

} // namespace divezuz
