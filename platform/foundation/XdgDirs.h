#pragma once
/// Where the studio keeps its data, settings and recordings, following the XDG base and user folders.

#include <filesystem>
#include <optional>
#include <string_view>

namespace divezuz::xdg {

/// $HOME, or the password database's home folder when $HOME is unset or empty.
std::filesystem::path homeDir();
/// $XDG_DATA_HOME when it is absolute, else ~/.local/share.
std::filesystem::path dataHome();
/// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
std::filesystem::path configHome();
/// $XDG_STATE_HOME when it is absolute, else ~/.local/state.
std::filesystem::path stateHome();
/// $XDG_RUNTIME_DIR when it is absolute; none when the session has no runtime folder.
std::optional<std::filesystem::path> runtimeDir();
/// The user's videos folder as `xdg-user-dir VIDEOS` reports it, else ~/Videos.
std::filesystem::path videosDir();
/// The studio's own data folder: dataHome()/Divezuz.
std::filesystem::path applicationSupport();

/// The folder `key` (for example "VIDEOS") named in the text of a user-dirs.dirs file, with "$HOME"
/// expanded to `home`; none when the file does not name it or names a relative path.
std::optional<std::filesystem::path> userDirFromConfig(std::string_view fileText, std::string_view key,
                                                       const std::filesystem::path& home);

} // namespace divezuz::xdg
