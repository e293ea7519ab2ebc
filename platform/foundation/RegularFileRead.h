#pragma once
/// Reading the whole of a stored file without ever waiting on it: whatever sits under the file's
/// name that is not a regular file (a folder, a FIFO, a device, a loop of links) is refused, not read.

#include <expected>
#include <filesystem>
#include <string>

namespace divezuz {

/// Why a file's contents could not be read.
struct FileReadError {
    enum class Kind {
        missing,    ///< nothing is there under the name (or a link points at nothing)
        notRegular, ///< something is there, but not a regular file
        failed,     ///< opening or reading failed; `code` is its errno
    };

    Kind kind = Kind::failed;
    int code = 0;

    /// "it is a folder, not a file", "Too many levels of symbolic links".
    std::string message() const;
};

/// The file's bytes. The open never blocks (a FIFO without a writer or a device is turned down on
/// the spot), and nothing throws.
std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path);

} // namespace divezuz
