#pragma once
/// What the accounts panel may do with the platform accounts, as plain closures: the panel never sees the
/// controller itself.

#include "VavirAzozuzOda/services/DeviceCodeGrant.h"
#include "platform/dispatch/CancelToken.h"

#include <expected>
#include <functional>
#include <string>

namespace divezuz {

/// Why an account operation did not succeed: the text users read, and whether it was called off.
struct AccountsFailure {
    std::string message;
    bool cancelled = false;

    friend bool operator==(const AccountsFailure&, const AccountsFailure&) = default;
};

template <typename T> using AccountsResult = std::expected<T, AccountsFailure>;
/// Runs on the main queue, once, unless the controller went away first.
template <typename T> using AccountsDone = std::function<void(AccountsResult<T>)>;

/// Each operation starts at once and returns the token that calls it off; its outcome arrives in `done`.
struct AccountsActions {
    std::function<CancelToken(AccountsDone<std::string>)> youTubeSignIn;
    std::function<void()> youTubeSignOut;
    std::function<CancelToken(AccountsDone<std::string>)> youTubeCreateBroadcast;
    std::function<CancelToken(AccountsDone<DeviceCodeGrant>)> twitchStart;
    std::function<CancelToken(DeviceCodeGrant, AccountsDone<std::string>)> twitchWait;
    std::function<void()> twitchSignOut;
    /// Empty when the panel is built without it.
    std::function<CancelToken(AccountsDone<std::string>)> twitchFillKey;
};

} // namespace divezuz
