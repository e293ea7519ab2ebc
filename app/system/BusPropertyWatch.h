#pragma once
/// Notes on a system bus connection when a service announces new property values at an object, or
/// when the service starts, stops or restarts; the watching thread asks whether anything happened and
/// reads the properties again.

#include <optional>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace divezuz {

class BusPropertyWatch {
public:
    /// Nothing is watched on a null bus. The callbacks run inside the bus's processing, on the thread
    /// that processes it.
    BusPropertyWatch(sd_bus* bus, const char* service, const char* path);
    ~BusPropertyWatch();
    BusPropertyWatch(const BusPropertyWatch&) = delete;
    BusPropertyWatch& operator=(const BusPropertyWatch&) = delete;

    /// Whether anything changed since the last call.
    bool takeChange();

    /// A string property of the service's object; none when the bus, the service or the property is
    /// missing.
    std::optional<std::string> stringProperty(const char* interface, const char* name) const;

private:
    sd_bus* bus_;
    std::string service_;
    std::string path_;
    sd_bus_slot* changed_ = nullptr;
    sd_bus_slot* owner_ = nullptr;
    /// Set by the signal callbacks, read by `takeChange` on the same thread.
    bool dirty_ = false;
};

} // namespace divezuz
