/*
 * Opens a path once, then checks and reads through that one descriptor, so the file that passed
 * the checks is the file that is read even if the path is renamed meanwhile. Each object owns its
 * descriptor, and -1 marks one that has been moved from.
 */
#include "VavirAzozuzOda/sources/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz {

std::optional<RegularFile> RegularFile::open(const std::filesystem::path& path, std::uint64_t maxSize) {
    // Non-blocking so that opening a FIFO with no writer returns at once; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > maxSize) {
        ::close(fd);
        return std::nullopt;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return RegularFile(fd, std::uint64_t(info.st_size));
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

// Reads at explicit offsets, so the file position stays put and repeated calls start at byte 0.
// With a limit of 100 and a 40-byte file, one read gets 40, the next gets 0, and the string
// shrinks to 40.
std::string RegularFile::read(std::size_t limit) const {
    std::string data(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        ssize_t n = ::pread(fd_, data.data() + got, limit - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        got += std::size_t(n);
    }
    data.resize(got);
    return data;
}

std::filesystem::path RegularFile::procPath() const {
    return "/proc/self/fd/" + std::to_string(fd_);
}

} // namespace divezuz
