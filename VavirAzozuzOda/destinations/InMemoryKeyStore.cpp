#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"

#include "VavirAzozuzOda/log/Redaction.h"

namespace divezuz {

std::optional<std::string> InMemoryKeyStore::key(const Uuid& destination) {
    std::lock_guard guard(lock_);
    const auto it = keys_.find(destination);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

void InMemoryKeyStore::setKey(const std::optional<std::string>& value, const Uuid& destination) {
    if (value) Redaction::registerSecret(*value);
    std::lock_guard guard(lock_);
    if (value)
        keys_.insert_or_assign(destination, *value);
    else
        keys_.erase(destination);
}

} // namespace divezuz
