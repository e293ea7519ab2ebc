#include "VavirAzozuzOda/harness/SmallFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz {

std::expected<std::string, SmallFileError> readSmallFile(const std::string& path, std::size_t maxBytes) {
    auto failed = [] { return std::unexpected(SmallFileError{SmallFileError::Kind::system, errno}); };
    // Opened without waiting, so that a FIFO with no writer cannot hold the run.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failed();
    // A FIFO, a device or a folder never ends the way a file does, or holds no text at all.
    if (!S_ISREG(info.st_mode)) return std::unexpected(SmallFileError{SmallFileError::Kind::notRegular});
    // One byte past the limit tells a file of the limit's size from a longer one.
    std::string text(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const auto n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed();
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) return std::unexpected(SmallFileError{SmallFileError::Kind::tooLong});
    text.resize(got);
    return text;
}

} // namespace divezuz
