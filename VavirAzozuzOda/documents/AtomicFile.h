#pragma once
/// Whole-file replacement of library documents with a backup of the previous version beside each.

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace divezuz {

/// Why a document file could not be written.
struct AtomicFileError {
    enum class Kind {
        systemCall, ///< a POSIX call failed; `operation` names it, `code` is its errno
        fileSystem, ///< the folder could not be created; `code` is the file system's error
        encoding,   ///< the value could not be written as JSON (for example a NaN)
    };

    Kind kind = Kind::systemCall;
    /// "open", "write", "fsync", "close" or "rename".
    std::string operation;
    int code = 0;
    std::filesystem::path path;
    JsonError json;

    static AtomicFileError systemCall(std::string operation, int code, std::filesystem::path path);
    static AtomicFileError fileSystem(std::error_code code, std::filesystem::path path);
    static AtomicFileError encoding(JsonError error);

    /// For a failed call: "write failed: No space left on device".
    std::string message() const;
};

class AtomicFile {
public:
    /// Temporaries of interrupted writes older than this are swept away.
    static constexpr double staleTempAge = 60.0;

    /// Replaces `target` with `bytes`: a fresh temporary in the same folder is written, flushed and
    /// renamed over the target after the old version was kept as the backup. The folder (with its
    /// parents) is created when missing.
    static std::expected<void, AtomicFileError> write(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& target,
                                                      FileOps& ops = FileOps::system());

    /// The document form of library files: pretty-printed, keys sorted, "/" not escaped.
    static std::expected<Bytes, AtomicFileError> encode(const Json& value);

    /// `encode` then `write`; nothing is touched when encoding fails.
    static std::expected<void, AtomicFileError>
    writeJSON(const Json& value, const std::filesystem::path& target, FileOps& ops = FileOps::system());

    /// The JSON of the target, else of its backup, that `accept` takes; a candidate that is missing,
    /// empty, not JSON or refused is skipped. No error is reported.
    static std::optional<Json> readJSON(const std::filesystem::path& target,
                                        const std::function<bool(const Json&)>& accept);

    /// `readJSON` that also says, in `targetUnreadable`, when the backup stood in for a target that
    /// is there but empty, not JSON or refused.
    static std::optional<Json> read(const std::filesystem::path& target,
                                    const std::function<bool(const Json&)>& accept, bool& targetUnreadable);

    /// Moves `path` to "<name>.unreadable-<date>" beside it (a free name: "-2", "-3", ... follow
    /// when that is taken), so that nothing written later replaces it; the new name, or none when
    /// there is no such file or it could not be moved.
    static std::optional<std::filesystem::path> keepAside(const std::filesystem::path& path, Date now,
                                                          FileOps& ops = FileOps::system());

    /// The value `decode` (returning std::optional<T> or std::expected<T, E>) reads from the target,
    /// else from its backup.
    template <typename Decode>
    static auto readDecodable(const std::filesystem::path& target, Decode&& decode) {
        using Result = std::remove_cvref_t<std::invoke_result_t<Decode&, const Json&>>;
        std::optional<std::remove_cvref_t<decltype(*std::declval<Result>())>> read;
        readJSON(target, [&](const Json& value) {
            auto decoded = decode(value);
            if (!decoded) return false;
            read = std::move(*decoded);
            return true;
        });
        return read;
    }

    /// True when anything is there under the target's name or its backup's, a broken link included.
    static bool exists(const std::filesystem::path& target);
    /// Removes the target, then its backup; failures are ignored.
    static void remove(const std::filesystem::path& target, FileOps& ops = FileOps::system());
    static std::filesystem::path backupURL(const std::filesystem::path& target);

    /// Sweeps the stale temporaries of this one target.
    static void removeStaleTemps(const std::filesystem::path& target, Date now,
                                 FileOps& ops = FileOps::system());
    /// Sweeps every stale temporary in the folder.
    static void removeStaleTempsIn(const std::filesystem::path& folder, Date now,
                                   FileOps& ops = FileOps::system());

    /// The file's modification date, when it can be read.
    static std::optional<Date> modificationDate(const std::filesystem::path& path);

    /// The parsed file; nothing when it is missing, empty, not JSON, larger than any document of ours
    /// or no regular file (a folder, a FIFO, a device, a loop of links), which is never opened in a
    /// way that could wait.
    static std::optional<Json> parseFile(const std::filesystem::path& path);
};

} // namespace divezuz
