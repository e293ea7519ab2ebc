#pragma once
/// The browser source sheet without a window: its starting values, when "Add" may run, and the
/// source it adds.

#include "app/sidebar/AddSourceRules.h"

#include "VavirAzozuzOda/model/FileRef.h"

#include <array>
#include <cstdint>
#include <filesystem>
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

/// The host of a typed web address: http or https, with a host. Other schemes are refused, the page
/// bridge's own above all; a `file://` address is read as the file it names (readTypedAddress).
std::optional<std::string> webPageHost(std::string_view typed);

/// What a typed address gives: a web page's host, or the readable local file a `file://` address
/// names; otherwise why it gives nothing, shown under the field. Nothing needs saying for an address
/// still being typed, nor for one without a host.
struct TypedAddress {
    std::optional<std::string> host;
    std::optional<std::filesystem::path> localFile;
    std::string problem;
};
TypedAddress readTypedAddress(std::string_view typed);

/// A chosen file, or else a typed web address with a host or a typed address of a readable file.
bool canAddBrowserSource(const BrowserSheetState& state);

/// What a size field reports, as whole pixels (toward zero).
std::int64_t wholePixels(double value);

/// Named after the file (chosen, or else named by a typed `file://` address), else the host, else
/// "Browser"; fitted on both canvases. Both the typed address and the file are kept.
sidebar::NewSource browserSource(const BrowserSheetState& state);

} // namespace divezuz::pickers
