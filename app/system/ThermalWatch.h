#pragma once
/// The machine's thermal state and power-saver mode: the kernel's thermal zones against their trip
/// points, and power-profiles-daemon's profile and degradation on the system bus, watched by the thread
/// "power.monitor".

#include "app/model/ModelServices.h"

#include "platform/dispatch/ThreadAnnotations.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace divezuz {

class ThermalWatch final : public ThermalGovernor {
public:
    struct Options {
        std::filesystem::path thermalRoot = "/sys/class/thermal";
        /// The system bus; the one `sd_bus_open_system` finds when none.
        std::optional<std::string> systemBusAddress;
        std::chrono::milliseconds pollInterval{5000};
    };

    /// Reads the state once, then starts watching.
    static std::shared_ptr<ThermalWatch> make(Options options);
    static std::shared_ptr<ThermalWatch> make() { return make(Options{}); }
    /// Stops and joins the watching thread; no `onChange` runs after it returns.
    ~ThermalWatch() override;
    ThermalWatch(const ThermalWatch&) = delete;
    ThermalWatch& operator=(const ThermalWatch&) = delete;

    /// The newest state the watch has seen.
    ThermalLevel level() const override;
    bool lowPower() const override;
    /// Called on "power.monitor" whenever the level or the power-saver mode changes.
    void setOnChange(OnChange onChange) override;

    /// 0 below every passive trip, 1 at or above a passive one, 2 at a hot one, 3 at a critical one:
    /// the hottest zone under `root` counts. 0 without zones.
    static int thermalZoneState(const std::filesystem::path& root);
    /// The level of a raw thermal state: 0…3 in order, anything else fair.
    static ThermalLevel levelFromRaw(int raw);
    /// The preview rate of a raw state: 15 when serious or critical, 30 when otherwise warm or saving
    /// power, else 60.
    static int previewFPSFromRaw(int raw, bool lowPower);

private:
    explicit ThermalWatch(Options options);
    struct Bus;
    void run();
    /// Reads both sources and reports a change; on "power.monitor" (or before it starts).
    void refresh(bool report);

    const Options options_;
    std::unique_ptr<Bus> bus_;
    int stopFd_ = -1;
    std::atomic<int> raw_{0};
    std::atomic<bool> lowPower_{false};
    mutable Mutex lock_;
    OnChange onChange_ GUARDED_BY(lock_);
    std::thread thread_;
};

} // namespace divezuz
