#pragma once
/// An open regular file that was never waited on: the open does not block, and only a regular file no
/// longer than a limit is kept open (a FIFO, a device or a folder is refused before any read).

#include "platform/foundation/RegularFileRead.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace divezuz {

/// Closes on destruction.
class RegularFile {
public:
    /// Refuses anything that is not a regular file of at most `maxSize` bytes.
    static std::expected<RegularFile, FileReadError> open(const std::filesystem::path& path,
                                                          std::uint64_t maxSize);

    RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    /// The size when it was opened; the file may have grown or shrunk since.
    std::uint64_t size() const { return size_; }
    /// Up to `limit` bytes from the start, fewer where the file ends.
    std::expected<std::string, FileReadError> read(std::size_t limit) const;
    /// A path that opens this very file again (for libraries that take a file name).
    std::filesystem::path procPath() const;

private:
    RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace divezuz
