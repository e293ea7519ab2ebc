/*
 * Reads an OAuth server's error and token answers from JSON into plain structs. Both decoders need
 * an object at the top and pass their optional members through one helper, which accepts absence
 * but lets a wrong type fail the whole answer. The access token is stricter, as it must be
 * present, and the scope is laxer, as an unsuitable value just leaves the list empty.
 */
#include "VavirAzozuzOda/services/OAuthAnswers.h"

#include "platform/foundation/Json.h"

namespace divezuz {

namespace {

/// Absent and null count as missing; another type makes the whole answer unreadable.
template <typename T, typename As>
bool readOptional(const Json& obj, std::string_view key, std::optional<T>& out, As as) {
    const Json* value = json::member(obj, key);
    if (!value || value->is_null()) return true;
    auto read = as(*value);
    if (!read) return false;
    out = std::move(*read);
    return true;
}

std::optional<std::string> asText(const Json& v) {
    return json::asString(v);
}
std::optional<long long> asWhole(const Json& v) {
    // A status with a fraction is refused rather than truncated.
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<long long>();
}
std::optional<double> asNumber(const Json& v) {
    return v.is_number() ? std::optional(v.get<double>()) : std::nullopt;
}

} // namespace

std::optional<OAuthErrorBody> OAuthErrorBody::decode(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    OAuthErrorBody out;
    if (!readOptional(*parsed, "error", out.error, asText) ||
        !readOptional(*parsed, "error_description", out.errorDescription, asText) ||
        !readOptional(*parsed, "message", out.message, asText) ||
        !readOptional(*parsed, "status", out.status, asWhole))
        return std::nullopt;
    return out;
}

std::string OAuthErrorBody::summary() const {
    std::string out;
    // Missing parts leave no stray separator: error "a" and message "c" without a description give
    // "a: c". The status is not part of the text.
    for (const auto* part : {&error, &errorDescription, &message}) {
        if (!*part) continue;
        if (!out.empty()) out += ": ";
        out += **part;
    }
    return out;
}

std::optional<TokenResponse> TokenResponse::decode(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& obj = *parsed;
    TokenResponse out;
    auto access = json::member(obj, "access_token");
    if (!access || !access->is_string()) return std::nullopt;
    out.accessToken = access->get<std::string>();
    if (!readOptional(obj, "refresh_token", out.refreshToken, asText) ||
        !readOptional(obj, "expires_in", out.expiresIn, asNumber) ||
        !readOptional(obj, "token_type", out.tokenType, asText))
        return std::nullopt;
    if (const Json* scope = json::member(obj, "scope")) {
        // A list with even one entry that is not a string is ignored as a whole, and the answer
        // still decodes.
        if (scope->is_array() && std::ranges::all_of(*scope, [](const Json& s) { return s.is_string(); })) {
            for (const auto& s : *scope)
                out.scopes.push_back(s.get<std::string>());
        } else if (scope->is_string()) {
            const auto text = scope->get<std::string>();
            std::size_t at = 0;
            // Empty pieces are skipped: in "a", two spaces, "b", the pieces start at 0, 2 and 3,
            // and the one at 2 has no length. The last piece moves `at` to one past the size,
            // which ends the loop.
            while (at <= text.size()) {
                auto next = text.find(' ', at);
                if (next == std::string::npos) next = text.size();
                if (next > at) out.scopes.push_back(text.substr(at, next - at));
                at = next + 1;
            }
        }
    }
    return out;
}

} // namespace divezuz
