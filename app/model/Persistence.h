#pragma once
/// The studio's data folder: "settings.json", the document libraries and the assets live in it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace divezuz {

struct LaunchOptions;

class Persistence {
public:
    /// The normal data folder, or for a scripted run a new folder "rurezov-fresh-<UUID>" under the
    /// fresh root (else the temporary folder). Never fails: when no usable folder can be had, a
    /// private temporary folder stands in and `problem` says why.
    explicit Persistence(const LaunchOptions& launch);
    /// A data folder chosen by the caller (tests, tools), prepared the same way.
    explicit Persistence(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path settingsFile() const { return folder_ / "settings.json"; }
    /// Why the wished folder could not be used, if it could not.
    const std::optional<std::string>& problem() const { return problem_; }

    /// Creates `path` (and its parents) and checks that it is a real folder owned by this user,
    /// readable by nobody else; an existing folder with wider permissions is narrowed.
    static std::expected<void, std::string> preparePrivateFolder(const std::filesystem::path& path);
    /// A new folder only this user can enter, under the temporary folder, with an unpredictable name.
    static std::expected<std::filesystem::path, std::string> makePrivateTemporaryFolder();

private:
    void useOrFallBack(std::filesystem::path wished);

    std::filesystem::path folder_;
    std::optional<std::string> problem_;
};

} // namespace divezuz
