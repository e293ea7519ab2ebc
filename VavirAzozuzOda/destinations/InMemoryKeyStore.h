#pragma once
/// Stream keys held in memory only, for throw-away runs and tests; every key is gone at exit.

#include "VavirAzozuzOda/destinations/KeyStore.h"

#include <mutex>
#include <unordered_map>

namespace divezuz {

class InMemoryKeyStore final : public KeyStore {
public:
    std::optional<std::string> key(const Uuid& destination) override;
    void setKey(const std::optional<std::string>& value, const Uuid& destination) override;

private:
    std::mutex lock_;
    std::unordered_map<Uuid, std::string> keys_;
};

} // namespace divezuz
