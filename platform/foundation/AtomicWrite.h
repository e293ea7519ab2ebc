#pragma once
/// Replacing a whole file so that readers and crashes only ever see the old or the new contents.

#include "platform/foundation/FileOps.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace divezuz {

/// Why a file could not be written.
struct FileError {
    enum class Kind {
        createTemporary, ///< no temporary file could be made beside the target
        write,           ///< writing or flushing the temporary file failed
        replace,         ///< the temporary file could not take the target's place
    };

    Kind kind = Kind::write;
    std::filesystem::path path;
    /// The `errno` of the failing call.
    int code = 0;
    /// The failing call: "open", "write", "fsync", "close" or "rename".
    std::string_view operation = "write";

    std::string message() const;
};

struct AtomicWriteOptions {
    /// The calls the write goes through; tests hand in ones that fail.
    FileOps* ops = &FileOps::system();
    /// The permission bits of a new file; a file that is replaced keeps its own.
    unsigned mode = 0644;
    /// Only the owner may read or write the result (0600), whatever the target's mode was; the
    /// contents are never readable by others, not even for a moment.
    bool ownerOnly = false;
    /// Runs once the new contents are safely on disk, just before they take the target's place.
    std::function<void()> beforeReplace = {};
};

/// Writes `bytes` to a temporary file in the target's folder, flushes it to disk, renames it over
/// `path` and flushes the folder. The folder must exist. The one way files are replaced: documents,
/// settings and preferences all come through here.
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes,
                                                   const AtomicWriteOptions& options = {});
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                                   const AtomicWriteOptions& options = {});

/// How the names of the temporaries of writes to `target` begin (they end in ".tmp"); a write that
/// was interrupted can leave one behind.
std::string temporaryPrefix(const std::filesystem::path& target);

} // namespace divezuz
