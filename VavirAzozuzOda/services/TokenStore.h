#pragma once
/// One platform's sign-in token: kept in the key store, handed out valid, refreshed at most once at a time.

#include "VavirAzozuzOda/services/OAuthError.h"
#include "VavirAzozuzOda/services/OAuthToken.h"
#include "VavirAzozuzOda/services/PlatformAccount.h"
#include "VavirAzozuzOda/services/TokenSource.h"
#include "platform/foundation/Uuid.h"

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace divezuz {

class KeyStore;

/// Safe to call from any thread. A refresh runs on the thread of the caller that needed it first, outside
/// the store's lock; every caller that needs a token meanwhile waits for that refresh and gets its outcome,
/// so a refresh token is never used twice at once.
class TokenStore : public std::enable_shared_from_this<TokenStore> {
public:
    /// Turns a token into its complete replacement (refresh token and account carried over), or fails.
    using Refresher = std::function<std::expected<OAuthToken, OAuthError>(const OAuthToken&)>;
    static constexpr double refreshLeeway = 120;

    /// `keyStore` must outlive the store.
    static std::shared_ptr<TokenStore> make(PlatformAccount platform, KeyStore& keyStore,
                                            Refresher refresher);

    PlatformAccount platform() const { return platform_; }
    const Uuid& slot() const { return slot_; }

    /// The cached token, else the stored one (an unreadable value reads as none and is left alone).
    std::optional<OAuthToken> current();
    /// No token deletes the slot. Both tokens are registered with the log's redaction first.
    void save(const std::optional<OAuthToken>& token);
    void signOut() { save(std::nullopt); }
    bool isSignedIn() { return current().has_value(); }

    /// The token, refreshed first when 120 seconds or less are left.
    std::expected<OAuthToken, OAuthError> validToken(Date now);
    std::expected<OAuthToken, OAuthError> forceRefresh();
    /// Keeps the store alive.
    TokenSource source();

private:
    struct Flight {
        bool done = false;
        std::optional<std::expected<OAuthToken, OAuthError>> outcome;
    };

    TokenStore(PlatformAccount platform, KeyStore& keyStore, Refresher refresher);
    std::optional<OAuthToken> currentLocked();
    void saveLocked(const std::optional<OAuthToken>& token);
    std::expected<OAuthToken, OAuthError> refresh(const OAuthToken& token,
                                                  std::unique_lock<std::mutex>& lock);

    const PlatformAccount platform_;
    KeyStore& keyStore_;
    const Uuid slot_;
    const Refresher refresher_;

    std::mutex lock_;
    std::condition_variable refreshed_;
    std::optional<OAuthToken> cached_;   // guarded by lock_
    std::shared_ptr<Flight> refreshing_; // guarded by lock_
};

} // namespace divezuz
