#pragma once
/// How much memory one page's web process may use before its engine ends it: a page is outside
/// input (a chat widget that leaks for hours, a page that allocates without end), and without a limit
/// it grows until the kernel ends whichever process it picks — the desktop's, the studio's, a game's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace divezuz {

struct PageMemoryLimit {
    /// The environment setting that lowers the limit (whole MiB); it can never raise it.
    static constexpr std::string_view setting = "DIVEZUZ_PAGE_MEMORY_MB";
    /// No page runs below this; a setting under it is raised to it.
    static constexpr std::uint64_t floorMB = 64;

    /// A quarter of the machine's memory and never more than half of what it has available when the
    /// first page starts: the engine measures a page only now and then, so the other half is the room
    /// a page that allocates fast may take before it is ended. `requestedMB` (the setting) only lowers
    /// it.
    static std::uint64_t choose(std::uint64_t totalMB, std::uint64_t availableMB,
                                std::optional<std::uint64_t> requestedMB);

    /// MemTotal and MemAvailable of a /proc/meminfo text, in MiB; none when either is missing.
    struct Machine {
        std::uint64_t totalMB = 0;
        std::uint64_t availableMB = 0;
    };
    static std::optional<Machine> parseMeminfo(std::string_view text);
    /// The setting's value: none when unset, empty, not a whole number or zero.
    static std::optional<std::uint64_t> parseSetting(const char* value);

    /// The limit for this machine now, from /proc/meminfo and the environment; none when the machine's
    /// memory can't be read (the engine's own default then applies).
    static std::optional<std::uint64_t>
    forThisMachine(const std::filesystem::path& meminfo = "/proc/meminfo");
};

} // namespace divezuz
