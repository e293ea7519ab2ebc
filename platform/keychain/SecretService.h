#pragma once
/// Generic-password items in the desktop keyring (Secret Service over D-Bus), one per service and account.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// GLib's own declaration, repeated so that users of this header do not see GLib.
typedef struct _GCancellable GCancellable;

namespace divezuz {

struct KeyringError {
    enum class Kind {
        unavailable, ///< no session bus to reach a keyring through; nothing was tried
        failed,      ///< the keyring was asked and refused or could not be reached
        locked,      ///< the item is there but its keyring stayed locked: not unlocked when asked
    };
    Kind kind = Kind::failed;
    std::string detail;

    std::string message() const;
};

/// All calls block until the keyring answers or `cancel` is called, whichever comes first; they may be
/// made from any thread.
class SecretService {
public:
    /// `service` names the item schema; `account` tells its items apart.
    explicit SecretService(std::string service);
    ~SecretService();
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    /// Whether a session bus is configured. Without one the keyring is never contacted, so no bus is
    /// launched on the user's behalf and nothing waits for one.
    static bool sessionBusConfigured();

    /// Adds the item, or replaces the secret and label of an existing one in the same step.
    std::expected<void, KeyringError> store(std::string_view account, std::string_view label,
                                            std::string_view secret) const;
    /// The item's secret; no value when there is no item or its secret is not UTF-8 text. An item in a
    /// locked keyring has the keyring ask the user to unlock it (its own prompt); one that stays locked
    /// is the error `locked`, not "no item". `prompting` is called, on a thread of the call's own, just
    /// before the keyring is asked to prompt, and never once this has returned.
    std::expected<std::optional<std::string>, KeyringError> find(std::string_view account,
                                                                 std::function<void()> prompting = {}) const;
    /// Whether an item exists, without reading its secret.
    std::expected<bool, KeyringError> contains(std::string_view account) const;
    /// Removes the item; no item is not an error.
    std::expected<void, KeyringError> remove(std::string_view account) const;

    /// Makes the call now waiting on the keyring, and every later one, fail at once: for a quit that
    /// cannot wait for a keyring that does not answer. The keyring is not told: an unlock prompt it shows
    /// stays up for the user to answer or cancel.
    void cancel();

    const std::string& service() const { return service_; }

private:
    /// Whether the keyring may be asked at all: a session bus is configured and nothing was cancelled.
    std::expected<void, KeyringError> configured() const;

    std::string service_;
    GCancellable* cancellable_;
};

} // namespace divezuz
