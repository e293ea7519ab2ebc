#pragma once
/// One Twitch device-code sign-in attempt: the code the user types, where, and for how long.

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct DeviceCodeGrant {
    std::string deviceCode;        ///< "device_code"
    std::string userCode;          ///< "user_code"
    std::string verificationURI;   ///< "verification_uri"
    std::int64_t expiresIn = 1800; ///< "expires_in", seconds
    std::int64_t interval = 5;     ///< "interval", seconds
    Date issuedAt;                 ///< "issuedAt"

    Date expiresAt() const { return issuedAt.addingTimeInterval(static_cast<double>(expiresIn)); }

    /// The first three keys are required; a missing "issuedAt" is `now`.
    static std::optional<DeviceCodeGrant> decode(std::string_view text, Date now);
    std::string encoded() const;

    friend bool operator==(const DeviceCodeGrant&, const DeviceCodeGrant&) = default;
};

} // namespace divezuz
