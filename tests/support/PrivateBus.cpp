#include "tests/support/PrivateBus.h"

#include "tests/support/TempDir.h"

#include <chrono>
#include <thread>

namespace divezuz::testing {

std::unique_ptr<Process> startPrivateBus(const std::filesystem::path& dir, std::string& address) {
    const auto socket = dir / "bus";
    address = "unix:path=" + socket.string();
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
    auto bus = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork",
                                 "--print-address"},
        std::map<std::string, std::string>{}, dir / "dbus.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(socket) && bus->running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(socket) || !bus->running()) return nullptr;
    return bus;
}

} // namespace divezuz::testing
