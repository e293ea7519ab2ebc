/*
 * Pins the building blocks of signing in to a platform: PKCE strings, request bodies, the reading
 * of server answers, stored tokens, client identifiers and the messages a user sees. An answer
 * passes from an HttpResponse through decodeOAuthAnswer to a TokenResponse, and OAuthToken::from
 * turns that into a token with an absolute expiry, taking from the previous token what a renewal
 * leaves out. Many expectations are exact strings, because the text is sent, stored or shown. The
 * tests feed in fixed values and contact no server.
 */
#include "VavirAzozuzOda/services/AccountKeyID.h"
#include "VavirAzozuzOda/services/HTTPClient.h"
#include "VavirAzozuzOda/services/OAuthAnswers.h"
#include "VavirAzozuzOda/services/OAuthToken.h"
#include "VavirAzozuzOda/services/PKCE.h"
#include "VavirAzozuzOda/services/ParseTimestamp.h"
#include "VavirAzozuzOda/services/PlatformAccount.h"
#include "VavirAzozuzOda/services/PlatformClientIDs.h"
#include "VavirAzozuzOda/services/QueryItems.h"
#include "platform/foundation/BundleInfo.h"

#include <gtest/gtest.h>

#include <set>

using namespace divezuz;

TEST(OAuthPrimitives, Base64URLEncodesWithoutPadding) {
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {{0xFB, 0xFF}, "-_8"}, {{}, ""}, {{0x00}, "AA"}, {{0x3E, 0x3F, 0xFF}, "Pj__"}};
    // The URL alphabet puts - and _ in place of + and /. For FB FF the bits split into 62, 63 and
    // 60, which give "-_8", and the = that would pad the group is left off.
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64URL::encode(bytes), text);
        EXPECT_EQ(PKCE::base64URL(bytes), text);
    }
    EXPECT_EQ(Base64URL::encode(std::string_view("hi?")), "aGk_");
}

TEST(OAuthPrimitives, VerifiersStateAndChallenge) {
    // Requested lengths are brought into the 43 to 128 characters that RFC 7636 allows: 0 and 10
    // become 43, 500 and 1,000 become 128, and 64 stays as asked.
    for (auto [asked, length] :
         {std::pair<std::size_t, std::size_t>{0, 43}, {10, 43}, {64, 64}, {500, 128}, {1000, 128}}) {
        auto verifier = PKCE::makeVerifier(asked);
        ASSERT_TRUE(verifier);
        EXPECT_EQ(verifier->size(), length) << asked;
        EXPECT_EQ(verifier->find_first_not_of(PKCE::verifierAlphabet), std::string::npos);
    }
    // 26 upper-case and 26 lower-case letters, 10 digits and the four marks - . _ ~ make 66. A
    // missing or repeated character would change the count.
    EXPECT_EQ(PKCE::verifierAlphabet.size(), 66u);
    auto state = PKCE::makeState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->size(), 32u);
    // None of the characters that would need escaping in a URL's query may appear, so the state
    // comes back from the sign-in page just as it was sent.
    EXPECT_EQ(state->find_first_of("+/="), std::string::npos);
    // Two calls must differ, since the state is what ties an answer to one request.
    EXPECT_NE(*state, *PKCE::makeState());
    // RFC 7636, appendix B.
    EXPECT_EQ(PKCE::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthPrimitives, TokenSlotsArePinnedVersion5Identifiers) {
    // Python: uuid.uuid5(uuid.UUID("6b0e4c29-8d53-4a7f-9c1b-25e83d70a416"), name). These must never change,
    // or stored sign-ins are lost.
    EXPECT_EQ(AccountKeyID::nameSpace.uuidString(), "6B0E4C29-8D53-4A7F-9C1B-25E83D70A416");
    EXPECT_EQ(AccountKeyID::uuid("oauth.youtube.current").uuidString(),
              "7F7F7E9A-337D-531D-9B7D-E1D508577492");
    EXPECT_EQ(AccountKeyID::token(PlatformAccount::twitch, "current").uuidString(),
              "A7874D02-B982-5EAA-ABBE-DCDE223A2B65");
    // The name's last part counts too: a slot other than "current" must not land on the same
    // identifier.
    EXPECT_NE(AccountKeyID::uuid("oauth.twitch.other"),
              AccountKeyID::token(PlatformAccount::twitch, "current"));
}

TEST(OAuthPrimitives, QueryLookupTakesTheFirstItemAndNeedsAValue) {
    // `code` appears twice and the first wins, %2F is decoded to a slash, and `empty` has no =
    // sign, so it has no value and is treated like an item that is absent. Names are matched by
    // exact case.
    const auto items = queryItems("http://127.0.0.1:9/cb?code=first&code=second&state=a%2Fb&empty");
    EXPECT_EQ(queryItemValue("code", items), "first");
    EXPECT_EQ(queryItemValue("state", items), "a/b");
    EXPECT_EQ(queryItemValue("empty", items), std::nullopt);
    EXPECT_EQ(queryItemValue("Code", items), std::nullopt);
    EXPECT_TRUE(queryItems("http://127.0.0.1:9/cb").empty());
}

TEST(OAuthPrimitives, FormBodyKeepsLettersOfEveryScriptAndEscapesTheRest) {
    // A space becomes %20 rather than the + often seen in forms, and a literal + becomes %2B, so
    // the two can't be confused. The é stays as its two UTF-8 bytes.
    EXPECT_EQ(HTTPClient::formBody({{"v", " &=+é"}}), "v=%20%26%3D%2B\xC3\xA9");
    // Names are escaped by the same rule as values, and a repeated name is sent twice, in the
    // given order.
    EXPECT_EQ(HTTPClient::formBody({{"a b", "日本-._~"}, {"a b", "x:y/z"}}),
              "a%20b=\xE6\x97\xA5\xE6\x9C\xAC-._~&a%20b=x%3Ay%2Fz");
    EXPECT_EQ(HTTPClient::formBody({}), "");
    // Text that is not UTF-8 goes out as it is rather than being mangled.
    EXPECT_EQ(HTTPClient::formBody({{"k", "\xFF"}}), "k=\xFF");

    const auto request = HTTPClient::formRequest("https://example.invalid/token", {{"a", "1"}});
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    EXPECT_EQ(request.headers, (HttpHeaders{{"Content-Type", "application/x-www-form-urlencoded"},
                                            {"Accept", "application/json"}}));
    EXPECT_EQ(request.body, "a=1");
}

TEST(OAuthPrimitives, AnswerRule) {
    struct Case {
        int status;
        std::string body;
        std::optional<OAuthError> error; // none: the token decodes
        // An empty text skips the check of the message; the error itself is compared in any case.
        std::string shown;
    };
    // An error status yields an http error whose detail joins `error` with `error_description` or
    // `message`. A body that isn't JSON, or whose `error` has the wrong type, falls back to "HTTP"
    // and the status, while an empty object gives an empty detail. A success status with a body
    // that doesn't decode is an invalidResponse, and 201 is accepted as well as 200.
    const Case cases[] = {
        {400, R"({"error":"invalid_grant","error_description":"Bad Request"})",
         OAuthError::http(400, "invalid_grant: Bad Request"),
         "Sign-in failed (HTTP 400): invalid_grant: Bad Request"},
        {502, "<html>Bad gateway</html>", OAuthError::http(502, "HTTP 502"),
         "Sign-in failed (HTTP 502): HTTP 502"},
        {400, "{}", OAuthError::http(400, ""), "Sign-in failed (HTTP 400): "},
        {401, R"({"error":"a","message":"m","status":401})", OAuthError::http(401, "a: m"), ""},
        {400, R"({"error":5})", OAuthError::http(400, "HTTP 400"), ""},
        {200, R"({"token_type":"Bearer"})", OAuthError::of(OAuthError::Kind::invalidResponse),
         "The sign-in server sent an unexpected response."},
        {200, "not json", OAuthError::of(OAuthError::Kind::invalidResponse), ""},
        {200, R"({"access_token":"tok","expires_in":"soon"})",
         OAuthError::of(OAuthError::Kind::invalidResponse), ""},
        {201, R"({"access_token":"tok"})", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        HttpResponse response{c.status, {}, c.body};
        // The decoder is passed in, so the handling of statuses and error bodies stays apart from
        // the shape of the expected answer.
        auto decoded = decodeOAuthAnswer(response, TokenResponse::decode);
        if (!c.error) {
            ASSERT_TRUE(decoded) << c.body;
            EXPECT_EQ(decoded->accessToken, "tok");
            continue;
        }
        ASSERT_FALSE(decoded) << c.body;
        EXPECT_EQ(decoded.error(), *c.error) << c.body;
        if (!c.shown.empty()) {
            EXPECT_EQ(decoded.error().message(), c.shown);
        }
    }
}

TEST(OAuthPrimitives, TokenAnswerScopesAndTokenFromAnswer) {
    // Scopes may come as one string or as a list. The string is split at spaces and the double
    // space yields no empty scope; null or a number gives an empty list instead of failing the
    // whole answer.
    const auto asString = TokenResponse::decode(R"({"access_token":"a","scope":"s1  s2"})");
    const auto asList = TokenResponse::decode(R"({"access_token":"a","scope":["s1","s2"]})");
    const auto missing = TokenResponse::decode(R"({"access_token":"a","scope":null})");
    const auto odd = TokenResponse::decode(R"({"access_token":"a","scope":7})");
    ASSERT_TRUE(asString && asList && missing && odd);
    EXPECT_EQ(asString->scopes, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(asList->scopes, asString->scopes);
    EXPECT_TRUE(missing->scopes.empty());
    EXPECT_TRUE(odd->scopes.empty());

    const auto fractional =
        TokenResponse::decode(R"({"access_token":"a","expires_in":10.5,"token_type":"bearer"})");
    ASSERT_TRUE(fractional);
    const Date now{1000};
    // With no previous token, the expiry is the given time plus the lifetime: 1000 + 10.5 =
    // 1010.5. The fraction is kept, and so is the server's spelling of "bearer".
    const auto token = OAuthToken::from(*fractional, now, nullptr);
    EXPECT_EQ(token.expiresAt, Date{1010.5});
    EXPECT_EQ(token.tokenType, "bearer");
    EXPECT_FALSE(token.refreshToken);

    // The renewal below carries only a new access token. The refresh token, scopes, identifier and
    // name must survive from this one, or the next renewal would have nothing to send.
    OAuthToken previous{"old", "refresh", Date{0}, {"p"}, "Bearer", "id7", "name7"};
    const auto renewed =
        OAuthToken::from(*TokenResponse::decode(R"({"access_token":"new"})"), now, &previous);
    // Without `expires_in` a lifetime of 3,600 seconds is assumed, so 1000 becomes 4600.
    EXPECT_EQ(renewed, (OAuthToken{"new", "refresh", Date{4600}, {"p"}, "Bearer", "id7", "name7"}));
}

TEST(OAuthPrimitives, ClientIdentifiersFromTheBundle) {
    // Blanks and line ends around an identifier are trimmed. A value still in the form $(NAME) is
    // a build setting that was never filled in, and counts as no identifier at all.
    const auto ids = PlatformClientIDs::fromBundle(
        BundleInfo(Json{{"RurezovYouTubeClientID", "  yt.apps \n"},
                        {"RurezovTwitchClientID", "$(DIVEZUZ_TWITCH_CLIENT_ID)"}}));
    EXPECT_EQ(ids.youtube, "yt.apps");
    EXPECT_EQ(ids.twitch, std::nullopt);
    // Empty and blank text both mean "not set", so the result equals a default-made one. A number
    // in place of text, as below, is treated the same way.
    EXPECT_EQ(PlatformClientIDs(std::string_view(""), std::string_view(" \t")), PlatformClientIDs());
    EXPECT_EQ(PlatformClientIDs::fromBundle(BundleInfo(Json{{"RurezovYouTubeClientID", 12}})).youtube,
              std::nullopt);
    EXPECT_EQ(
        PlatformClientIDs::youtubeSecretFromBundle(BundleInfo(Json{{"RurezovYouTubeClientSecret", "$(X)"}})),
        std::nullopt);
    EXPECT_EQ(
        OAuthError::notConfigured("YouTube").message(),
        "YouTube: Sign-in is not set up in this build. Paste the stream key into the destination instead.");
    EXPECT_EQ(PlatformClientIDs::setupLogLine("Twitch", PlatformClientIDs::twitchKey),
              "Twitch sign-in is off: the bundle has no RurezovTwitchClientID (developer registration, see "
              "docs/TESTING.md)");
}

TEST(OAuthPrimitives, TheSourceTreeBundleCarriesOnlyPlaceholders) {
    const auto bundle = BundleInfo::load(std::string(DIVEZUZ_SOURCE_DIR) + "/resources/bundle.json");
    for (auto key :
         {PlatformClientIDs::youtubeKey, PlatformClientIDs::twitchKey, PlatformClientIDs::youtubeSecretKey}) {
        // The key has to be present as well as unfilled, and stopping here keeps the next line
        // from reading an absent value.
        ASSERT_TRUE(bundle.string(key)) << key;
        EXPECT_TRUE(bundle.string(key)->starts_with("$(")) << key;
    }
}

TEST(OAuthPrimitives, LenientTimestamps) {
    const auto reference = parseISO8601("2024-05-06T07:08:09.123Z");
    ASSERT_TRUE(reference);
    // Digits past the third in the fraction are dropped: .123456789 equals .123 to within the
    // tolerance of 1e-6. A fraction of .5 lies 0.377 after the reference, and none at all, or a
    // bare dot, lies 0.123 before it. The +02:00 case is the same instant written two hours later.
    const std::pair<std::optional<std::string>, std::optional<Date>> cases[] = {
        {"2024-05-06T07:08:09.123456789Z", reference},
        {"2024-05-06T07:08:09.123Z", reference},
        {"2024-05-06T09:08:09.123+02:00", reference},
        {"2024-05-06T07:08:09.5Z", reference->addingTimeInterval(0.377)},
        {"2024-05-06T07:08:09.Z", reference->addingTimeInterval(-0.123)},
        {"2024-05-06T07:08:09Z", reference->addingTimeInterval(-0.123)},
        {"2024-05-06", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, date] : cases) {
        const auto parsed = parseTimestamp(text ? std::optional<std::string_view>(*text) : std::nullopt);
        ASSERT_EQ(parsed.has_value(), date.has_value()) << text.value_or("(none)");
        if (date) {
            EXPECT_NEAR(parsed->timeIntervalSinceReferenceDate, date->timeIntervalSinceReferenceDate, 1e-6)
                << *text;
        }
    }
}

TEST(OAuthPrimitives, ErrorMessages) {
    using K = OAuthError::Kind;
    // refreshFailed and http put their detail into the sentence, whereas the kinds made with of()
    // each have a fixed one. The timeout text has no sign-in wording, as it describes the
    // connection.
    const std::pair<OAuthError, std::string> cases[] = {
        {OAuthError::refreshFailed("no refresh token"),
         "Your sign-in expired (no refresh token). Sign in again."},
        {OAuthError::http(400, "invalid_scope"), "Sign-in failed (HTTP 400): invalid_scope"},
        {OAuthError::of(K::cancelled), "Sign-in was cancelled."},
        {OAuthError::of(K::accessDenied), "Access was denied on the sign-in page."},
        {OAuthError::of(K::stateMismatch), "The sign-in response did not match this request. Try again."},
        {OAuthError::of(K::invalidResponse), "The sign-in server sent an unexpected response."},
        {OAuthError::of(K::authorizationPending), "Waiting for you to approve the code in the browser."},
        {OAuthError::of(K::slowDown), "The sign-in server asked us to poll more slowly."},
        {OAuthError::of(K::expired), "The sign-in code expired. Start again."},
        {OAuthError::transport(HttpError{HttpError::Kind::timedOut, {}}),
         "The server did not answer in time."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.message(), text);
}

TEST(OAuthPrimitives, StoredTokenForm) {
    const OAuthToken full{"acc", "ref", Date{12.5}, {"a", "b"}, "Bearer", "id", "name"};
    // Optional fields are left out of the stored text rather than written as null, while an empty
    // scope list is still written.
    const OAuthToken bare{"acc", std::nullopt, Date{12.5}, {}, "Bearer", std::nullopt, std::nullopt};
    EXPECT_EQ(OAuthToken::decode(full.encoded()), full);
    EXPECT_EQ(OAuthToken::decode(bare.encoded()), bare);
    // The exact text is pinned, key order included, because tokens already stored have to stay
    // readable.
    EXPECT_EQ(bare.encoded(), R"({"accessToken":"acc","expiresAt":12.5,"scopes":[],"tokenType":"Bearer"})");
    // A missing token type, text that isn't JSON and an expiry of the wrong type are each refused
    // whole; no partly filled token comes back.
    for (const char* unreadable : {R"({"accessToken":"acc","expiresAt":1,"scopes":[]})", "not json",
                                   R"({"accessToken":"acc","expiresAt":"x","scopes":[],"tokenType":"B"})"})
        EXPECT_FALSE(OAuthToken::decode(unreadable)) << unreadable;
}
