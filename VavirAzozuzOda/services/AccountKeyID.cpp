/*
 * Derives key-store slots from names alone, so the same platform and account lead to the same slot
 * without any stored mapping.
 */
#include "VavirAzozuzOda/services/AccountKeyID.h"

#include "VavirAzozuzOda/services/PlatformAccount.h"

#include <string>

namespace divezuz {

Uuid AccountKeyID::uuid(std::string_view name) {
    return Uuid::nameBased(nameSpace, name);
}

Uuid AccountKeyID::token(PlatformAccount platform, std::string_view account) {
    return uuid("oauth." + std::string(toString(platform)) + "." + std::string(account));
}

} // namespace divezuz
