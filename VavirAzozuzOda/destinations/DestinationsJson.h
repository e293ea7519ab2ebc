#pragma once
/// The stored form of a streaming destination. Never a stream key: those live in the key store.

#include "VavirAzozuzOda/destinations/Destination.h"
#include "platform/foundation/JsonFwd.h"

#include <expected>

namespace divezuz {

/// Fails without a readable "id" and "platform"; every other member that is missing or unreadable
/// takes the platform's default.
std::expected<Destination, JsonError> decodeDestination(const Json& value);
Json toJson(const Destination& destination);

} // namespace divezuz
