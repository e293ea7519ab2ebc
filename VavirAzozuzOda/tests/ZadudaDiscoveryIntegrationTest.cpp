// Real discovery: an Avahi daemon on its own D-Bus system bus in a private network namespace (only the
// loopback interface), phones published with avahi-publish, and a camera source that finds the test
// peer by its advertised name. Needs root for the namespace; skipped otherwise.
#include "VavirAzozuzOda/companion/ZadudaBrowser.h"
#include "VavirAzozuzOda/companion/ZadudaSource.h"
#include "platform/discovery/AttachedNetworks.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace divezuz;
using namespace std::chrono_literals;
namespace t = divezuz::testing;

namespace {

constexpr const char* insideFlag = "DIVEZUZ_PRIVATE_NETWORK";

template <typename F> bool pump(VirtualMainQueue& queue, F done, std::chrono::milliseconds limit = 15s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        queue.runUntilIdle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
}

void sh(const std::vector<std::string>& argv) {
    auto r = t::run(argv, 20s);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output;
}

using Names = std::vector<std::string>;

} // namespace

TEST(ZadudaDiscoveryIntegration, AvahiInAPrivateNetwork) {
    if (!std::getenv(insideFlag)) {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
        for (auto tool : {"unshare", "ip", "avahi-daemon", "avahi-publish", "dbus-daemon", "dbus-send"})
            if (!t::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        // A container may forbid new namespaces even to root: that is the machine, not the browser.
        if (t::run({"unshare", "-n", "-m", "true"}, 30s).exitCode != 0)
            GTEST_SKIP() << "this machine does not allow a private network namespace";
        // Run this very test again inside fresh network and mount namespaces.
        const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        auto r = t::run({"unshare", "-n", "-m", "--propagation", "private", self,
                         "--gtest_filter=ZadudaDiscoveryIntegration.AvahiInAPrivateNetwork"},
                        180s, {{insideFlag, "1"}});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return;
    }

    t::TempDir dir("zaduda-avahi");
    sh({"ip", "link", "set", "lo", "up"});
    sh({"ip", "link", "set", "lo", "multicast", "on"});
    std::filesystem::create_directories("/run/avahi-daemon");
    sh({"mount", "-t", "tmpfs", "tmpfs", "/run/avahi-daemon"}); // our own pid file, in our mount namespace
    t::writeFile(
        dir / "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>system</type>"
        "<listen>unix:path=" +
            (dir / "bus").string() +
            "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/></policy></busconfig>");
    t::Process bus({"dbus-daemon", "--nofork", "--config-file=" + (dir / "bus.conf").string()});
    for (int i = 0; i < 200 && !std::filesystem::exists(dir / "bus"); ++i)
        std::this_thread::sleep_for(10ms);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
    t::writeFile(dir / "avahi.conf", "[server]\nallow-interfaces=lo\nuse-ipv4=yes\nuse-ipv6=yes\n"
                                     "[publish]\npublish-workstation=no\n");
    auto daemon =
        std::make_unique<t::Process>(std::vector<std::string>{"avahi-daemon", "--no-drop-root", "--no-chroot",
                                                              "-f", (dir / "avahi.conf").string()},
                                     std::map<std::string, std::string>{}, dir / "avahi.log");
    // Ready once the daemon's server runs: on the bus, its host name established on the loopback link.
    const auto avahiRunning = [] {
        auto r = t::run({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                         "org.freedesktop.Avahi.Server.GetState"},
                        20s);
        return r.exitCode == 0 && r.output.find("int32 2") != std::string::npos;
    };
    const auto started = std::chrono::steady_clock::now();
    while (!avahiRunning() && std::chrono::steady_clock::now() - started < 60s)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(avahiRunning()) << t::readFile(dir / "avahi.log");

    auto queue = std::make_shared<VirtualMainQueue>();
    auto browser = std::make_shared<ZadudaBrowser>(nullptr, queue);
    std::vector<Names> lists;
    std::vector<std::string> errors;
    browser->setOnChange([&](std::vector<ZadudaBrowser::Device> devices) {
        Names names;
        for (auto& d : devices)
            names.push_back(d.name);
        lists.push_back(names);
    });
    browser->setOnError([&](std::string why) { errors.push_back(why); });
    browser->start();
    auto listIs = [&](const Names& expected) {
        return pump(*queue, [&] { return !lists.empty() && lists.back() == expected; });
    };

    {
        std::vector<std::unique_ptr<t::Process>> phones;
        // Instance names are case-insensitive on the wire, so "A" and "a" cannot both be published from
        // one host; "Z" before "b" shows the code-point order all the same.
        for (auto name : {"b", "A", "Z"})
            phones.push_back(std::make_unique<t::Process>(
                std::vector<std::string>{"avahi-publish", "-s", name, "_reverado._tcp", "5555"}));
        EXPECT_TRUE(listIs({"A", "Z", "b"}))
            << ::testing::PrintToString(lists) << ::testing::PrintToString(errors);
        phones.clear();
        EXPECT_TRUE(listIs({})) << "the last phone gone leaves an empty list";
    }

    // A source finds the test peer by its advertised name, looked up through the daemon.
    t::writeFile(dir / "script", "hello info:wifi\n");
    t::Process peer({DIVEZUZ_ZADUDA_PEER, "--port-file", (dir / "port").string(), "--log",
                     (dir / "peer.log").string(), "--script", (dir / "script").string()});
    std::uint16_t port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        std::ifstream(dir / "port") >> port;
    }
    ASSERT_NE(port, 0);
    t::Process published({"avahi-publish", "-s", "Test Phone", "_reverado._tcp", std::to_string(port)});
    ASSERT_TRUE(listIs({"Test Phone"}));
    auto source = std::make_shared<ZadudaSource>(Uuid::random(), ZadudaSource::Target::service("Test Phone"),
                                                 "rurezov-macos", "1.0",
                                                 ZadudaSource::Environment{queue, nullptr, "Linux 6.1"});
    source->start();
    EXPECT_TRUE(pump(*queue, [&] { return source->stats().connection == "wifi"; }));
    EXPECT_EQ(source->stats().senderApp, "Zaduda");

    // An address off every attached network is never dialled, even with a route to it.
    EXPECT_TRUE(AttachedNetworks::contains("127.0.0.1"));
    EXPECT_TRUE(AttachedNetworks::contains("fe80::1%1"));
    EXPECT_FALSE(AttachedNetworks::contains("192.0.2.1"));
    sh({"ip", "route", "add", "192.0.2.0/24", "dev", "lo"});
    auto offLink = std::make_shared<ZadudaSource>(
        Uuid::random(), ZadudaSource::Target::hostPort("192.0.2.1", port), "rurezov-macos", "1.0",
        ZadudaSource::Environment{queue, nullptr, "Linux 6.1"});
    const auto dialled = std::chrono::steady_clock::now();
    offLink->start();
    EXPECT_TRUE(pump(*queue, [&] {
        return offLink->stats().state.kind == ZadudaSource::State::Kind::waitingToReconnect;
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - dialled, 2s); // refused here, not left to time out
    offLink->stop();

    // The daemon going away is reported.
    daemon.reset();
    EXPECT_TRUE(pump(*queue, [&] { return !errors.empty(); }));
    browser->stop();

    // A phone that vanishes without closing: the keep-alive ends the connection within seconds.
    const auto vanished = std::chrono::steady_clock::now();
    sh({"ip", "link", "set", "lo", "down"});
    EXPECT_TRUE(pump(
        *queue, [&] { return source->stats().state.kind == ZadudaSource::State::Kind::waitingToReconnect; },
        30s));
    const auto took = std::chrono::steady_clock::now() - vanished;
    EXPECT_LT(took, 15s);
    source->stop();
    queue->runUntilIdle();
}
