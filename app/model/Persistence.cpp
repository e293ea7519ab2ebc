/*
 * Settles on the data folder at construction and makes sure it is private. Both constructors end
 * in the same step: the wished path is created and checked, and if that fails the error is kept as
 * the problem and a fresh temporary folder takes its place. The path is therefore set once, before
 * anything can ask for it.
 */
#include "app/model/Persistence.h"

#include "app/model/LaunchOptions.h"
#include "platform/foundation/Uuid.h"
#include "platform/foundation/XdgDirs.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace divezuz {
namespace {

std::string errnoText(int code) {
    return std::strerror(code);
}

} // namespace

std::expected<void, std::string> Persistence::preparePrivateFolder(const std::filesystem::path& path) {
    std::error_code ec;
    // An error here is dropped on purpose: if a parent is missing, the mkdir below fails and
    // reports it. Parents get default permissions; the 0700 applies to the last folder alone.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    // An existing entry is no failure yet, whatever it is; the checks below decide whether it will
    // do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("Couldn't create {}: {}", path.string(), errnoText(errno)));
    struct stat st {};
    // lstat: a planted link must not redirect our data elsewhere.
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(fmt::format("Couldn't inspect {}: {}", path.string(), errnoText(errno)));
    // A symbolic link fails here even when it points to a folder, because lstat describes the link
    // itself.
    if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", path.string()));
    if (st.st_uid != ::geteuid())
        return std::unexpected(fmt::format("{} belongs to another user", path.string()));
    // The mask picks the group and other bits: 0755 leaves 0055 and is narrowed, 0700 leaves 0 and
    // is not touched.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return std::unexpected(fmt::format("Couldn't make {} private: {}", path.string(), errnoText(errno)));
    return {};
}

std::expected<std::filesystem::path, std::string> Persistence::makePrivateTemporaryFolder() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "divezuz-XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` and creates the folder with mode 0700, so
    // afterwards the string holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(fmt::format("Couldn't create a temporary folder: {}", errnoText(errno)));
    return std::filesystem::path(pattern);
}

Persistence::Persistence(const LaunchOptions& launch) {
    if (!launch.isScriptedRun()) {
        useOrFallBack(xdg::applicationSupport());
        return;
    }
    std::filesystem::path root;
    if (launch.freshRoot) {
        root = *launch.freshRoot;
    } else {
        std::error_code ec;
        root = std::filesystem::temp_directory_path(ec);
        if (ec) root = "/tmp";
    }
    // A random name and an exclusive mkdir: nobody can have planted it beforehand.
    useOrFallBack(root / ("rurezov-fresh-" + Uuid::random().uuidString()));
}

Persistence::Persistence(std::filesystem::path folder) {
    useOrFallBack(std::move(folder));
}

void Persistence::useOrFallBack(std::filesystem::path wished) {
    auto prepared = preparePrivateFolder(wished);
    if (prepared) {
        folder_ = std::move(wished);
        return;
    }
    // `wished` is still intact here, as it is moved from only on success.
    problem_ = prepared.error();
    auto temporary = makePrivateTemporaryFolder();
    // With not even a private temporary folder, later reads find nothing and writes fail and are
    // reported; the wished path is kept so that those reports name it.
    folder_ = temporary ? *temporary : wished;
}

} // namespace divezuz
