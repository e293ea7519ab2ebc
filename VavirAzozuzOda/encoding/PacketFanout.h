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
    struct Core;

public:
    /// What an encoder publishes through. It shares the list with the fan-out rather than pointing at
    /// it, so an encode that outlives the fan-out (one still flushing while the engine goes away)
    /// publishes into an empty list instead of freed memory.
    class Publisher {
    public:
        void publish(const std::shared_ptr<const EncodedPacket>& packet) const;

    private:
        friend class PacketFanout;
        explicit Publisher(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        std::shared_ptr<Core> core_;
    };

    PacketFanout();
    /// Lets go of every sink; publishers that outlive the fan-out deliver to nobody.
    ~PacketFanout();
    PacketFanout(const PacketFanout&) = delete;
    PacketFanout& operator=(const PacketFanout&) = delete;

    /// No duplicate check: a sink added twice receives every packet twice.
    void add(std::shared_ptr<PacketSink> sink);
    /// Removes every sink with this id; the others keep their order.
    void remove(std::string_view id);
    void removeAll();
    std::size_t count() const;

    /// Delivers to a snapshot of the sinks on the calling thread. A sink added or removed meanwhile
    /// takes effect from the next publish.
    void publish(const std::shared_ptr<const EncodedPacket>& packet) const;
    Publisher publisher() const { return Publisher(core_); }

private:
    using List = std::vector<std::shared_ptr<PacketSink>>;
    struct Core {
        std::mutex lock;
        /// Copy-on-write: publishing takes a reference to the current list instead of copying it.
        std::shared_ptr<const List> sinks;
        std::shared_ptr<const List> snapshot();
    };

    const std::shared_ptr<Core> core_;
};

} // namespace divezuz
