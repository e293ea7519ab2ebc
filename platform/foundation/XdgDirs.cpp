/*
 * Works out the user's folders from environment variables, falling back to fixed places under the
 * home folder. Each lookup reads the environment afresh and keeps no state, and none of them
 * creates a folder or checks that it exists. The videos folder takes one more step: the text of
 * user-dirs.dirs in the configuration folder is parsed line by line, and a missing file or entry
 * leads to the plain default.
 */
#include "platform/foundation/XdgDirs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace divezuz::xdg {
namespace {

// An empty variable counts as unset, so callers see one "none" for unset, empty and relative
// values.
std::optional<std::filesystem::path> absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path p(value);
    // The base-directory rules say relative values are invalid and must be ignored.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is dropped at the end only, so files with CRLF line ends parse the same.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The file is written for the shell: values are double-quoted and may escape ", \, $ and `.
std::optional<std::string> unquote(std::string_view value) {
    // An unquoted value gives none, and the caller then skips that line.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (value[i] == '\\' && i + 1 < value.size())
            out += value[++i];
        else
            out += value[i];
    }
    return out;
}

} // namespace

std::filesystem::path homeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fixed size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 even when the user has no entry; only a null result tells that, so both
    // are checked. pw_dir points into buffer and is copied into the returned path before buffer
    // goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::filesystem::path dataHome() {
    return absoluteFromEnv("XDG_DATA_HOME").value_or(homeDir() / ".local" / "share");
}

std::filesystem::path configHome() {
    return absoluteFromEnv("XDG_CONFIG_HOME").value_or(homeDir() / ".config");
}

std::filesystem::path stateHome() {
    return absoluteFromEnv("XDG_STATE_HOME").value_or(homeDir() / ".local" / "state");
}

std::optional<std::filesystem::path> runtimeDir() {
    return absoluteFromEnv("XDG_RUNTIME_DIR");
}

std::filesystem::path applicationSupport() {
    return dataHome() / "Divezuz";
}

std::optional<std::filesystem::path> userDirFromConfig(std::string_view fileText, std::string_view key,
                                                       const std::filesystem::path& home) {
    std::string wanted = "XDG_" + std::string(key) + "_DIR";
    std::optional<std::filesystem::path> found;
    std::istringstream lines{std::string(fileText)};
    for (std::string line; std::getline(lines, line);) {
        std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        auto equals = text.find('=');
        if (equals == std::string_view::npos || trim(text.substr(0, equals)) != wanted) continue;
        auto value = unquote(trim(text.substr(equals + 1)));
        if (!value) continue;
        std::filesystem::path p;
        // Requiring the slash keeps "$HOMEWORK/x" from matching.
        if (*value == "$HOME" || value->starts_with("$HOME/")) {
            std::string rest = value->substr(5);
            // Joining a path that starts with a slash would replace home altogether.
            // "$HOME/Videos" leaves "/Videos", then "Videos", and ends as home/Videos.
            while (!rest.empty() && rest.front() == '/')
                rest.erase(0, 1);
            p = rest.empty() ? home : home / rest;
        } else if (value->starts_with("/")) {
            p = *value;
        } else {
            continue;
        }
        found = p; // later assignments win, as when the shell sources the file
    }
    return found;
}

std::filesystem::path videosDir() {
    std::filesystem::path home = homeDir();
    std::ifstream file(configHome() / "user-dirs.dirs");
    if (file) {
        std::stringstream text;
        text << file.rdbuf();
        if (auto dir = userDirFromConfig(text.str(), "VIDEOS", home)) return *dir;
    }
    return home / "Videos";
}

} // namespace divezuz::xdg
