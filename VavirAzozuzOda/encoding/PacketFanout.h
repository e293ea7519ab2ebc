#pragma once
/// Hands every published encoded packet to every registered sink, in the order they were added.

#include "VavirAzozuzOda/encoding/PacketSink.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace divezuz {

/// Any thread may call anything. The lock guards only the list, never a running sink, so a sink may
/// remove itself from inside `enqueue`.
class PacketFanout {
public:
    PacketFanout();

    /// No duplicate check: a sink added twice receives every packet twice.
    void add(std::shared_ptr<PacketSink> sink);
    /// Removes every sink with this id; the others keep their order.
    void remove(std::string_view id);
    void removeAll();
    std::size_t count() const;

    /// Delivers to a snapshot of the sinks on the calling thread. A sink added or removed meanwhile
    /// takes effect from the next publish.
    void publish(const std::shared_ptr<const EncodedPacket>& packet) const;

private:
    using List = std::vector<std::shared_ptr<PacketSink>>;

    mutable std::mutex lock_;
    /// Copy-on-write: publishing takes a reference to the current list instead of copying it.
    std::shared_ptr<const List> sinks_;
};

} // namespace divezuz
