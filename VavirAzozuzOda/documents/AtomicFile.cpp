/*
 * Saves documents by replacement and reads them back with a backup to fall back on. A save creates
 * the folder, sweeps old temporaries, then has writeFileAtomically write the new contents and call
 * back before the replacement, which is when the old target becomes the backup. Reading tries the
 * target first and the backup second, and returns the first that parses and that the caller
 * accepts. The two sides share no state but the files, and both find the backup through backupURL.
 * Failed writes come back as AtomicFileError values, while failed sweeps and removals are passed
 * over.
 */
#include "VavirAzozuzOda/documents/AtomicFile.h"

#include "platform/foundation/AtomicWrite.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeptAside.h"
#include "platform/foundation/RegularFileRead.h"

#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace divezuz {

namespace fs = std::filesystem;

AtomicFileError AtomicFileError::systemCall(std::string operation, int code, fs::path path) {
    AtomicFileError error;
    error.kind = Kind::systemCall;
    error.operation = std::move(operation);
    error.code = code;
    error.path = std::move(path);
    return error;
}

AtomicFileError AtomicFileError::fileSystem(std::error_code code, fs::path path) {
    AtomicFileError error;
    error.kind = Kind::fileSystem;
    error.code = code.value();
    error.path = std::move(path);
    return error;
}

AtomicFileError AtomicFileError::encoding(JsonError json) {
    AtomicFileError error;
    error.kind = Kind::encoding;
    error.json = std::move(json);
    return error;
}

std::string AtomicFileError::message() const {
    switch (kind) {
    case Kind::systemCall:
        return fmt::format("{} failed: {}", operation, std::strerror(code));
    case Kind::fileSystem:
        return fmt::format("The folder “{}” couldn’t be created: {}", path.string(),
                           std::generic_category().message(code));
    case Kind::encoding:
        return json.message();
    }
    // Reached only if kind holds a value outside the enum, since each case above returns.
    return "The file couldn’t be saved.";
}

namespace {

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The age has to exceed the limit: at 60 seconds a temporary stays, at 61 it goes, and one dated
// in the future stays too. An unreadable date becomes minus infinity, which makes the age
// infinite.
bool isStale(const fs::path& path, Date now, FileOps& ops) {
    double unixSeconds = 0;
    // An entry whose date cannot be read counts as stale: it is certainly not a write in progress
    // that this process could still finish.
    Date modified = ops.modificationTime(path, unixSeconds) == 0
                        ? Date::fromUnix(unixSeconds)
                        : Date{-std::numeric_limits<double>::infinity()};
    return now.timeIntervalSince(modified) > AtomicFile::staleTempAge;
}

void sweep(const fs::path& folder, const std::string& prefix, Date now, FileOps& ops) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::string name = it->path().filename().string();
        // Both ends of the name must match, so documents and their ".bak" files in the same folder
        // are passed over.
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
        if (isStale(it->path(), now, ops)) (void)ops.unlink(it->path());
    }
}

fs::path folderOf(const fs::path& target) {
    // A bare name such as "scenes.json" has an empty parent path, which can be neither created nor
    // listed, so "." stands in for the current folder.
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

} // namespace

std::expected<void, AtomicFileError> AtomicFile::write(std::span<const std::uint8_t> bytes,
                                                       const fs::path& target, FileOps& ops) {
    const fs::path folder = folderOf(target);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(AtomicFileError::fileSystem(ec, folder));

    removeStaleTemps(target, Date::now(), ops);

    // The hard link keeps the old version under the backup name at no cost; the rename then swaps
    // only the target's entry. Made only once the new contents are safely on disk, so that a failed
    // write leaves the backup as it was.
    auto keepBackup = [&] {
        std::error_code linkError;
        // Without a target, as on a first save, there is nothing to keep and an existing backup
        // stays as it is.
        if (!fs::exists(fs::symlink_status(target, linkError))) return;
        // A hard link cannot be made under a name that is taken, so the previous backup has to go
        // first.
        const fs::path backup = backupURL(target);
        (void)ops.unlink(backup);
        // Copying covers file systems without hard links, and also a previous backup that could
        // not be unlinked. An error of the copy does not stop the save.
        if (ops.link(target, backup) != 0)
            fs::copy_file(target, backup, fs::copy_options::overwrite_existing, linkError);
    };
    auto written =
        writeFileAtomically(target, bytes, {.ops = &ops, .mode = 0644, .beforeReplace = keepBackup});
    if (!written)
        return std::unexpected(AtomicFileError::systemCall(std::string(written.error().operation),
                                                           written.error().code, target));
    return {};
}

std::expected<Bytes, AtomicFileError> AtomicFile::encode(const Json& value) {
    auto text = json::write(value, json::WriteOptions{.pretty = true, .escapeSlashes = false});
    if (!text) return std::unexpected(AtomicFileError::encoding(std::move(text.error())));
    // This is only a view into text, so the bytes are copied out before text goes away.
    auto bytes = asBytes(*text);
    return Bytes(bytes.begin(), bytes.end());
}

std::expected<void, AtomicFileError> AtomicFile::writeJSON(const Json& value, const fs::path& target,
                                                           FileOps& ops) {
    auto bytes = encode(value);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return write(*bytes, target, ops);
}

std::optional<Json> AtomicFile::readJSON(const fs::path& target,
                                         const std::function<bool(const Json&)>& accept) {
    bool targetUnreadable = false;
    return read(target, accept, targetUnreadable);
}

std::optional<Json> AtomicFile::read(const fs::path& target, const std::function<bool(const Json&)>& accept,
                                     bool& targetUnreadable) {
    // Cleared first, so that a true left from an earlier call cannot survive. It also stays false
    // when neither file is usable, where the empty result tells the caller.
    targetUnreadable = false;
    if (std::optional<Json> value = parseFile(target); value && accept(*value)) return value;
    std::optional<Json> backup = parseFile(backupURL(target));
    if (!backup || !accept(*backup)) return std::nullopt;
    std::error_code ec;
    // A target that is not there at all was moved aside or never written: nothing of it is lost.
    targetUnreadable = fs::exists(fs::symlink_status(target, ec));
    return backup;
}

std::optional<fs::path> AtomicFile::keepAside(const fs::path& path, Date now, FileOps& ops) {
    std::error_code ec;
    // Looks at the entry itself and not at what a link leads to, so a broken link can be moved
    // aside too.
    if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
    fs::path aside = keptAsideName(path, now);
    if (ops.rename(path, aside) != 0) return std::nullopt;
    return aside;
}

bool AtomicFile::exists(const fs::path& target) {
    // Whatever is there counts, also a link that leads nowhere or in a loop: it is not to be
    // written over as if the name were free.
    std::error_code ec;
    return fs::exists(fs::symlink_status(target, ec)) ||
           fs::exists(fs::symlink_status(backupURL(target), ec));
}

// Both names have to go: with the backup left behind, read would still find the document and
// exists would still report it.
void AtomicFile::remove(const fs::path& target, FileOps& ops) {
    (void)ops.unlink(target);
    (void)ops.unlink(backupURL(target));
}

// The suffix is added to the whole name, so "scenes.json" gives "scenes.json.bak" and files that
// differ only in their extension keep separate backups.
fs::path AtomicFile::backupURL(const fs::path& target) {
    fs::path backup = target;
    backup += ".bak";
    return backup;
}

void AtomicFile::removeStaleTemps(const fs::path& target, Date now, FileOps& ops) {
    sweep(folderOf(target), temporaryPrefix(target), now, ops);
}

// With "." as the prefix the temporaries of all targets match, so only the ".tmp" ending and the
// age narrow the choice.
void AtomicFile::removeStaleTempsIn(const fs::path& folder, Date now, FileOps& ops) {
    sweep(folder, ".", now, ops);
}

std::optional<Date> AtomicFile::modificationDate(const fs::path& path) {
    double unixSeconds = 0;
    if (FileOps::system().modificationTime(path, unixSeconds) != 0) return std::nullopt;
    return Date::fromUnix(unixSeconds);
}

std::optional<Json> AtomicFile::parseFile(const fs::path& path) {
    auto text = readRegularFile(path);
    // An empty file counts as unreadable, which lets read move on to the backup.
    if (!text || text->empty()) return std::nullopt;
    auto value = json::parse(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

} // namespace divezuz
