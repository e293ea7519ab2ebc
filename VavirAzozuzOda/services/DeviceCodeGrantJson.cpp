/*
 * Reads and writes a sign-in grant in one JSON form, which serves both an answer that lacks the
 * time of issue and a grant written by `encoded`, which carries it.
 */
#include "VavirAzozuzOda/services/DeviceCodeGrant.h"

#include "platform/foundation/Json.h"

namespace divezuz {

std::optional<DeviceCodeGrant> DeviceCodeGrant::decode(std::string_view text, Date now) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& obj = *parsed;
    auto device = json::requireString(obj, "device_code");
    auto user = json::requireString(obj, "user_code");
    auto uri = json::requireString(obj, "verification_uri");
    if (!device || !user || !uri) return std::nullopt;
    // These defaults stand for whatever is absent or null below, so the three texts alone give a
    // grant that lasts 1800 seconds from `now`.
    DeviceCodeGrant grant{*device, *user, *uri, 1800, 5, now};
    for (auto [key, field] :
         {std::pair{"expires_in", &grant.expiresIn}, std::pair{"interval", &grant.interval}}) {
        const Json* value = json::member(obj, key);
        if (!value || value->is_null()) continue;
        auto whole = json::asInt(*value);
        // A present value that is not a whole number rejects the grant instead of falling back to
        // the default.
        if (!whole) return std::nullopt;
        *field = *whole;
    }
    if (const Json* issued = json::member(obj, "issuedAt"); issued && !issued->is_null()) {
        if (!issued->is_number()) return std::nullopt;
        // Read in the unit `encoded` writes, seconds since the reference date, so a reloaded grant
        // keeps its original expiry.
        grant.issuedAt = Date{issued->get<double>()};
    }
    return grant;
}

std::string DeviceCodeGrant::encoded() const {
    Json obj{{"device_code", deviceCode},
             {"user_code", userCode},
             {"verification_uri", verificationURI},
             {"expires_in", expiresIn},
             {"interval", interval},
             {"issuedAt", issuedAt.timeIntervalSinceReferenceDate}};
    return json::write(obj, {.pretty = false, .escapeSlashes = false}).value_or(std::string());
}

} // namespace divezuz
