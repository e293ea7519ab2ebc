#include "app/system/SystemBus.h"

#include <systemd/sd-bus.h>

#include <utility>

namespace divezuz {

SystemBus SystemBus::open(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) {
        if (sd_bus_open_system(&bus) < 0) return SystemBus();
        return SystemBus(bus);
    }
    if (sd_bus_new(&bus) < 0) return SystemBus();
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return SystemBus();
    }
    return SystemBus(bus);
}

SystemBus::~SystemBus() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

SystemBus::SystemBus(SystemBus&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)) {}

SystemBus& SystemBus::operator=(SystemBus&& other) noexcept {
    if (this != &other) {
        if (bus_) sd_bus_flush_close_unref(bus_);
        bus_ = std::exchange(other.bus_, nullptr);
    }
    return *this;
}

} // namespace divezuz
