/*
 * Checks when a D-Bus session bus counts as configured, and what the keyring calls return when
 * none is. The first test steps DBUS_SESSION_BUS_ADDRESS through several values, then clears it
 * and tries the bus path under XDG_RUNTIME_DIR instead. The second clears both variables and
 * expects each call to fail with the same error kind. Both change the environment of the whole
 * process through ScopedEnv, so they must not run beside other threads that read it.
 */
#include "platform/keychain/SecretService.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace divezuz;

namespace {

/// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    void set(const char* name, const char* value) {
        // Saved before the change, because afterwards the old value is gone.
        remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void remember(const char* name) {
        const char* v = std::getenv(name);
        // Copied into a string, since a later setenv may invalidate the pointer from getenv.
        // nullopt marks a variable that was not set, which differs from one set to an empty
        // string.
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

// A bus is only used when one is configured; GLib would otherwise launch one and could wait for it.
TEST(SecretService, UsesOnlyAConfiguredSessionBus) {
    divezuz::testing::TempDir dir;
    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", nullptr);
    env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_FALSE(SecretService::sessionBusConfigured());
    // Set but empty counts the same as not set.
    env.set("DBUS_SESSION_BUS_ADDRESS", "");
    EXPECT_FALSE(SecretService::sessionBusConfigured());
    env.set("DBUS_SESSION_BUS_ADDRESS", "autolaunch:");
    EXPECT_FALSE(SecretService::sessionBusConfigured());
    // Nothing exists at this path, yet the answer is true: the address is judged without
    // connecting to it.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_TRUE(SecretService::sessionBusConfigured());

    // Without the variable, the per-user bus socket counts, but not a plain file of that name.
    env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    env.set("XDG_RUNTIME_DIR", dir.path().c_str());
    divezuz::testing::writeFile(dir / "bus", "");
    EXPECT_FALSE(SecretService::sessionBusConfigured());
    // bind creates the socket file itself and fails if the path already exists.
    std::filesystem::remove(dir / "bus");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and the last byte is left alone, so the path stays null-terminated.
    std::strncpy(address.sun_path, (dir / "bus").c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A bound socket is enough; nothing listens on it.
    EXPECT_TRUE(SecretService::sessionBusConfigured());
    ::close(fd);
}

TEST(SecretService, WithoutBusEveryCallReportsUnavailable) {
    ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", nullptr);
    env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const SecretService keyring("com.maridel.Rurezov.test");
    const auto stored = keyring.store("account", "label", "secret-value");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, KeyringError::Kind::unavailable);
    EXPECT_EQ(stored.error().message(), "The keyring is not available: no D-Bus session bus is configured");
    EXPECT_EQ(keyring.find("account").error().kind, KeyringError::Kind::unavailable);
    // A missing bus is an error here too, not the answer that the account has no entry.
    EXPECT_EQ(keyring.contains("account").error().kind, KeyringError::Kind::unavailable);
    EXPECT_EQ(keyring.remove("account").error().kind, KeyringError::Kind::unavailable);
}
