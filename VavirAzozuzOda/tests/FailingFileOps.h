#pragma once
/// Real file calls, except the one a test names, which fails with the errno it chooses.

#include "platform/foundation/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace divezuz::testing {

class FailingFileOps final : public FileOps {
public:
    /// "open", "write", "fsync", "close", "link", "rename", "unlink", "syncFolder" or "mtime"; empty
    /// fails nothing. `skip` lets that many calls through first.
    std::string failing;
    int error = EIO;
    int skip = 0;
    int writes = 0;
    int renames = 0;

    int createExclusive(const std::filesystem::path& path, unsigned mode) override {
        return fails("open") ? -error : real().createExclusive(path, mode);
    }
    long write(int fd, std::span<const std::uint8_t> bytes) override {
        ++writes;
        if (fails("write")) return -error;
        // Short writes exercise the loop.
        return real().write(fd, bytes.first(std::min<std::size_t>(bytes.size(), 7)));
    }
    int sync(int fd) override { return fails("fsync") ? -error : real().sync(fd); }
    int close(int fd) override {
        if (fails("close")) {
            (void)real().close(fd);
            return -error;
        }
        return real().close(fd);
    }
    int link(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return fails("link") ? -error : real().link(a, b);
    }
    int rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        ++renames;
        return fails("rename") ? -error : real().rename(a, b);
    }
    int unlink(const std::filesystem::path& path) override {
        return fails("unlink") ? -error : real().unlink(path);
    }
    int syncFolder(const std::filesystem::path& folder) override {
        return fails("syncFolder") ? -error : real().syncFolder(folder);
    }
    int modificationTime(const std::filesystem::path& path, double& unixSeconds) override {
        return fails("mtime") ? -error : real().modificationTime(path, unixSeconds);
    }

private:
    static FileOps& real() { return FileOps::system(); }
    bool fails(const char* operation) {
        if (failing != operation) return false;
        if (skip > 0) {
            --skip;
            return false;
        }
        return true;
    }
};

} // namespace divezuz::testing
