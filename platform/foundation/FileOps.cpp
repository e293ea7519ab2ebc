#include "platform/foundation/FileOps.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz {

namespace {

int result(int rc) {
    return rc == 0 ? 0 : -errno;
}

int syncRetrying(int fd) {
    int rc;
    do
        rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return result(rc);
}

class SystemFileOps final : public FileOps {
public:
    int createExclusive(const std::filesystem::path& path, unsigned mode) override {
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0) return -errno;
        // The process umask must not narrow the documented permission bits.
        (void)::fchmod(fd, static_cast<mode_t>(mode));
        return fd;
    }
    long write(int fd, std::span<const std::uint8_t> bytes) override {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        return n < 0 ? -errno : static_cast<long>(n);
    }
    int sync(int fd) override { return syncRetrying(fd); }
    int close(int fd) override { return result(::close(fd)); }
    int link(const std::filesystem::path& existing, const std::filesystem::path& newPath) override {
        return result(::link(existing.c_str(), newPath.c_str()));
    }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return result(::rename(from.c_str(), to.c_str()));
    }
    int unlink(const std::filesystem::path& path) override { return result(::unlink(path.c_str())); }
    int syncFolder(const std::filesystem::path& folder) override {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -errno;
        int rc = syncRetrying(fd);
        ::close(fd);
        return rc;
    }
    int modificationTime(const std::filesystem::path& path, double& unixSeconds) override {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return -errno;
        unixSeconds =
            static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
        return 0;
    }
};

} // namespace

FileOps& FileOps::system() {
    static SystemFileOps ops;
    return ops;
}

} // namespace divezuz
