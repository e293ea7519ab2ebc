#pragma once
/// The system calls behind every atomic file write, behind an interface so tests can make any one fail.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace divezuz {

/// Each call returns 0 (or the byte count for `write`) on success and `-errno` on failure, so a fake
/// can report any error without touching the thread's `errno`.
class FileOps {
public:
    virtual ~FileOps() = default;

    /// Creates a new file for writing only: exclusive, close-on-exec, with the given permission bits.
    virtual int createExclusive(const std::filesystem::path& path, unsigned mode) = 0;
    virtual long write(int fd, std::span<const std::uint8_t> bytes) = 0;
    /// Flushes the file's contents to permanent storage.
    virtual int sync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int link(const std::filesystem::path& existing, const std::filesystem::path& newPath) = 0;
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual int unlink(const std::filesystem::path& path) = 0;
    /// Makes the folder's entries (a rename into it) durable.
    virtual int syncFolder(const std::filesystem::path& folder) = 0;
    /// The entry's modification time in seconds since 1970 (the entry itself, not a link's target).
    virtual int modificationTime(const std::filesystem::path& path, double& unixSeconds) = 0;

    /// The real calls.
    static FileOps& system();
};

} // namespace divezuz
