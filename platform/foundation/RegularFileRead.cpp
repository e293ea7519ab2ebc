#include "platform/foundation/RegularFileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz {

std::string FileReadError::message() const {
    switch (kind) {
    case Kind::missing:
        return std::strerror(code ? code : ENOENT);
    case Kind::notRegular:
        return code == EISDIR ? "it is a folder, not a file" : "it is not a regular file";
    case Kind::failed:
        return std::strerror(code);
    }
    return "it couldn’t be read";
}

std::expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path) {
    auto failed = [](int code) {
        const auto kind = code == ENOENT ? FileReadError::Kind::missing : FileReadError::Kind::failed;
        return std::unexpected(FileReadError{kind, code});
    };
    // Non-blocking: opening a FIFO that nobody writes to, or some devices, would otherwise wait for
    // ever. Such a file is refused right after, by its type.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode))
        return std::unexpected(
            FileReadError{FileReadError::Kind::notRegular, S_ISDIR(info.st_mode) ? EISDIR : 0});
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

} // namespace divezuz
