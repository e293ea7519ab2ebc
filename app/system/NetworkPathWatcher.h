#pragma once
/// Whether the network path goes through a mobile connection: NetworkManager's primary connection
/// type and metered state, read on the system bus by the thread "rurezov.path" at start and whenever
/// they or the daemon change, and applied on the main queue. Without NetworkManager the path is not
/// cellular.

#include "app/model/ModelServices.h"

#include "platform/dispatch/MainQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace divezuz {

class NetworkPathWatcher final : public NetworkPath, public std::enable_shared_from_this<NetworkPathWatcher> {
public:
    struct Options {
        /// The system bus; the one `sd_bus_open_system` finds when none.
        std::optional<std::string> systemBusAddress;
    };

    /// Starts watching; `main` must outlive the watcher.
    static std::shared_ptr<NetworkPathWatcher> make(MainQueue& main, Options options);
    static std::shared_ptr<NetworkPathWatcher> make(MainQueue& main) { return make(main, Options{}); }
    /// Stops and joins the watching thread; reports still on their way to the main queue are dropped.
    ~NetworkPathWatcher() override;
    NetworkPathWatcher(const NetworkPathWatcher&) = delete;
    NetworkPathWatcher& operator=(const NetworkPathWatcher&) = delete;

    /// Main queue only. False until the first report.
    bool isCellular() const override { return cellular_; }
    /// Called on the main queue after `isCellular` really changed.
    void setOnChange(std::function<void(bool cellular)> onChange) { onChange_ = std::move(onChange); }

    /// A mobile uplink: a modem (gsm, cdma), a phone over Bluetooth, or a connection NetworkManager
    /// takes for metered (yes or guess-yes: a phone's hotspot).
    static bool isCellularPath(std::string_view primaryConnectionType, std::uint32_t metered);

private:
    struct Bus;
    NetworkPathWatcher(MainQueue& main, Options options);
    void run();
    /// Reads both properties and posts the result; on "rurezov.path".
    void report();
    void apply(bool cellular);

    MainQueue& main_;
    std::unique_ptr<Bus> bus_;
    int stopFd_ = -1;
    bool cellular_ = false;
    std::function<void(bool)> onChange_;
    std::thread thread_;
};

} // namespace divezuz
