#pragma once
/// A fresh folder under $TMPDIR, removed with everything in it when the object goes away, or, should the
/// test process die first (a crash, SIGKILL), by a small watcher process right after it.

#include <filesystem>
#include <string>

namespace divezuz::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "divezuz-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

/// Writes `contents` to `path`, creating parent folders.
void writeFile(const std::filesystem::path& path, const std::string& contents);
/// The whole file, or an empty string when it cannot be read.
std::string readFile(const std::filesystem::path& path);

} // namespace divezuz::testing
