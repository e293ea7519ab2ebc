/*
 * Builds a token from a server's answer and turns tokens into storable text and back. A renewed
 * token is a merge: fresh values come from the answer, gaps are filled from the previous token.
 * encoded and decode share their member names, so renaming one on a single side makes stored
 * sign-ins unreadable or drops optional values.
 */
#include "VavirAzozuzOda/services/OAuthToken.h"

#include "VavirAzozuzOda/services/OAuthAnswers.h"
#include "platform/foundation/Json.h"

namespace divezuz {

OAuthToken OAuthToken::from(const TokenResponse& answer, Date now, const OAuthToken* previous) {
    OAuthToken token;
    token.accessToken = answer.accessToken;
    // A refresh answer may leave the refresh token out; without this carry-over the next refresh
    // would have nothing to send.
    token.refreshToken = answer.refreshToken ? answer.refreshToken
                         : previous          ? previous->refreshToken
                                             : std::nullopt;
    // With now at 1000 s and no expiresIn, the token expires at 4600 s.
    token.expiresAt = now.addingTimeInterval(answer.expiresIn.value_or(3600));
    token.scopes = !answer.scopes.empty() ? answer.scopes
                   : previous             ? previous->scopes
                                          : std::vector<std::string>{};
    token.tokenType = answer.tokenType.value_or("Bearer");
    // The account is not taken from the answer, so a first sign-in leaves both fields empty.
    if (previous) {
        token.accountID = previous->accountID;
        token.accountName = previous->accountName;
    }
    return token;
}

std::string OAuthToken::encoded() const {
    Json obj = Json::object();
    obj["accessToken"] = accessToken;
    json::setOptional(obj, "refreshToken", refreshToken);
    obj["expiresAt"] = expiresAt.timeIntervalSinceReferenceDate;
    obj["scopes"] = scopes;
    obj["tokenType"] = tokenType;
    json::setOptional(obj, "accountID", accountID);
    json::setOptional(obj, "accountName", accountName);
    return json::write(obj, {.pretty = false, .escapeSlashes = false}).value_or(std::string());
}

std::optional<OAuthToken> OAuthToken::decode(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& obj = *parsed;
    auto access = json::requireString(obj, "accessToken");
    auto type = json::requireString(obj, "tokenType");
    const Json* expires = json::member(obj, "expiresAt");
    const Json* scopes = json::member(obj, "scopes");
    // The types are checked before any get, so a number stored as text gives no token instead of
    // an exception.
    if (!access || !type || !expires || !expires->is_number() || !scopes || !scopes->is_array())
        return std::nullopt;
    OAuthToken token;
    token.accessToken = *access;
    token.tokenType = *type;
    token.expiresAt = Date{expires->get<double>()};
    for (const auto& s : *scopes) {
        // One scope that is not a string rejects the whole token, so a shortened scope list is not
        // passed on.
        if (!s.is_string()) return std::nullopt;
        token.scopes.push_back(s.get<std::string>());
    }
    for (auto [key, field] :
         {std::pair{"refreshToken", &token.refreshToken}, std::pair{"accountID", &token.accountID},
          std::pair{"accountName", &token.accountName}}) {
        const Json* value = json::member(obj, key);
        // Absent and null both leave the field empty, while a value of another type rejects the
        // token.
        if (!value || value->is_null()) continue;
        if (!value->is_string()) return std::nullopt;
        *field = value->get<std::string>();
    }
    return token;
}

} // namespace divezuz
