#pragma once
/// The name a damaged file is kept under beside itself, so that nothing written later replaces it.

#include "platform/foundation/Date.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace divezuz {

/// "<name>.unreadable-<date>" ("2026-12-15T12-04-52Z": colons do not travel well), with "-2",
/// "-3", ... after it while that name is taken.
inline std::filesystem::path keptAsideName(const std::filesystem::path& file, Date now) {
    std::string stamp = formatISO8601(now);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::error_code ec;
    std::filesystem::path aside = file;
    aside += ".unreadable-" + stamp;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
        aside = file;
        aside += fmt::format(".unreadable-{}-{}", stamp, n);
    }
    return aside;
}

} // namespace divezuz
