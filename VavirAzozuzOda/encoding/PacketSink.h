#pragma once
/// Anything that receives every encoded packet published to the fan-out.

#include "VavirAzozuzOda/encoding/EncodedPacket.h"

#include <memory>
#include <string>

namespace divezuz {

class PacketSink {
public:
    virtual ~PacketSink() = default;
    /// The identity under which the sink is registered and removed.
    virtual std::string sinkID() const = 0;
    /// Called on the publishing thread, possibly on several threads at once: return quickly and do
    /// the real work on a queue of your own.
    virtual void enqueue(const std::shared_ptr<const EncodedPacket>& packet) = 0;
};

} // namespace divezuz
