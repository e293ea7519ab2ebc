#pragma once
/// What a browser source measures about itself: published frames and their rate, snapshot,
/// main-thread and upload costs, and the page's load state.

#include <cstdint>
#include <optional>
#include <string>

namespace divezuz {

struct BrowserSourceStats {
    std::uint64_t frames = 0;
    double fps = 0;
    double snapshotMs = 0;
    double mainMs = 0;
    double uploadMs = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool loaded = false;
    std::optional<std::string> lastError;
    int webProcessCrashes = 0;
    /// Ends of the page's process because it used more memory than pages may (also counted in
    /// `webProcessCrashes`); `lastError` says so with the limit.
    int memoryLimitEnds = 0;
    /// The sentence of the last such end, kept after a reload clears `lastError`.
    std::optional<std::string> memoryEnd;

    friend bool operator==(const BrowserSourceStats&, const BrowserSourceStats&) = default;
};

} // namespace divezuz
