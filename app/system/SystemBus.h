#pragma once
/// One connection to the D-Bus system bus (or to the bus at a given address, for tests), closed when the
/// object goes. Used from one thread at a time.

#include <chrono>
#include <optional>
#include <string>

struct sd_bus;

namespace divezuz {

class SystemBus {
public:
    SystemBus() = default;
    /// Nothing (a null bus) when no bus answers.
    static SystemBus open(const std::optional<std::string>& address);
    ~SystemBus();
    SystemBus(SystemBus&& other) noexcept;
    SystemBus& operator=(SystemBus&& other) noexcept;
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    sd_bus* get() const { return bus_; }

    /// Handles every message that has arrived, running the callbacks they match.
    void process();
    /// Waits until a message or a bus timeout is due, `stopFd` becomes readable or `limit` has passed
    /// (a null bus waits for the other two only); false once `stopFd` is readable or polling fails.
    bool wait(int stopFd, std::chrono::milliseconds limit);

private:
    explicit SystemBus(sd_bus* bus) : bus_(bus) {}
    sd_bus* bus_ = nullptr;
};

} // namespace divezuz
