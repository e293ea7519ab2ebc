/*
 * Turns two NetworkManager properties into one cellular flag. make() opens the bus and starts a
 * thread that reads them once, then sleeps until a bus event, the stop eventfd or a one-minute
 * limit wakes it. That thread computes each result and posts it to the main queue, where apply()
 * alone writes cellular_, so the flag needs no lock. Without a bus no thread starts and the flag
 * stays false.
 */
#include "app/system/NetworkPathWatcher.h"

#include "app/system/BusPropertyWatch.h"
#include "app/system/SystemBus.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/dispatch/ThreadPolicy.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

namespace divezuz {
namespace {

constexpr const char* nmService = "org.freedesktop.NetworkManager";
constexpr const char* nmPath = "/org/freedesktop/NetworkManager";
constexpr const char* nmInterface = "org.freedesktop.NetworkManager";

// NMMetered values.
constexpr std::uint32_t meteredYes = 1;
constexpr std::uint32_t meteredGuessYes = 3;

const VTLog& networkPathWatcherLog() {
    static const VTLog instance("network");
    return instance;
}

} // namespace

// Members are destroyed in reverse order, so the watch, made with the raw bus pointer, goes before
// the bus closes.
struct NetworkPathWatcher::Bus {
    SystemBus bus;
    std::unique_ptr<BusPropertyWatch> watch;

    // A failed call gives 0, which isCellularPath() takes for not metered.
    std::uint32_t metered() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::uint32_t value = 0;
        int r = sd_bus_get_property_trivial(bus.get(), nmService, nmPath, nmInterface, "Metered", &error, 'u',
                                            &value);
        sd_bus_error_free(&error);
        return r < 0 ? 0 : value;
    }
};

bool NetworkPathWatcher::isCellularPath(std::string_view type, std::uint32_t metered) {
    return type == "gsm" || type == "cdma" || type == "bluetooth" || metered == meteredYes ||
           metered == meteredGuessYes;
}

// The thread starts only once a shared_ptr owns the watcher, because report() needs
// weak_from_this(). It holds a raw pointer, which stays valid because the destructor joins the
// thread.
std::shared_ptr<NetworkPathWatcher> NetworkPathWatcher::make(MainQueue& main, Options options) {
    std::shared_ptr<NetworkPathWatcher> watcher(new NetworkPathWatcher(main, std::move(options)));
    if (watcher->bus_->bus.get()) watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
    return watcher;
}

NetworkPathWatcher::NetworkPathWatcher(MainQueue& main, Options options)
    : main_(main), bus_(std::make_unique<Bus>()) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bus_->bus = SystemBus::open(options.systemBusAddress);
    sd_bus* b = bus_->bus.get();
    bus_->watch = std::make_unique<BusPropertyWatch>(b, nmService, nmPath);
    if (!b) {
        networkPathWatcherLog().info("No system bus: the network path counts as not cellular");
        return;
    }
    // In microseconds: a daemon that does not answer holds the thread, and with it the
    // destructor's join, for about two seconds a call.
    sd_bus_set_method_call_timeout(b, 2'000'000);
}

NetworkPathWatcher::~NetworkPathWatcher() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
}

void NetworkPathWatcher::run() {
    setCurrentThreadName("rurezov.path");
    report();
    for (;;) {
        bus_->bus.process();
        if (bus_->watch->takeChange()) report();
        if (!bus_->bus.wait(stopFd_, std::chrono::minutes(1))) break;
    }
}

void NetworkPathWatcher::report() {
    auto type = bus_->watch->stringProperty(nmInterface, "PrimaryConnectionType");
    // Without the daemon there is nothing to say about the path.
    const bool cellular = type && isCellularPath(*type, bus_->metered());
    main_.post([weak = weak_from_this(), cellular] {
        if (auto self = weak.lock()) self->apply(cellular);
    });
}

void NetworkPathWatcher::apply(bool cellular) {
    // cellular_ starts false, so a first report of false stays silent.
    if (cellular == cellular_) return;
    cellular_ = cellular;
    networkPathWatcherLog().info(cellular ? "The network path is cellular" : "The network path is not cellular");
    if (onChange_) onChange_(cellular);
}

} // namespace divezuz
