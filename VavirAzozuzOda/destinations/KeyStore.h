#pragma once
/// Where the stream key of each destination lives: looked up, set or removed, and asked if it is durable.

#include "platform/foundation/Uuid.h"

#include <optional>
#include <string>

namespace divezuz {

class KeyStore {
public:
    virtual ~KeyStore() = default;

    virtual std::optional<std::string> key(const Uuid& destination) = 0;
    /// A value stores it, no value removes the key.
    virtual void setKey(const std::optional<std::string>& value, const Uuid& destination) = 0;
    /// Whether the key will still be there after a restart.
    virtual bool isPersisted(const Uuid& destination) { return key(destination).has_value(); }
    /// Whether the last store of this destination's key was refused, so that it lasts for this run only.
    /// A store that never meant to keep keys (a throw-away run's) refuses nothing.
    virtual bool storeFailed(const Uuid&) { return false; }
    /// Stores each refused key again; true when any of them is kept now.
    virtual bool retryFailedStores() { return false; }
};

} // namespace divezuz
