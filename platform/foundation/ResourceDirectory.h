#pragma once
/// Finds the files that come with the program, from where it runs: in a build tree (resources/, lib/divezuz/,
/// libexec/ of the build folder above the binary's) as in an installed prefix (share/divezuz/,
/// lib/divezuz/, libexec/ beside its bin/).

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace divezuz {

/// The first of `candidates` (paths relative to a folder) that can be accessed with `mode` (access(2):
/// R_OK, X_OK), looked for under the executable's folder and then under each of up to three folders
/// above it, nearest first; none when no such file exists.
std::optional<std::filesystem::path> besideProgram(std::initializer_list<std::string_view> candidates,
                                                   int mode);

/// The path of the run-time file `relative` (a kernel source, a page script, bundle.json): under
/// resources/ of a build tree or share/divezuz/ of an installed prefix; none when no such file exists.
std::optional<std::filesystem::path> resourcePath(std::string_view relative);

} // namespace divezuz
