#pragma once
/// The browser source sheet without a window: its starting values, when "Add" may run, and the
/// source it adds.

#include "app/sidebar/AddSourceRules.h"

#include "VavirAzozuzOda/model/FileRef.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz::pickers {

struct BrowserSheetState {
    std::string url = "https://"; ///< as typed, never trimmed
    std::int64_t width = 1280;
    std::int64_t height = 720;
    std::int64_t fps = 30;
    std::optional<FileRef> file;
    bool pageAudio = true;
};

inline constexpr std::string_view browserSheetTitle = "Add browser source";
inline constexpr std::string_view browserSheetExplanation =
    "Alerts, chat boxes and overlays from a URL or a local HTML file. The page's background is "
    "transparent. Its sounds go to the mixer, never to your speakers.";
inline constexpr std::string_view urlPlaceholder = "URL";
inline constexpr std::string_view localFileTitle = "Local File…";
inline constexpr std::string_view useURLTitle = "Use URL";
inline constexpr std::string_view pageAudioTitle = "Page audio into the mixer";
inline constexpr std::string_view htmlFilter = "Web pages (*.html *.htm *.xhtml)";
inline constexpr std::array<std::int64_t, 4> browserFrameRates{15, 24, 30, 60};
inline constexpr double minPageWidth = 64, maxPageWidth = 3840;
inline constexpr double minPageHeight = 64, maxPageHeight = 2160;

/// The host of a typed web address: http or https, with a host. Other schemes (files, the page
/// bridge's own) are refused, since a typed address must never reach local pages; those come
/// through "Local File…".
std::optional<std::string> webPageHost(std::string_view typed);

/// A chosen file, or else a typed web address with a host.
bool canAddBrowserSource(const BrowserSheetState& state);

/// What a size field reports, as whole pixels (toward zero).
std::int64_t wholePixels(double value);

/// Named after the file, else the host, else "Browser"; fitted on both canvases. Both the typed
/// address and the file are kept.
sidebar::NewSource browserSource(const BrowserSheetState& state);

} // namespace divezuz::pickers
