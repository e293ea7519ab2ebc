#include "platform/web/PageMemoryLimit.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace divezuz {

namespace {

/// The kB figure of one "Name:   1234 kB" line, in MiB.
std::optional<std::uint64_t> fieldMB(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        std::uint64_t kB = 0;
        const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), kB);
        if (ec != std::errc() || ptr == line.data()) return std::nullopt;
        return kB / 1024;
    }
    return std::nullopt;
}

} // namespace

std::uint64_t PageMemoryLimit::choose(std::uint64_t totalMB, std::uint64_t availableMB,
                                      std::optional<std::uint64_t> requestedMB) {
    std::uint64_t limit = std::min(totalMB / 4, availableMB / 2);
    if (requestedMB) limit = std::min(limit, *requestedMB);
    return std::max(limit, floorMB);
}

std::optional<PageMemoryLimit::Machine> PageMemoryLimit::parseMeminfo(std::string_view text) {
    auto total = fieldMB(text, "MemTotal");
    auto available = fieldMB(text, "MemAvailable");
    if (!total || !available) return std::nullopt;
    return Machine{*total, *available};
}

std::optional<std::uint64_t> PageMemoryLimit::parseSetting(const char* value) {
    if (!value || !*value) return std::nullopt;
    const std::string_view text(value);
    std::uint64_t mb = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
    if (ec != std::errc() || ptr != text.data() + text.size() || mb == 0) return std::nullopt;
    return mb;
}

std::optional<std::uint64_t> PageMemoryLimit::forThisMachine(const std::filesystem::path& meminfo) {
    std::ifstream in(meminfo);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto machine = parseMeminfo(text.str());
    if (!machine) return std::nullopt;
    return choose(machine->totalMB, machine->availableMB,
                  parseSetting(std::getenv(std::string(setting).c_str())));
}

} // namespace divezuz
