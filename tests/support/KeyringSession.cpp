#include "tests/support/KeyringSession.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace divezuz::testing {

namespace {

const std::string keyringPassword = "divezuz-test-password";
const std::string secretsName = "org.freedesktop.secrets";

template <typename Condition> bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void makePrivateDir(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

} // namespace

KeyringSession& KeyringSession::shared() {
    static KeyringSession session;
    return session;
}

KeyringSession::KeyringSession() {
    for (const char* folder : {"home", "data", "runtime"})
        makePrivateDir(dir_ / folder);
    const auto socket = dir_ / "bus";
    busAddress_ = "unix:path=" + socket.string();
    writeFile(
        dir_ / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" + busAddress_ + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    writeFile(dir_ / "password", keyringPassword);
    std::filesystem::permissions(dir_ / "password",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);

    bus_ = std::make_unique<Process>(std::vector<std::string>{"dbus-daemon",
                                                              "--config-file=" + (dir_ / "bus.conf").string(),
                                                              "--nofork", "--print-address"},
                                     std::map<std::string, std::string>{}, dir_ / "dbus.log");
    if (!waitFor([&] { return std::filesystem::exists(socket) || !bus_->running(); }) || !bus_->running())
        throw std::runtime_error("dbus-daemon did not start: " + readFile(dir_ / "dbus.log"));

    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadPreviousAddress_ = true;
        previousAddress_ = previous;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    startKeyring();
}

KeyringSession::~KeyringSession() {
    if (keyring_) keyring_->stop();
    if (bus_) bus_->stop();
    if (hadPreviousAddress_)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void KeyringSession::startKeyring(bool unlocked) {
    // exec keeps the daemon at the pid we hold, so it is stopped by that pid.
    const std::string command =
        unlocked ? "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\""
                 : "exec gnome-keyring-daemon --foreground --components=secrets < /dev/null";
    keyring_ = std::make_unique<Process>(
        std::vector<std::string>{"sh", "-c", command, (dir_ / "password").string()},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                           {"HOME", (dir_ / "home").string()},
                                           {"XDG_DATA_HOME", (dir_ / "data").string()},
                                           {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()}},
        dir_ / "keyring.log");
    if (!waitFor([&] { return keyringOnBus() || !keyring_->running(); }) || !keyring_->running())
        throw std::runtime_error("gnome-keyring-daemon did not start: " + readFile(dir_ / "keyring.log"));
}

void KeyringSession::stopKeyring() {
    keyring_->stop();
    if (!waitFor([&] { return !keyringOnBus(); })) throw std::runtime_error("the keyring stayed on the bus");
}

bool KeyringSession::keyringOnBus() const {
    const auto reply =
        run({"dbus-send", "--bus=" + busAddress_, "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + secretsName},
            std::chrono::seconds(10));
    return reply.exitCode == 0 && reply.output.find("boolean true") != std::string::npos;
}

ProcessResult KeyringSession::secretTool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"secret-tool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, std::chrono::seconds(20), {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
}

} // namespace divezuz::testing
