#pragma once
/// File names of recordings, their parts and replay clips: the template, the cleaning that keeps a name
/// one safe path component, part names and names that collide with nothing in the folder.

#include "VavirAzozuzOda/model/CanvasID.h"
#include "platform/foundation/Date.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz::RecordingFilename {

inline constexpr std::string_view defaultTemplate = "Divezuz %CCYY-%MM-%DD %hh.%mm.%ss %canvas";
inline constexpr std::string_view legacyDefaultTemplate = "Rurezov %CCYY-%MM-%DD %hh.%mm.%ss %canvas";
inline constexpr std::string_view fallbackName = "Divezuz";
inline constexpr std::size_t maxBaseBytes = 200;

/// The calendar fields a template can name; a field the calendar could not give counts as 0.
struct DateFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    /// The date in the local time zone.
    static DateFields local(Date date);
};

/// "16x9" or "9x16".
std::string_view canvasToken(CanvasID canvas);
/// The template with its tokens replaced, cleaned; never empty.
std::string expand(std::string_view nameTemplate, const DateFields& date, std::optional<CanvasID> canvas,
                   std::string_view scene, std::string_view profile);
/// One path component of at most 200 UTF-8 bytes, without hostile or control characters; never empty.
std::string sanitize(std::string_view name);
/// "Show.mp4" for part 1, "Show (2).mp4" for part 2.
std::filesystem::path partURL(const std::filesystem::path& folder, std::string_view baseName,
                              std::string_view ext, int part);
/// Whether a file exists at a path; tests replace the file system's answer.
using ExistsTest = std::function<bool(const std::filesystem::path&)>;
bool fileExists(const std::filesystem::path& path);
/// How many names `uniqueBaseName` tries before it gives up.
inline constexpr int maxUniqueNameTries = 10'000;
/// A cleaned name whose file and whose part 2 are both free in the folder: Show, Show-2, Show-3…; none
/// when that many are all taken (or the file system says every name exists).
std::optional<std::string> uniqueBaseName(std::string_view proposed, const std::filesystem::path& folder,
                                          std::string_view ext, const ExistsTest& exists = fileExists);

} // namespace divezuz::RecordingFilename
