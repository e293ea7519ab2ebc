#pragma once
/// The diagnostics export: one zip archive a user can attach to a problem report, holding the studio's
/// state as JSON, its settings, its recent log lines and a short system report. Every
/// string is masked before it is serialised, and an archive in which any registered secret still shows
/// (as typed, escaped for JSON or percent-encoded) is not written at all.

#include "app/system/DiagnosticsDump.h"
#include "app/system/JournalReader.h"
#include "app/system/ZipArchive.h"

#include "platform/log/LogHistory.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class AppModel;
struct CompositorStats;
struct EncodingSettings;
struct Settings;

struct DiagnosticsError {
    enum class Kind { notFinite, secretFound, archive, write };
    Kind kind = Kind::archive;
    std::string detail;
    std::string message() const;
};

/// Where the export's log lines come from: the studio's journal lines of the last day when its log goes
/// to the journal, otherwise (or when the journal gives none) the recent lines the log kept in memory.
struct DiagnosticsSources {
    std::optional<JournalReader> journal =
        logWritesToJournal() ? std::optional<JournalReader>(JournalReader()) : std::nullopt;
    std::chrono::seconds logSpan = std::chrono::hours(24);
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::vector<std::string> recent = recentLogLines();
};

class Diagnostics {
public:
    static constexpr std::string_view archiveName = "Divezuz diagnostics.zip";
    static constexpr std::string_view dumpName = "Divezuz diagnostics.json";

    using Sources = DiagnosticsSources;

    /// Pretty-printed with sorted keys and "/" written as "\/"; a number that is not finite fails.
    static std::expected<std::string, DiagnosticsError> renderDump(const DiagnosticsDump& dump);
    /// The settings as "settings.json" holds them, strings masked.
    static std::expected<std::string, DiagnosticsError> renderSettings(const Settings& settings);
    static std::string systemReport(const DiagnosticsDump& dump, bool lowPower);
    /// One line per canvas for "system.txt": its frames in words, saying what the dump's
    /// "duplicatedFrames" counts (canvas slots, not frames of an encode).
    static std::string canvasReport(const CompositorStats& stats, const EncodingSettings& encoding);
    /// The archive's entries in order, each checked for secrets.
    static std::expected<std::vector<ZipArchive::Entry>, DiagnosticsError>
    entries(const DiagnosticsDump& dump, const Settings& settings, bool lowPower, const Sources& sources);

    /// Writes "Divezuz diagnostics.zip" into `folder`, replacing it whole or not at all, readable by its
    /// owner only; on any failure nothing is written.
    static std::expected<std::filesystem::path, DiagnosticsError>
    exportTo(const std::filesystem::path& folder, const DiagnosticsDump& dump, const Settings& settings,
             bool lowPower, const Sources& sources = {});
    /// The same for the running studio, on the model's queue. Changes nothing in the model.
    static std::expected<std::filesystem::path, DiagnosticsError>
    exportTo(const std::filesystem::path& folder, const AppModel& model, const Sources& sources = {});
    /// Writes the archive as `file`, the name a save panel returned, on the same terms.
    static std::expected<std::filesystem::path, DiagnosticsError>
    exportAs(const std::filesystem::path& file, const DiagnosticsDump& dump, const Settings& settings,
             bool lowPower, const Sources& sources = {});
    static std::expected<std::filesystem::path, DiagnosticsError>
    exportAs(const std::filesystem::path& file, const AppModel& model, const Sources& sources = {});
};

} // namespace divezuz
