// The network path watcher: which connections count as cellular, and NetworkManager mocked on a
// private system bus changing its primary connection, then going away.
#include "app/system/NetworkPathWatcher.h"

#include "platform/dispatch/VirtualMainQueue.h"
#include "tests/support/DBusMock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* nmPath = "/org/freedesktop/NetworkManager";
constexpr const char* nmInterface = "org.freedesktop.NetworkManager";

/// Calls one of dbusmock's own methods on the NetworkManager object; `args` follow busctl's form.
ProcessResult mockCall(DBusMock& mock, const std::string& method, const std::vector<std::string>& args) {
    std::vector<std::string> argv{
        "busctl", "--address=" + mock.address(), "call", "org.freedesktop.NetworkManager",
        nmPath,   "org.freedesktop.DBus.Mock",   method};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, 10s);
}

/// Runs the main queue until `done` holds or `limit` passes; `ran` counts the tasks run.
template <class Done>
bool runUntil(VirtualMainQueue& queue, Done done, std::size_t* ran = nullptr,
              std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto count = queue.runUntilIdle();
        if (ran) *ran += count;
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

TEST(NetworkPath, WhichConnectionsAreCellular) {
    struct Row {
        const char* type;
        std::uint32_t metered; // 0 unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no
        bool cellular;
    };
    const Row rows[] = {
        {"802-3-ethernet", 0, false},
        {"802-11-wireless", 4, false},
        {"802-11-wireless", 3, true},
        {"802-11-wireless", 1, true},
        {"gsm", 2, true},
        {"cdma", 0, true},
        {"bluetooth", 0, true},
        {"", 0, false},
        {"vpn", 2, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NetworkPathWatcher::isCellularPath(row.type, row.metered), row.cellular)
            << row.type << " metered " << row.metered;
}

TEST(NetworkPath, WithoutASystemBusNeverCellular) {
    TempDir dir("divezuz-network");
    VirtualMainQueue queue;
    auto watcher = NetworkPathWatcher::make(queue, {"unix:path=" + (dir / "no-bus").string()});
    queue.runUntilIdle();
    EXPECT_FALSE(watcher->isCellular());
}

TEST(NetworkPathIntegration, NetworkManagerOnAPrivateSystemBus) {
    if (!haveDBusMock() || !haveProgram("busctl")) GTEST_SKIP() << "no python3-dbusmock or busctl";
    DBusMock nm("networkmanager", "org.freedesktop.NetworkManager");
    ASSERT_TRUE(nm.ok()) << nm.error();
    ASSERT_EQ(
        mockCall(nm, "AddProperty", {"ssv", nmInterface, "PrimaryConnectionType", "s", "802-3-ethernet"})
            .exitCode,
        0);
    ASSERT_EQ(mockCall(nm, "AddProperty", {"ssv", nmInterface, "Metered", "u", "4"}).exitCode, 0);

    VirtualMainQueue queue;
    std::vector<bool> notices;
    auto watcher = NetworkPathWatcher::make(queue, {nm.address()});
    watcher->setOnChange([&](bool cellular) { notices.push_back(cellular); });
    // The first report comes from the watching thread, on the main queue.
    std::size_t reports = 0;
    ASSERT_TRUE(runUntil(
        queue, [&] { return reports > 0; }, &reports));
    EXPECT_FALSE(watcher->isCellular()) << "ethernet";

    auto update = [&](std::vector<std::string> props) {
        std::vector<std::string> args{"sa{sv}", nmInterface, std::to_string(props.size() / 3)};
        args.insert(args.end(), props.begin(), props.end());
        ASSERT_EQ(mockCall(nm, "UpdateProperties", args).exitCode, 0);
    };
    update({"PrimaryConnectionType", "s", "gsm"});
    ASSERT_TRUE(runUntil(queue, [&] { return watcher->isCellular(); })) << "gsm";
    EXPECT_EQ(notices, std::vector<bool>{true});

    // A phone's hotspot over Wi-Fi: metered by guess, still cellular, so nobody hears of it.
    // The watcher reports each change it reads to the main queue: its report arriving shows the change
    // was read, and whatever it would have told has been told.
    update({"PrimaryConnectionType", "s", "802-11-wireless", "Metered", "u", "3"});
    std::size_t hotspotReports = 0;
    ASSERT_TRUE(runUntil(
        queue, [&] { return hotspotReports > 0; }, &hotspotReports));
    EXPECT_TRUE(watcher->isCellular());
    EXPECT_EQ(notices, std::vector<bool>{true}) << "one notice per change";

    update({"PrimaryConnectionType", "s", "802-3-ethernet", "Metered", "u", "4"});
    ASSERT_TRUE(runUntil(queue, [&] { return !watcher->isCellular(); }));
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));

    update({"PrimaryConnectionType", "s", "bluetooth"});
    ASSERT_TRUE(runUntil(queue, [&] { return watcher->isCellular(); }));
    // NetworkManager stops: nothing is known about the path any more.
    nm.stopDaemon();
    ASSERT_TRUE(runUntil(queue, [&] { return !watcher->isCellular(); })) << "mock gone";
    EXPECT_EQ(notices, (std::vector<bool>{true, false, true, false}));
}
