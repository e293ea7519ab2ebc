#include "platform/foundation/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz {

namespace {

std::unexpected<FileReadError> failed(int code) {
    const auto kind = code == ENOENT ? FileReadError::Kind::missing : FileReadError::Kind::failed;
    return std::unexpected(FileReadError{kind, code});
}

} // namespace

std::expected<RegularFile, FileReadError> RegularFile::open(const std::filesystem::path& path,
                                                            std::uint64_t maxSize) {
    // Non-blocking: opening a FIFO that nobody writes to, or some devices, would otherwise wait for
    // ever. Such a file is refused right after, by its type.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(errno);
    RegularFile file(fd, 0);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode))
        return std::unexpected(
            FileReadError{FileReadError::Kind::notRegular, S_ISDIR(info.st_mode) ? EISDIR : 0});
    if (std::uint64_t(info.st_size) > maxSize)
        return std::unexpected(FileReadError{FileReadError::Kind::tooLarge, 0, maxSize});
    // Reads of a regular file never wait anyway; the flag goes so that libraries handed the
    // descriptor's path see an ordinary file.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.size_ = std::uint64_t(info.st_size);
    return file;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, FileReadError> RegularFile::read(std::size_t limit) const {
    // Read in steps rather than sized by the limit at once: a caller's "one byte past the limit" may be
    // far more than the file holds.
    std::string data;
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size_, limit)));
    char chunk[64 * 1024];
    while (data.size() < limit) {
        const std::size_t want = std::min(sizeof chunk, limit - data.size());
        const ssize_t n = ::pread(fd_, chunk, want, off_t(data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    return data;
}

std::filesystem::path RegularFile::procPath() const {
    return "/proc/self/fd/" + std::to_string(fd_);
}

} // namespace divezuz
