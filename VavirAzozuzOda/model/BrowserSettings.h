#pragma once
/// The page, geometry, style sheet and audio choice of a web-page source.

#include "VavirAzozuzOda/model/FileRef.h"

#include <cstdint>
#include <optional>
#include <string>

namespace divezuz {

struct BrowserSettings {
    /// Transparent page, no vertical body margin, no scroll bars.
    static constexpr const char* defaultCSS =
        "body { background-color: rgba(0, 0, 0, 0); margin: 0px auto; overflow: hidden; }";

    std::string url = "https://";
    std::optional<FileRef> localFile;
    std::int64_t width = 1280;
    std::int64_t height = 720;
    std::int64_t fps = 30;
    std::string css = defaultCSS;
    bool pageAudio = true;

    BrowserSettings() = default;
    BrowserSettings(std::string url, std::int64_t width, std::int64_t height, std::int64_t fps)
        : url(std::move(url)), width(width), height(height), fps(fps) {}

    friend bool operator==(const BrowserSettings&, const BrowserSettings&) = default;
};

} // namespace divezuz
