/*
 * Writes a bus configuration, starts dbus-daemon on it and returns once the daemon's log shows
 * that it listens. The log serves as the ready signal, so the daemon's output must go to the same
 * file that waitUntilBusListens() reads.
 */
#include "tests/support/PrivateBus.h"

#include "tests/support/TempDir.h"

#include <chrono>
#include <thread>

namespace divezuz::testing {

std::unique_ptr<Process> startPrivateBus(const std::filesystem::path& dir, std::string& address) {
    const auto socket = dir / "bus";
    address = "unix:path=" + socket.string();
    // The policy lets any client own any name, so test programs can take well-known names.
    writeFile(
        dir / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" + address + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    // With --nofork the daemon stays the direct child, so running() and stop() act on the daemon
    // itself.
    auto bus = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork",
                                 "--print-address"},
        std::map<std::string, std::string>{}, dir / "dbus.log");
    if (!waitUntilBusListens(*bus, dir / "dbus.log")) return nullptr;
    return bus;
}

bool waitUntilBusListens(Process& bus, const std::filesystem::path& log) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::string printed = readFile(log);
        // The newline shows that the address line is complete, not half written.
        if (printed.find("unix:") != std::string::npos && printed.find('\n') != std::string::npos)
            return true;
        // A daemon that has ended stops the wait at once.
        if (!bus.running() || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace divezuz::testing
