#pragma once
/// Stream keys kept in the desktop keyring, one item per destination, with an in-memory cache for the run.

#include "VavirAzozuzOda/destinations/KeyStore.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/keychain/SecretService.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace divezuz {

/// The keyring is asked only on a thread of the store's own, one call at a time in the order they were
/// made, so a keyring that is slow, stopped or waiting on a prompt never holds up the caller; the cache
/// answers at once. Without a reachable keyring the keys live in the cache for the run and report that
/// they are not persisted; they are never written anywhere else.
class KeychainKeyStore final : public KeyStore {
public:
    /// How long a quit waits for the keyring before it stops asking.
    static constexpr std::chrono::seconds quitWait{5};

    KeychainKeyStore(std::string service, std::string label);
    ~KeychainKeyStore() override;
    KeychainKeyStore(const KeychainKeyStore&) = delete;
    KeychainKeyStore& operator=(const KeychainKeyStore&) = delete;

    std::optional<std::string> key(const Uuid& destination) override;
    std::optional<std::string> readKey(const Uuid& destination) override;
    void setKey(const std::optional<std::string>& value, const Uuid& destination) override;
    /// Asks the keyring itself, after the writes asked for before: waits.
    bool isPersisted(const Uuid& destination) override;
    bool storeFailed(const Uuid& destination) override;
    bool storePending(const Uuid& destination) override;
    void retryFailedStores() override;
    bool keysLocked() override;
    void askToUnlock() override;
    bool waitingForUnlock() override;
    void setOnChange(std::function<void()> listener) override;
    void shutdown() override { shutdown(quitWait); }

    /// Finishes the writes asked for so far, waiting up to `wait` for the keyring; past that the calls
    /// still waiting fail at once. Each key not saved is logged, then how many are lost with the run.
    /// The keyring thread has ended when this returns.
    void shutdown(std::chrono::milliseconds wait);
    /// Waits until the keyring has answered every call asked of the store before.
    void flush();

    /// Removes the key of each destination, in order.
    void deleteAll(const std::vector<Uuid>& destinations);

    const std::string& service() const { return keyring_.service(); }
    const std::string& label() const { return label_; }

private:
    /// The writes of one destination's key: the number of the latest asked for, and how many still wait.
    struct Writes {
        std::uint64_t latest = 0;
        int waiting = 0;
    };

    void write(const Uuid& destination, const std::optional<std::string>& value, std::uint64_t number)
        REQUIRES(onQueue_);
    /// Reads the item and caches it unless the key was written since write number `since`.
    std::optional<std::string> fetch(const Uuid& destination, std::uint64_t since) REQUIRES(onQueue_);
    void retry() REQUIRES(onQueue_);
    void changed() EXCLUDES(lock_);
    std::uint64_t latestWrite(const Uuid& destination) const REQUIRES(lock_);

    SecretService keyring_;
    std::string label_;
    VTLog log_{"keys"};
    QueueConfined onQueue_;

    mutable Mutex lock_;
    std::unordered_map<Uuid, std::string> cache_ GUARDED_BY(lock_);
    /// Destinations whose cached key the keyring does not hold (its last store failed).
    std::unordered_set<Uuid> unsaved_ GUARDED_BY(lock_);
    std::unordered_map<Uuid, Writes> writes_ GUARDED_BY(lock_);
    std::uint64_t writeCount_ GUARDED_BY(lock_) = 0;
    /// The keyring stayed locked when a read asked it to unlock: reads stop asking (and prompting) until
    /// the user asks again or a write gets through.
    bool locked_ GUARDED_BY(lock_) = false;
    /// A read waits on the keyring's unlock prompt.
    bool prompting_ GUARDED_BY(lock_) = false;
    /// Destinations whose item a background read is asking for.
    std::unordered_set<Uuid> reading_ GUARDED_BY(lock_);
    bool retryQueued_ GUARDED_BY(lock_) = false;
    /// Set by `shutdown`: nothing more is asked of the keyring.
    bool closed_ GUARDED_BY(lock_) = false;

    Mutex listenerLock_;
    std::function<void()> listener_ GUARDED_BY(listenerLock_);

    /// Last, so that it is gone (its thread joined) before anything its tasks use.
    SerialQueue queue_{"keys.keyring"};
};

} // namespace divezuz
