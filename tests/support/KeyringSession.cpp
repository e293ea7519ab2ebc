#include "tests/support/KeyringSession.h"

#include "tests/support/PrivateBus.h"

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
    bus_ = startPrivateBus(dir_.path(), busAddress_);
    if (!bus_) throw std::runtime_error("dbus-daemon did not start: " + readFile(dir_ / "dbus.log"));
    writeFile(dir_ / "password", keyringPassword);
    std::filesystem::permissions(dir_ / "password",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);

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

void KeyringSession::startKeyring(bool locked) {
    // exec keeps the daemon at the pid we hold, so it is stopped by that pid.
    keyring_ = std::make_unique<Process>(
        std::vector<std::string>{
            "sh", "-c",
            locked ? "exec gnome-keyring-daemon --foreground --components=secrets < /dev/null"
                   : "exec gnome-keyring-daemon --foreground --unlock --components=secrets "
                     "< \"$0\"",
            (dir_ / "password").string()},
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

std::unique_ptr<Process> KeyringSession::startPrompter(const std::string& display) const {
    auto prompter = std::make_unique<Process>(
        std::vector<std::string>{"/usr/libexec/gcr-prompter"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                           {"DISPLAY", display},
                                           {"HOME", (dir_ / "home").string()},
                                           {"NO_AT_BRIDGE", "1"}},
        dir_ / "prompter.log");
    const auto onBus = [&] {
        const auto reply =
            run({"dbus-send", "--bus=" + busAddress_, "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.gnome.keyring.SystemPrompter"},
                std::chrono::seconds(10));
        return reply.exitCode == 0 && reply.output.find("boolean true") != std::string::npos;
    };
    if (!waitFor([&] { return onBus() || !prompter->running(); }) || !prompter->running())
        throw std::runtime_error("gcr-prompter did not start: " + readFile(dir_ / "prompter.log"));
    return prompter;
}

bool KeyringSession::waitForPrompt(const std::string& display, const std::function<void()>& meanwhile) {
    return waitFor([&] {
        if (meanwhile) meanwhile();
        const auto found = run({"xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"},
                               std::chrono::seconds(10), {{"DISPLAY", display}});
        return found.exitCode == 0 && !found.output.empty();
    });
}

bool KeyringSession::answerPrompt(const std::string& display) const {
    const std::map<std::string, std::string> on{{"DISPLAY", display}};
    return run({"xdotool", "type", "--delay", "20", keyringPassword}, std::chrono::seconds(20), on)
                   .exitCode == 0 &&
           run({"xdotool", "key", "Return"}, std::chrono::seconds(10), on).exitCode == 0;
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
