/*
 * Collects the studio's state, settings, logs and a system report as text entries, zips them and
 * writes the archive. The exportTo overloads and the model overload of exportAs lead to the
 * exportAs that takes a dump, which calls entries, then ZipArchive::make, then the atomic write.
 * Masking comes first, while the texts are made, and a check of the finished texts comes last. A
 * failure at any stage returns a DiagnosticsError before the file is written.
 */
#include "app/system/Diagnostics.h"

#include "app/model/AppModel.h"
#include "app/model/SettingsJson.h"
#include "app/system/SystemJson.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Json.h"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

namespace divezuz {
namespace {

// Takes the value by copy because masking alters it. Strings are masked in the tree, before
// escaping changes how they are spelled; masking the written text would have to recognise escaped
// forms such as "\/" too.
std::expected<std::string, DiagnosticsError> render(Json value) {
    Redaction::redactStrings(value);
    auto text = json::write(value, json::WriteOptions{.pretty = true, .escapeSlashes = true});
    if (!text)
        return std::unexpected(DiagnosticsError{DiagnosticsError::Kind::notFinite, text.error().message()});
    return *text;
}

// Gives whole megabytes, rounded down: "MemTotal: 16000000 kB" yields 16000000 / 1024 = 15625.
// When the file can't be read the result is 0.
long long memoryTotalMB() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long long kb = 0;
    std::string unit;
    // Reads name, number and unit as triples. MemTotal stands at the top of the file, so the loop
    // ends before lines without a unit, which would shift the triples.
    while (meminfo >> key >> kb >> unit)
        if (key == "MemTotal:") return kb / 1024;
    return 0;
}

} // namespace

// The detail means something different per kind: a reason for notFinite and write, an entry's name
// for secretFound, and a complete message for archive.
std::string DiagnosticsError::message() const {
    switch (kind) {
    case Kind::notFinite:
        return "The diagnostics hold a value that can’t be written: " + detail;
    case Kind::secretFound:
        return fmt::format("The diagnostics were not saved: “{}” would have shown a stream key or token.",
                           detail);
    case Kind::archive:
        return detail;
    case Kind::write:
        return "The diagnostics couldn’t be saved: " + detail;
    }
    return detail;
}

std::expected<std::string, DiagnosticsError> Diagnostics::renderDump(const DiagnosticsDump& dump) {
    return render(toJson(dump));
}

std::expected<std::string, DiagnosticsError> Diagnostics::renderSettings(const Settings& settings) {
    return render(toJson(settings));
}

// Masks the finished text as a whole, since it is plain text and doesn't pass through render.
std::string Diagnostics::systemReport(const DiagnosticsDump& dump, bool lowPower) {
    std::string text;
    text += fmt::format("Divezuz {}\n", dump.app);
    text += fmt::format("Operating system: {}\n", dump.os);
    text += fmt::format("Processors: {}\n", std::thread::hardware_concurrency());
    text += fmt::format("Memory: {} MB\n", memoryTotalMB());
    text += fmt::format("Thermal state: {}\n", dump.thermal);
    text += fmt::format("Power saver: {}\n", lowPower ? "on" : "off");
    return Redaction::redact(text);
}

std::string Diagnostics::canvasReport(const CompositorStats& stats, const EncodingSettings& encoding) {
    // A canvas without an entry in a table counts as 0, so a canvas that rendered nothing still
    // gets its line.
    auto count = [](const std::map<std::string, std::int64_t>& table, const std::string& key) {
        auto it = table.find(key);
        return it == table.end() ? std::int64_t(0) : it->second;
    };
    std::string text;
    for (CanvasID canvas : allCanvasIDs) {
        const std::string key(toString(canvas));
        text += fmt::format(
            "Canvas {} at {} fps: {} frames rendered; {} of its frame slots repeated the previous picture "
            "because a render was late (\"duplicatedFrames\", counted at the canvas's rate: an encode at a "
            "lower rate takes only some of them); {} slots skipped, more than a second behind\n",
            key, encoding.canvas(canvas).fps, count(stats.framesRendered, key),
            count(stats.duplicatedFrames, key), count(stats.lateFramesSkipped, key));
    }
    return text;
}

// Either JSON text failing ends the export, but a journal that can't be read does not. Journal
// lines arrive already masked from JournalReader; the lines from memory are masked here.
std::expected<std::vector<ZipArchive::Entry>, DiagnosticsError>
Diagnostics::entries(const DiagnosticsDump& dump, const Settings& settings, bool lowPower,
                     const Sources& sources) {
    auto dumpText = renderDump(dump);
    if (!dumpText) return std::unexpected(dumpText.error());
    auto settingsText = renderSettings(settings);
    if (!settingsText) return std::unexpected(settingsText.error());
    // Starts with the journal's error when there is one. The list of lines is then still empty, so
    // the lines from memory follow that error in logs.txt.
    std::string logs;
    std::vector<std::string> lines;
    if (sources.journal) {
        if (auto read = sources.journal->lines(sources.logSpan, sources.now))
            lines = std::move(*read);
        else
            logs = read.error() + "\n";
    }
    // No journal, or none of our lines in it (a journal that keeps nothing, or one the user can't read):
    // this run's lines from memory, masked again against the secrets known now.
    if (lines.empty())
        for (const auto& line : sources.recent)
            lines.push_back(Redaction::redact(line));
    for (const auto& line : lines)
        logs += line + "\n";
    // The texts are moved into the list, so the check below must read them from there. The canvas
    // report gets its frame rates from the settings, not from the dump.
    std::vector<ZipArchive::Entry> list{
        {std::string(dumpName), std::move(*dumpText)},
        {"settings.json", std::move(*settingsText)},
        {"logs.txt", std::move(logs)},
        {"system.txt", systemReport(dump, lowPower) + canvasReport(dump.compositor, settings.encoding)}};
    // Masking happens above; this is the check that nothing slipped past it in another form.
    for (const auto& entry : list)
        if (Redaction::revealsSecret(entry.text))
            return std::unexpected(DiagnosticsError{DiagnosticsError::Kind::secretFound, entry.name});
    // Reached only when no entry, whatever its source, was found to reveal a secret; a single hit
    // refuses the whole archive.
    return list;
}

std::expected<std::filesystem::path, DiagnosticsError>
Diagnostics::exportTo(const std::filesystem::path& folder, const DiagnosticsDump& dump,
                      const Settings& settings, bool lowPower, const Sources& sources) {
    return exportAs(folder / std::string(archiveName), dump, settings, lowPower, sources);
}

std::expected<std::filesystem::path, DiagnosticsError>
Diagnostics::exportTo(const std::filesystem::path& folder, const AppModel& model, const Sources& sources) {
    // The dump, the settings and the power state are all read from the model within this one call,
    // so they describe the same moment as long as it runs on the model's queue.
    return exportTo(folder, DiagnosticsDump::of(model), model.settings(), model.lowPower(), sources);
}

// The archive is built completely in memory before the disk is touched, so a failure in the
// entries or in zipping leaves an existing file as it was.
std::expected<std::filesystem::path, DiagnosticsError>
Diagnostics::exportAs(const std::filesystem::path& file, const DiagnosticsDump& dump,
                      const Settings& settings, bool lowPower, const Sources& sources) {
    auto list = entries(dump, settings, lowPower, sources);
    if (!list) return std::unexpected(list.error());
    auto bytes = ZipArchive::make(*list);
    if (!bytes) return std::unexpected(DiagnosticsError{DiagnosticsError::Kind::archive, bytes.error()});
    // The atomic write replaces the target in one step, so a failed write doesn't leave half an
    // archive under that name.
    if (auto written = writeFileAtomically(file, *bytes, {.ownerOnly = true}); !written)
        return std::unexpected(DiagnosticsError{DiagnosticsError::Kind::write, written.error().message()});
    return file;
}

std::expected<std::filesystem::path, DiagnosticsError>
Diagnostics::exportAs(const std::filesystem::path& file, const AppModel& model, const Sources& sources) {
    return exportAs(file, DiagnosticsDump::of(model), model.settings(), model.lowPower(), sources);
}

} // namespace divezuz
