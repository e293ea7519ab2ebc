#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"

#include "VavirAzozuzOda/log/Redaction.h"

#include <fmt/format.h>

namespace divezuz {

KeychainKeyStore::KeychainKeyStore(std::string service, std::string label)
    : keyring_(std::move(service)), label_(std::move(label)) {}

std::optional<std::string> KeychainKeyStore::key(const Uuid& destination) {
    {
        std::lock_guard guard(lock_);
        if (const auto it = cache_.find(destination); it != cache_.end()) return it->second;
    }
    const auto found = keyring_.find(destination.uuidString());
    if (!found || !*found) return std::nullopt; // a miss is not cached: the next call asks again
    Redaction::registerSecret(**found);
    std::lock_guard guard(lock_);
    cache_.insert_or_assign(destination, **found);
    return **found;
}

void KeychainKeyStore::setKey(const std::optional<std::string>& value, const Uuid& destination) {
    const auto account = destination.uuidString();
    const bool storesKey = value && !value->empty();
    if (storesKey) Redaction::registerSecret(*value);
    {
        std::lock_guard guard(lock_);
        if (value)
            cache_.insert_or_assign(destination, *value);
        else
            cache_.erase(destination);
        unsaved_.erase(destination);
    }

    if (!storesKey) {
        if (const auto removed = keyring_.remove(account); !removed)
            log_.error(fmt::format("Could not remove the stream key of destination {} from the keyring: {}",
                                   account, removed.error().message()));
        return;
    }
    // Stored in one step: the keyring replaces an existing item, so a failure leaves the previous key.
    if (const auto stored = keyring_.store(account, label_, *value); !stored) {
        {
            std::lock_guard guard(lock_);
            unsaved_.insert(destination);
        }
        log_.error(
            fmt::format("Could not save the stream key of destination {} in the keyring; it is kept for "
                        "this session only: {}",
                        account, stored.error().message()));
    }
}

bool KeychainKeyStore::isPersisted(const Uuid& destination) {
    {
        std::lock_guard guard(lock_);
        if (unsaved_.contains(destination)) return false;
    }
    const auto held = keyring_.contains(destination.uuidString());
    return held && *held;
}

bool KeychainKeyStore::storeFailed(const Uuid& destination) {
    std::lock_guard guard(lock_);
    return unsaved_.contains(destination);
}

bool KeychainKeyStore::retryFailedStores() {
    std::vector<std::pair<Uuid, std::string>> pending;
    {
        std::lock_guard guard(lock_);
        for (const auto& destination : unsaved_)
            if (const auto it = cache_.find(destination); it != cache_.end())
                pending.emplace_back(destination, it->second);
    }
    bool saved = false;
    for (const auto& [destination, value] : pending) {
        if (!keyring_.store(destination.uuidString(), label_, value)) continue;
        std::lock_guard guard(lock_);
        // A key set meanwhile was stored (or refused) by its own call.
        if (const auto it = cache_.find(destination); it != cache_.end() && it->second == value) {
            unsaved_.erase(destination);
            saved = true;
        }
    }
    if (saved) log_.info("Stream keys that the keyring refused before are saved in it now");
    return saved;
}

void KeychainKeyStore::deleteAll(const std::vector<Uuid>& destinations) {
    for (const auto& destination : destinations)
        setKey(std::nullopt, destination);
}

} // namespace divezuz
