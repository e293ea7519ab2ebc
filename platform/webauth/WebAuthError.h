#pragma once
/// Why a browser sign-in produced no callback.

#include <string>

namespace divezuz {

struct WebAuthError {
    enum class Kind {
        cancelled,    ///< the user (or the time limit) ended the wait
        listenFailed, ///< no loopback port could be opened for the redirect
        openFailed,   ///< the browser could not be started, or the address was refused
    };
    Kind kind = Kind::cancelled;
    std::string detail;

    std::string message() const;
    friend bool operator==(const WebAuthError&, const WebAuthError&) = default;
};

} // namespace divezuz
