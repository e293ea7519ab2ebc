#include "platform/foundation/ResourceDirectory.h"

#include <unistd.h>

#include <string>
#include <system_error>

namespace divezuz {

std::optional<std::filesystem::path> besideProgram(std::initializer_list<std::string_view> candidates,
                                                   int mode) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return std::nullopt;
    for (int level = 0; level < 4 && !folder.empty(); ++level) {
        for (std::string_view relative : candidates) {
            std::filesystem::path candidate = folder / relative;
            if (::access(candidate.c_str(), mode) == 0 && std::filesystem::is_regular_file(candidate, error))
                return candidate;
        }
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> resourcePath(std::string_view relative) {
    const std::string inBuildTree = "resources/" + std::string(relative);
    const std::string installed = "share/divezuz/" + std::string(relative);
    return besideProgram({inBuildTree, installed}, R_OK);
}

} // namespace divezuz
