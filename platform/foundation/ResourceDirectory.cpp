#include "platform/foundation/ResourceDirectory.h"

#include <system_error>

namespace divezuz {

std::optional<std::filesystem::path> resourcePath(std::string_view relative) {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    std::filesystem::path folder = exe.parent_path();
    for (int level = 0; level < 4 && !folder.empty(); ++level) {
        std::filesystem::path candidate = folder / "resources" / relative;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

} // namespace divezuz
