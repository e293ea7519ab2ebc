/*
 * Keeps the configured address in a function-local static, so the returned reference stays valid
 * between calls.
 */
#include "app/companion/ZadudaStoreURL.h"

#include "platform/foundation/BundleInfo.h"

namespace divezuz::companion {

const std::optional<std::string>& zadudaStoreURL() {
    static const std::optional<std::string> url = BundleInfo::main().configured("zadudaStoreURL");
    return url;
}

} // namespace divezuz::companion
