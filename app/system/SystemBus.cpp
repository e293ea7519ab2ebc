/*
 * Owns one sd-bus connection and supplies the two halves of an event loop: process() drains what
 * is due, then wait() sleeps in poll. A failed open() yields a null bus, with which process() does
 * nothing and wait() still serves the stop descriptor and the limit.
 */
#include "app/system/SystemBus.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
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

// Without the self check, a self-assignment would close the connection and keep its dangling
// pointer.
SystemBus& SystemBus::operator=(SystemBus&& other) noexcept {
    if (this != &other) {
        if (bus_) sd_bus_flush_close_unref(bus_);
        bus_ = std::exchange(other.bus_, nullptr);
    }
    return *this;
}

void SystemBus::process() {
    if (!bus_) return;
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
}

bool SystemBus::wait(int stopFd, std::chrono::milliseconds limit) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {-1, 0, 0}};
    if (bus_) {
        fds[1].fd = sd_bus_get_fd(bus_);
        fds[1].events = static_cast<short>(sd_bus_get_events(bus_));
        std::uint64_t until = 0;
        if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            auto nowUsec = std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
            // The bus gives an absolute monotonic time in microseconds. Rounding up avoids waking
            // too early: 1500 µs left become 2 ms, and a time already past becomes 0.
            auto busWait = std::chrono::milliseconds(until > nowUsec ? (until - nowUsec + 999) / 1000 : 0);
            limit = std::min(limit, busWait);
        }
    }
    int r = ::poll(fds, bus_ ? 2 : 1, static_cast<int>(std::max<std::int64_t>(0, limit.count())));
    // An interrupted poll leaves revents at 0, so it counts as an ordinary wake-up and the caller
    // loops again.
    if (r < 0 && errno != EINTR) return false;
    return !(fds[0].revents & POLLIN);
}

} // namespace divezuz
