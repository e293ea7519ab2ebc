/*
 * Saves a token through the key store, reads it with a separate command-line lookup, loads it
 * through a second store and signs out. Each step that writes is followed by a flush before the
 * lookup, because writes happen on another thread.
 */
#include "VavirAzozuzOda/destinations/KeychainKeyStore.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/services/TokenStore.h"
#include "tests/support/KeyringSession.h"

#include <gtest/gtest.h>

using namespace divezuz;
using divezuz::testing::KeyringSession;

TEST(TokenStoreKeyringIntegration, TokensLiveInTheKeyringUntilSignOut) {
    auto& keyring = KeyringSession::shared();
    const std::string service = "com.maridel.Rurezov.destination";
    KeychainKeyStore keys(service, "Divezuz stream key");
    auto store = TokenStore::make(PlatformAccount::youtube, keys, nullptr);
    const OAuthToken token{
        "ya29.keyring-access", "1//keyring-refresh", Date{812'345'678}, {"scope"}, "Bearer", {}, {}};
    store->save(token);
    keys.flush(); // the keyring is written on the store's own thread

    const auto lookup = [&] {
        return keyring.secretTool({"lookup", "xdg:schema", service, "account", store->slot().uuidString()});
    };
    const auto stored = lookup();
    // Stop here on a failed lookup, since its output would then be no token to decode.
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
    EXPECT_EQ(OAuthToken::decode(stored.output), token);

    // A later run reads it back from the keyring alone.
    Redaction::unregisterAll();
    // A new key store object cannot answer from anything the first one holds in memory.
    KeychainKeyStore nextRunKeys(service, "Divezuz stream key");
    auto nextRun = TokenStore::make(PlatformAccount::youtube, nextRunKeys, nullptr);
    EXPECT_EQ(nextRun->current(), token);
    // The masks were cleared above, so this passes only if loading the token registered its
    // secrets again.
    EXPECT_EQ(Redaction::redact("ya29.keyring-access").find("keyring-access"), std::string::npos);

    nextRun->signOut();
    nextRunKeys.flush();
    EXPECT_NE(lookup().exitCode, 0);
    EXPECT_FALSE(TokenStore::make(PlatformAccount::youtube, nextRunKeys, nullptr)->isSignedIn());
    Redaction::unregisterAll();
}
