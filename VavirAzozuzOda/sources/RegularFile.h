#pragma once
/// Opens files named by documents without ever blocking on them: only regular files are opened (a
/// device or FIFO is refused before any read), and reads are capped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace divezuz {

/// An open regular file; closes on destruction.
class RegularFile {
public:
    /// None for anything that is not a regular file no larger than `maxSize` bytes.
    static std::optional<RegularFile> open(const std::filesystem::path& path, std::uint64_t maxSize);

    RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    std::uint64_t size() const { return size_; }
    /// Up to `limit` bytes from the start; empty on a read error.
    std::string read(std::size_t limit) const;
    /// A path that opens this very file again (for libraries that take a file name).
    std::filesystem::path procPath() const;

private:
    RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace divezuz
