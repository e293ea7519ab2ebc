#pragma once
/// Stream keys kept in the desktop keyring, one item per destination, with an in-memory cache for the run.

#include "VavirAzozuzOda/destinations/KeyStore.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/keychain/SecretService.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace divezuz {

/// Without a reachable keyring the keys live in the cache for the run and report that they are not
/// persisted; they are never written anywhere else.
class KeychainKeyStore final : public KeyStore {
public:
    KeychainKeyStore(std::string service, std::string label);

    std::optional<std::string> key(const Uuid& destination) override;
    void setKey(const std::optional<std::string>& value, const Uuid& destination) override;
    bool isPersisted(const Uuid& destination) override;
    bool storeFailed(const Uuid& destination) override;
    bool retryFailedStores() override;

    /// Removes the key of each destination, in order.
    void deleteAll(const std::vector<Uuid>& destinations);

    const std::string& service() const { return keyring_.service(); }
    const std::string& label() const { return label_; }

private:
    SecretService keyring_;
    std::string label_;
    VTLog log_{"keys"};

    std::mutex lock_;
    std::unordered_map<Uuid, std::string> cache_;
    /// Destinations whose cached key the keyring does not hold (its last store failed).
    std::unordered_set<Uuid> unsaved_;
};

} // namespace divezuz
