#pragma once
/// Where the stream key of each destination lives: looked up, set or removed, and asked if it is durable.

#include "platform/foundation/Uuid.h"

#include <functional>
#include <optional>
#include <string>

namespace divezuz {

/// `key`, `setKey` and the questions about refused or pending stores never wait, so the window may ask
/// them. A store backed by something slower (the keyring) answers from what it knows and finishes the
/// work in the background; what comes back later reaches the listener.
class KeyStore {
public:
    virtual ~KeyStore() = default;

    /// The key as far as the store knows it now. Where the store has not read it yet, it starts reading,
    /// returns no value, and tells the listener once a key has arrived.
    virtual std::optional<std::string> key(const Uuid& destination) = 0;
    /// The key, waiting for the read where the store has to make one: for threads that may wait.
    virtual std::optional<std::string> readKey(const Uuid& destination) { return key(destination); }
    /// A value stores it, no value removes the key. `key` returns the new value at once.
    virtual void setKey(const std::optional<std::string>& value, const Uuid& destination) = 0;
    /// Whether the key will still be there after a restart; may wait for the keyring.
    virtual bool isPersisted(const Uuid& destination) { return readKey(destination).has_value(); }
    /// Whether the last store of this destination's key was refused, so that it lasts for this run only.
    /// A store that never meant to keep keys (a throw-away run's) refuses nothing.
    virtual bool storeFailed(const Uuid&) { return false; }
    /// Whether a store or removal of this destination's key still waits for its answer.
    virtual bool storePending(const Uuid&) { return false; }
    /// Offers each refused key again, in the background; the listener hears when any is kept.
    virtual void retryFailedStores() {}
    /// Whether the keys are kept behind a lock the user did not open when asked (a locked keyring): a
    /// key that `key` does not have may be there all the same.
    virtual bool keysLocked() { return false; }
    /// Has the next read ask the user to unlock again; the listener hears when that read is done.
    virtual void askToUnlock() {}
    /// Whether a read waits for the user to answer the keyring's unlock prompt: the keys it has not handed
    /// over yet are neither missing nor known to be locked away. The listener hears when this changes.
    virtual bool waitingForUnlock() { return false; }
    /// `listener` is called, on the store's own thread, when an answer that came later changed what the
    /// store says: a key read, a store kept or refused. It must not call back into the store. An empty
    /// listener ends the calls; none is running once this returns.
    virtual void setOnChange(std::function<void()> listener) { (void)listener; }
    /// For the quit: finishes the writes asked for so far, or says in the log which could not be, and
    /// stops. Keys set later last for this run only.
    virtual void shutdown() {}
};

} // namespace divezuz
