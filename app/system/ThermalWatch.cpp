/*
 * Combines two sources into a raw thermal state from 0 to 3 and a power-saver flag. One thread
 * polls the thermal zones at a fixed interval and reads both sources again early when the power
 * daemon's properties change. refresh() stores the results in atomics, which level() and
 * lowPower() read from other threads, and calls the listener only when one of them differs.
 * Without a system bus the zones are still polled.
 */
#include "app/system/ThermalWatch.h"

#include "app/system/BusPropertyWatch.h"
#include "app/system/SystemBus.h"

#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/dispatch/ThreadPolicy.h"

#include <fmt/format.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sys/eventfd.h>
#include <unistd.h>

namespace divezuz {
namespace {

constexpr const char* ppdService = "net.hadess.PowerProfiles";
constexpr const char* ppdPath = "/net/hadess/PowerProfiles";
constexpr const char* ppdInterface = "net.hadess.PowerProfiles";

const VTLog& thermalWatchLog() {
    static const VTLog instance("thermal");
    return instance;
}

// Nothing when the file is missing, unreadable or does not start with a number.
std::optional<long long> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::string readWord(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// Ranks trips by severity so that std::max can pick the worst; other types, such as "active",
// count as 0.
int tripState(std::string_view type) {
    if (type == "passive") return 1;
    if (type == "hot") return 2;
    if (type == "critical") return 3;
    return 0;
}

// The worst trip reached in one zone. With temp 85000, a passive trip at 80000 and a critical one
// at 100000, only the passive one is reached and the result is 1. A zone whose temperature cannot
// be read gives 0.
int zoneState(const std::filesystem::path& zone) {
    auto temp = readNumber(zone / "temp");
    if (!temp) return 0;
    int state = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(zone, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        if (!name.starts_with("trip_point_") || !name.ends_with("_type")) continue;
        // The type and temperature files share a stem: "trip_point_0_type" gives "trip_point_0",
        // and so "trip_point_0_temp".
        auto stem = name.substr(0, name.size() - std::string_view("_type").size());
        auto tripTemp = readNumber(zone / (stem + "_temp"));
        // Drivers report a disabled trip as zero or below.
        if (!tripTemp || *tripTemp <= 0 || *temp < *tripTemp) continue;
        state = std::max(state, tripState(readWord(it->path())));
    }
    return state;
}

} // namespace

struct ThermalWatch::Bus {
    SystemBus bus;
    std::unique_ptr<BusPropertyWatch> watch;
    bool reportedMissing = false;

    std::optional<std::string> property(const char* name) {
        return watch->stringProperty(ppdInterface, name);
    }
};

std::shared_ptr<ThermalWatch> ThermalWatch::make(Options options) {
    std::shared_ptr<ThermalWatch> watch(new ThermalWatch(std::move(options)));
    // Fills the state before anyone can ask for it. This also uses the bus on the calling thread,
    // so it has to finish before the watching thread starts.
    watch->refresh(false);
    watch->thread_ = std::thread([raw = watch.get()] { raw->run(); });
    return watch;
}

ThermalWatch::ThermalWatch(Options options) : options_(std::move(options)), bus_(std::make_unique<Bus>()) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bus_->bus = SystemBus::open(options_.systemBusAddress);
    bus_->watch = std::make_unique<BusPropertyWatch>(bus_->bus.get(), ppdService, ppdPath);
    if (auto* b = bus_->bus.get()) {
        sd_bus_set_method_call_timeout(b, 2'000'000);
    } else {
        thermalWatchLog().info("No system bus: power-saver mode and thermal degradation are not watched");
    }
}

// The join waits for a running refresh, callback included, so the last reference must not be
// dropped on "power.monitor" itself.
ThermalWatch::~ThermalWatch() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
}

ThermalLevel ThermalWatch::level() const {
    return levelFromRaw(raw_.load());
}

bool ThermalWatch::lowPower() const {
    return lowPower_.load();
}

void ThermalWatch::setOnChange(OnChange onChange) {
    LockGuard guard(lock_);
    onChange_ = std::move(onChange);
}

int ThermalWatch::thermalZoneState(const std::filesystem::path& root) {
    int state = 0;
    std::error_code ec;
    // The error_code overloads do not throw: a missing root gives 0, and an error midway ends the
    // scan with the worst state found so far.
    for (auto it = std::filesystem::directory_iterator(root, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().filename().string().starts_with("thermal_zone"))
            state = std::max(state, zoneState(it->path()));
    return state;
}

ThermalLevel ThermalWatch::levelFromRaw(int raw) {
    switch (raw) {
    case 0:
        return ThermalLevel::nominal;
    case 1:
        return ThermalLevel::fair;
    case 2:
        return ThermalLevel::serious;
    case 3:
        return ThermalLevel::critical;
    default:
        return ThermalLevel::fair;
    }
}

// Heat outranks power saving: raw 2 gives 15 even with lowPower set, while raw 0 gives 30 with it
// and 60 without.
int ThermalWatch::previewFPSFromRaw(int raw, bool lowPower) {
    if (raw == 2 || raw == 3) return 15;
    if (raw != 0 || lowPower) return 30;
    return 60;
}

void ThermalWatch::refresh(bool report) {
    int raw = thermalZoneState(options_.thermalRoot);
    bool saving = false;
    if (bus_->bus.get()) {
        auto profile = bus_->property("ActiveProfile");
        // Logged once per absence: the flag is cleared when the daemon answers again.
        if (!profile && !bus_->reportedMissing) {
            bus_->reportedMissing = true;
            thermalWatchLog().info("power-profiles-daemon is not running: power-saver mode is not watched");
        }
        if (profile) bus_->reportedMissing = false;
        // A missing profile compares unequal, so it counts as not saving.
        saving = profile == "power-saver";
        // The daemon lowers performance itself when the machine runs hot.
        if (bus_->property("PerformanceDegraded") == "high-operating-temperature") raw = std::max(raw, 2);
    }
    // Stored before the callback runs, so a listener that asks level() or lowPower() gets the new
    // values.
    const int oldRaw = raw_.exchange(raw);
    const bool oldSaving = lowPower_.exchange(saving);
    if (!report || (levelFromRaw(oldRaw) == levelFromRaw(raw) && oldSaving == saving)) return;
    // Held during the call: setOnChange() waits for a running callback, and the old one no longer
    // runs once it returns.
    LockGuard guard(lock_);
    if (onChange_) onChange_(levelFromRaw(raw), saving);
}

void ThermalWatch::run() {
    setCurrentThreadName("power.monitor");
    using Clock = std::chrono::steady_clock;
    auto nextPoll = Clock::now() + options_.pollInterval;
    for (;;) {
        bus_->bus.process();
        if (bus_->watch->takeChange() || Clock::now() >= nextPoll) {
            refresh(true);
            // Only a due poll moves the deadline. With a 5000 ms interval, a bus change at 2000 ms
            // refreshes at once and the next poll stays at 5000 ms. Counting from now keeps a long
            // delay from causing a burst of polls.
            if (Clock::now() >= nextPoll) nextPoll = Clock::now() + options_.pollInterval;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - Clock::now());
        if (!bus_->bus.wait(stopFd_, wait)) break;
    }
}

} // namespace divezuz
