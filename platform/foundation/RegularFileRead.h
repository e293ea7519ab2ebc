#pragma once
/// Reading the whole of a stored file without ever waiting on it: whatever sits under the file's
/// name that is not a regular file (a folder, a FIFO, a device, a loop of links) is refused, not read,
/// and so is a file longer than the caller's limit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace divezuz {

/// The most a document of ours (a scene collection, a profile, an index, the settings, the view
/// defaults) may hold. The busiest show we model, 50 scenes of 20 layers over 200 sources, writes
/// 1.3 MB, and only plug-in states grow a document much beyond its scenes and sources. A file 25 times
/// that show is no document of ours but a runaway write or a wrong file, and parsing it would hold
/// every start for seconds, so it is refused as damaged.
inline constexpr std::size_t maxDocumentBytes = std::size_t(32) << 20;

/// Why a file's contents could not be read.
struct FileReadError {
    enum class Kind {
        missing,    ///< nothing is there under the name (or a link points at nothing)
        notRegular, ///< something is there, but not a regular file
        tooLarge,   ///< a regular file longer than `limit` bytes
        failed,     ///< opening or reading failed; `code` is its errno
    };

    Kind kind = Kind::failed;
    int code = 0;
    /// The limit a `tooLarge` file went past.
    std::uint64_t limit = 0;

    /// "it is a folder, not a file", "it is larger than 32 MiB", "Too many levels of symbolic links".
    std::string message() const;
};

/// The file's bytes, at most `maxBytes` of them. The open never blocks (a FIFO without a writer or a
/// device is turned down on the spot), and nothing throws.
std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path,
                                                          std::size_t maxBytes = maxDocumentBytes);

} // namespace divezuz
