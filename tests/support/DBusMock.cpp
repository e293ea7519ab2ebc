/*
 * Runs a private D-Bus daemon and a dbusmock process as children, and talks to them through the
 * dbus-send program. The constructor starts the daemon, waits until it listens, starts the mock
 * against that address and polls until the bus name is owned. A failure at either wait ends up in
 * error_ instead of being thrown, so a caller has to look at it before using the bus.
 */
#include "tests/support/DBusMock.h"

#include "tests/support/PrivateBus.h"

#include <filesystem>
#include <thread>

namespace divezuz::testing {

namespace {

// dbusmock is installed for Debian's interpreter only; another python3 earlier on PATH may lack it.
constexpr const char* debianPython = "/usr/bin/python3";

} // namespace

bool haveDBusMock() {
    if (!haveProgram("dbus-daemon") || !haveProgram("dbus-send")) return false;
    return run({debianPython, "-c", "import dbusmock"}, std::chrono::seconds(20)).exitCode == 0;
}

DBusMock::DBusMock(const std::string& templateName, const std::string& busName) : busName_(busName) {
    const auto socket = dir_ / "system_bus_socket";
    address_ = "unix:path=" + socket.string();
    daemon_ = std::make_unique<Process>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                                 "--nopidfile", "--print-address",
                                                                 "--address=" + address_},
                                        std::map<std::string, std::string>{}, dir_ / "dbus.log");
    if (!waitUntilBusListens(*daemon_, dir_ / "dbus.log")) {
        error_ = "dbus-daemon did not start";
        return;
    }
    mock_ = std::make_unique<Process>(
        std::vector<std::string>{debianPython, "-m", "dbusmock", "--system", "--template", templateName},
        std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", address_}}, dir_ / "mock.log");
    // Starting the process does not mean the name is claimed yet, so the bus is asked up to 300
    // times with 50 ms pauses: at least 15 seconds before giving up.
    for (int i = 0; i < 300; ++i) {
        auto owned = run({"dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + busName_},
                         std::chrono::seconds(5));
        if (owned.output.find("boolean true") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "dbusmock did not claim " + busName_ + ": " + readFile(dir_ / "mock.log");
}

// The mock is a client of the bus, so it goes first. mock_ is null when the constructor gave up on
// the daemon.
DBusMock::~DBusMock() {
    if (mock_) mock_->stop();
    if (daemon_) daemon_->stop();
}

void DBusMock::stopDaemon() {
    if (mock_) mock_->stop();
}

ProcessResult DBusMock::send(const std::string& path, const std::string& method,
                             const std::vector<std::string>& args) {
    std::vector<std::string> argv{
        "dbus-send", "--bus=" + address_, "--print-reply", "--dest=" + busName_, path, method};
    // Arguments follow the method in dbus-send's own type:value form, such as "string:abc".
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, std::chrono::seconds(10));
}

// typedValue carries its own type: "string:balanced" is sent as "variant:string:balanced".
ProcessResult DBusMock::setProperty(const std::string& path, const std::string& interface,
                                    const std::string& name, const std::string& typedValue) {
    return send(path, "org.freedesktop.DBus.Properties.Set",
                {"string:" + interface, "string:" + name, "variant:" + typedValue});
}

} // namespace divezuz::testing
