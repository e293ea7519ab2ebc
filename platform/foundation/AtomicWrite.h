#pragma once
/// Replacing a whole file so that readers and crashes only ever see the old or the new contents.

#include <cstdint>
#include <expected>
#include <filesystem>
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

    std::string message() const;
};

/// Writes `bytes` to a temporary file in the target's folder, flushes it to disk, renames it over
/// `path` and flushes the folder. An existing target keeps its permission bits. The folder must exist.
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view text);
/// The same for a file only its owner may read or write (mode 0600), whatever the target's mode was;
/// the contents are never readable by others, not even for a moment.
std::expected<void, FileError> writePrivateFileAtomically(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> bytes);

} // namespace divezuz
