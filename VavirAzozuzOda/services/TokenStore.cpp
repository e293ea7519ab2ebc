/*
 * Holds one platform's sign-in in memory and in the key store, and renews it when due. The
 * functions handed out by source go through validToken or forceRefresh, which load the token and
 * pass it to refresh; a successful result is saved before it is returned. lock_ guards the cached
 * token and the running refresh, and the functions ending in Locked expect it to be held already.
 */
#include "VavirAzozuzOda/services/TokenStore.h"

#include "VavirAzozuzOda/destinations/KeyStore.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "VavirAzozuzOda/services/AccountKeyID.h"

namespace divezuz {

namespace {

void registerSecrets(const OAuthToken& token) {
    Redaction::registerSecret(token.accessToken);
    if (token.refreshToken) Redaction::registerSecret(*token.refreshToken);
}

OAuthError notSignedIn() {
    return OAuthError::refreshFailed("not signed in");
}

} // namespace

// source calls shared_from_this, which needs a store owned by a shared_ptr, as the one made here
// is.
std::shared_ptr<TokenStore> TokenStore::make(PlatformAccount platform, KeyStore& keyStore,
                                             Refresher refresher) {
    return std::shared_ptr<TokenStore>(new TokenStore(platform, keyStore, std::move(refresher)));
}

TokenStore::TokenStore(PlatformAccount platform, KeyStore& keyStore, Refresher refresher)
    : platform_(platform), keyStore_(keyStore), slot_(AccountKeyID::token(platform, "current")),
      refresher_(std::move(refresher)) {}

std::optional<OAuthToken> TokenStore::current() {
    std::lock_guard lock(lock_);
    return currentLocked();
}

std::optional<OAuthToken> TokenStore::currentLocked() {
    if (cached_) return cached_;
    // Off the main thread, so it may wait for the keyring.
    auto stored = keyStore_.readKey(slot_);
    if (!stored) return std::nullopt;
    auto token = OAuthToken::decode(*stored);
    // Unreadable stored text counts as not signed in. Nothing is cached then, so the next call
    // reads the key store again.
    if (!token) return std::nullopt;
    registerSecrets(*token);
    cached_ = token;
    return token;
}

void TokenStore::save(const std::optional<OAuthToken>& token) {
    std::lock_guard lock(lock_);
    saveLocked(token);
}

void TokenStore::saveLocked(const std::optional<OAuthToken>& token) {
    cached_ = token;
    if (!token) {
        keyStore_.setKey(std::nullopt, slot_);
        return;
    }
    registerSecrets(*token);
    const auto text = token->encoded();
    if (text.empty()) return;
    keyStore_.setKey(text, slot_);
}

std::expected<OAuthToken, OAuthError> TokenStore::validToken(Date now) {
    std::unique_lock lock(lock_);
    auto token = currentLocked();
    if (!token) return std::unexpected(notSignedIn());
    // The limit is inclusive: a token with exactly refreshLeeway seconds left is already
    // refreshed.
    if (token->needsRefresh(now, refreshLeeway)) return refresh(*token, lock);
    return *token;
}

std::expected<OAuthToken, OAuthError> TokenStore::forceRefresh() {
    std::unique_lock lock(lock_);
    auto token = currentLocked();
    if (!token) return std::unexpected(notSignedIn());
    return refresh(*token, lock);
}

// Called with the lock held and returns with it held. The token must be the caller's own copy, not
// the cached one, because it is read while the lock is released.
std::expected<OAuthToken, OAuthError> TokenStore::refresh(const OAuthToken& token,
                                                          std::unique_lock<std::mutex>& lock) {
    // Joins a refresh already under way: if three threads ask at once, the refresher runs once and
    // all get its outcome, error included. The local pointer keeps the flight alive after
    // refreshing_ is cleared.
    if (auto flight = refreshing_) {
        refreshed_.wait(lock, [&] { return flight->done; });
        return *flight->outcome;
    }
    auto flight = std::make_shared<Flight>();
    refreshing_ = flight;
    // Released so that other threads can read the current token or join this flight while the
    // refresher runs.
    lock.unlock();
    auto outcome = refresher_(token);
    lock.lock();
    // A failed refresh keeps the stored token: the account stays signed in until the user says otherwise.
    if (outcome) saveLocked(*outcome);
    // Cleared under the lock, so a later call starts a new refresh instead of joining a finished
    // one.
    refreshing_.reset();
    flight->outcome = outcome;
    flight->done = true;
    refreshed_.notify_all();
    return outcome;
}

TokenSource TokenStore::source() {
    // Both functions share ownership, so the store lives as long as a copy of either does.
    auto self = shared_from_this();
    TokenSource source;
    source.current = [self]() -> std::expected<std::string, OAuthError> {
        auto token = self->validToken(Date::now());
        if (!token) return std::unexpected(token.error());
        return token->accessToken;
    };
    source.forceRefresh = [self]() -> std::expected<std::string, OAuthError> {
        auto token = self->forceRefresh();
        if (!token) return std::unexpected(token.error());
        return token->accessToken;
    };
    return source;
}

} // namespace divezuz
