/*
 * Checks how the XDG base folders and the videos folder are resolved from environment variables
 * and from user-dirs text. Tests that depend on the environment set it through scope guards, so
 * one test's settings don't reach the next. The parser is fed text directly, while the last test
 * goes through a real file in a temporary folder.
 */
#include "platform/foundation/XdgDirs.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace divezuz {
namespace {

// Sets (or unsets, with nullopt) an environment variable for the lifetime of the guard.
class ScopedEnv {
public:
    // The old value is copied before `setenv` runs, because changing the environment may
    // invalidate the pointer from `getenv`. Only the pointer `name` is kept, so it must outlive
    // the guard, as a string literal does.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        // No old value means the variable was unset, which is restored as unset and not as empty.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(XdgDirs, BaseFoldersHonourAbsoluteVariablesOnly) {
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        // An empty variable counts as unset, hence the default below HOME.
        ScopedEnv config("XDG_CONFIG_HOME", "");
        ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(xdg::dataHome(), "/home/tester/.local/share");
        EXPECT_EQ(xdg::configHome(), "/home/tester/.config");
        EXPECT_EQ(xdg::runtimeDir(), std::nullopt);
        EXPECT_EQ(xdg::applicationSupport(), "/home/tester/.local/share/Divezuz");
    }
    {
        ScopedEnv data("XDG_DATA_HOME", "/srv/data");
        // A relative value is ignored and not resolved against the working directory.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(xdg::dataHome(), "/srv/data");
        EXPECT_EQ(xdg::configHome(), "/home/tester/.config");
        EXPECT_EQ(xdg::runtimeDir(), std::filesystem::path("/run/user/1000"));
        EXPECT_EQ(xdg::applicationSupport(), "/srv/data/Divezuz");
    }
}

TEST(XdgDirs, HomeFallsBackToThePasswordDatabase) {
    ScopedEnv home("HOME", std::nullopt);
    // The actual folder depends on the account running the test, so only its form is checked.
    EXPECT_TRUE(xdg::homeDir().is_absolute());
}

TEST(XdgDirs, UserDirsFileParsing) {
    const std::filesystem::path home = "/home/t";
    struct Case {
        const char* text;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home / "Videos"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", home / "Filme"},
        {"XDG_VIDEOS_DIR=\"/mnt/media/clips\"", std::filesystem::path("/mnt/media/clips")},
        {"  XDG_VIDEOS_DIR = \"$HOME/My \\\"Clips\\\"\"\r\n", home / "My \"Clips\""},
        {"XDG_VIDEOS_DIR=\"$HOME/\"", home}, // a disabled folder points at home
        {"XDG_VIDEOS_DIR=\"$HOME\"", home},
        {"XDG_VIDEOS_DIR=\"relative/path\"", std::nullopt},
        {"XDG_VIDEOS_DIR=$HOME/Unquoted", std::nullopt},
        {"#XDG_VIDEOS_DIR=\"$HOME/Commented\"", std::nullopt},
        {"XDG_VIDEOS_DIRX=\"$HOME/Other\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOME/A\"\nXDG_VIDEOS_DIR=\"$HOME/B\"", home / "B"},
        {"", std::nullopt},
    };
    // The input is streamed so that a failure shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(xdg::userDirFromConfig(c.text, "VIDEOS", home), c.expected) << c.text;
}

TEST(XdgDirs, VideosFolderReadsTheConfigFileOrFallsBack) {
    testing::TempDir dir;
    ScopedEnv home("HOME", (dir / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    EXPECT_EQ(xdg::videosDir(), dir / "home" / "Videos");
    // Written after the first lookup, so a result remembered from that call would fail the next
    // check.
    testing::writeFile(dir / "config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n");
    EXPECT_EQ(xdg::videosDir(), dir / "home" / "Vidéos");
}

} // namespace
} // namespace divezuz
