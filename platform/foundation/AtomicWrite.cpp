#include "platform/foundation/AtomicWrite.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace divezuz {

std::string FileError::message() const {
    const char* reason = std::strerror(code);
    switch (kind) {
    case Kind::createTemporary:
        return fmt::format("The file “{}” couldn’t be saved: no temporary file could be created ({}).",
                           path.filename().string(), reason);
    case Kind::write:
        return fmt::format("The file “{}” couldn’t be saved ({}).", path.filename().string(), reason);
    case Kind::replace:
        return fmt::format("The file “{}” couldn’t be replaced ({}).", path.filename().string(), reason);
    }
    return "The file couldn’t be saved.";
}

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    /// Closes now and reports the result: on some file systems close is where a write error shows.
    int close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

int retryingFsync(int fd) {
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// A hidden name beside the target that no other writer in this or another process picks: the pid
// plus a process-wide counter, and O_EXCL as the final word.
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned long> counter{0};
    // Keep the name within the 255-byte limit even for targets whose own name is near it.
    std::string stem = target.filename().string().substr(0, 120);
    return target.parent_path() /
           fmt::format(".{}.{}.{}.tmp", stem, ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
}

} // namespace

namespace {

std::expected<void, FileError> writeAtomically(const std::filesystem::path& requested,
                                               std::span<const std::uint8_t> bytes,
                                               std::optional<mode_t> privateMode) {
    const std::filesystem::path path = requested.has_parent_path() ? requested : "." / requested;
    auto fail = [&](FileError::Kind kind, int code) {
        return std::unexpected(FileError{.kind = kind, .path = requested, .code = code});
    };

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryName(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateMode ? *privateMode : 0666);
        if (fd < 0 && errno != EEXIST) return fail(FileError::Kind::createTemporary, errno);
    }
    if (fd < 0) return fail(FileError::Kind::createTemporary, EEXIST);
    FileDescriptor file(fd);

    auto abandon = [&](FileError::Kind kind, int code) {
        ::unlink(temp.c_str());
        return fail(kind, code);
    };

    // Replacing a private file (say, one only its owner may read) must not widen who can read it.
    struct stat existing {};
    if (privateMode) {
        if (::fchmod(file.get(), *privateMode) != 0) return abandon(FileError::Kind::write, errno);
    } else if (::stat(path.c_str(), &existing) == 0 && ::fchmod(file.get(), existing.st_mode & 07777) != 0) {
        return abandon(FileError::Kind::write, errno);
    }

    if (!writeAll(file.get(), bytes)) return abandon(FileError::Kind::write, errno);
    if (retryingFsync(file.get()) != 0) return abandon(FileError::Kind::write, errno);
    if (file.close() != 0) return abandon(FileError::Kind::write, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(FileError::Kind::replace, errno);

    // The rename is durable only once the folder's entry is on disk.
    // A failure here is not reported: the new contents are already in place and visible, only their
    // survival of a power cut is in doubt, and the caller could neither undo nor retry anything.
    FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) (void)retryingFsync(folder.get());
    return {};
}

} // namespace

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
    return writeAtomically(path, bytes, std::nullopt);
}

std::expected<void, FileError> writePrivateFileAtomically(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> bytes) {
    return writeAtomically(path, bytes, mode_t(0600));
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view text) {
    return writeFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace divezuz
