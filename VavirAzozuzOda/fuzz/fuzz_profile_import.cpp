// Feeds arbitrary bytes to the profile import: it must answer with a profile or nothing, never crash or
// throw; what it reads must write and read back to the same profile, and its export must never hold
// a registered secret.
#include "VavirAzozuzOda/documents/DocumentsJson.h"
#include "VavirAzozuzOda/documents/ProfileExport.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/foundation/Json.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace divezuz;
    static const std::string secret = [] {
        std::string s = "live_fuzz_0123456789";
        Redaction::registerSecret(s);
        return s;
    }();
    auto profile = ProfileExport::decode({data, size});
    if (!profile) return 0;
    auto text = json::write(toJson(*profile));
    if (!text) return 0; // an infinity read from an overlong number cannot be written
    auto bytes = Bytes(text->begin(), text->end());
    auto again = ProfileExport::decode(bytes);
    if (!again || *again != *profile) std::abort();

    auto exported = ProfileExport::encode(*profile);
    if (!exported) return 0;
    if (std::string_view(reinterpret_cast<const char*>(exported->data()), exported->size()).find(secret) !=
        std::string_view::npos)
        std::abort();
    if (!ProfileExport::decode(*exported)) std::abort();
    return 0;
}
