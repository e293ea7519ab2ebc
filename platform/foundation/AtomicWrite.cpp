#include "platform/foundation/AtomicWrite.h"

#include <atomic>
#include <cerrno>
#include <cstring>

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

std::string temporaryPrefix(const std::filesystem::path& target) {
    // Keep the name within the 255-byte limit even for targets whose own name is near it.
    return "." + target.filename().string().substr(0, 120) + ".";
}

namespace {

// A hidden name beside the target that no other writer in this or another process picks: the pid
// plus a process-wide counter, and O_EXCL as the final word.
std::filesystem::path temporaryName(const std::filesystem::path& target) {
    static std::atomic<unsigned long> counter{0};
    return target.parent_path() / fmt::format("{}{}.{}.tmp", temporaryPrefix(target), ::getpid(),
                                              counter.fetch_add(1, std::memory_order_relaxed));
}

/// Replacing a private file (say, one only its owner may read) must not widen who can read it.
unsigned modeFor(const std::filesystem::path& path, const AtomicWriteOptions& options) {
    if (options.ownerOnly) return 0600;
    const unsigned fallback = options.mode;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) return existing.st_mode & 07777;
    return fallback;
}

} // namespace

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& requested,
                                                   std::span<const std::uint8_t> bytes,
                                                   const AtomicWriteOptions& options) {
    FileOps& ops = *options.ops;
    const std::filesystem::path path = requested.has_parent_path() ? requested : "." / requested;
    auto fail = [&](FileError::Kind kind, std::string_view operation, int code) {
        return std::unexpected(
            FileError{.kind = kind, .path = requested, .code = code, .operation = operation});
    };

    const unsigned mode = modeFor(path, options);
    std::filesystem::path temp;
    int fd = -EEXIST;
    for (int attempt = 0; attempt < 100 && fd == -EEXIST; ++attempt) {
        temp = temporaryName(path);
        fd = ops.createExclusive(temp, mode);
    }
    if (fd < 0) return fail(FileError::Kind::createTemporary, "open", -fd);

    bool open = true;
    auto abandon = [&](FileError::Kind kind, std::string_view operation, int code) {
        if (open) (void)ops.close(fd);
        (void)ops.unlink(temp);
        return fail(kind, operation, code);
    };
    while (!bytes.empty()) {
        const long n = ops.write(fd, bytes);
        if (n == -EINTR) continue;
        if (n < 0) return abandon(FileError::Kind::write, "write", static_cast<int>(-n));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    if (const int rc = ops.sync(fd); rc != 0) return abandon(FileError::Kind::write, "fsync", -rc);
    open = false;
    if (const int rc = ops.close(fd); rc != 0) return abandon(FileError::Kind::write, "close", -rc);

    if (options.beforeReplace) options.beforeReplace();
    if (const int rc = ops.rename(temp, path); rc != 0)
        return abandon(FileError::Kind::replace, "rename", -rc);

    // The rename is durable only once the folder's entry is on disk. A failure here is not reported:
    // the new contents are already in place and visible, only their survival of a power cut is in
    // doubt, and the caller could neither undo nor retry anything.
    (void)ops.syncFolder(path.parent_path());
    return {};
}

std::expected<void, FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                                                   const AtomicWriteOptions& options) {
    return writeFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        options);
}

} // namespace divezuz
