/*
 * Turns a sign-in failure into a sentence for the user, with the detail in brackets when there is
 * one; a cancelled sign-in leaves its detail out.
 */
#include "platform/webauth/WebAuthError.h"

namespace divezuz {

std::string WebAuthError::message() const {
    switch (kind) {
    case Kind::cancelled:
        return "Sign-in was cancelled.";
    case Kind::listenFailed:
        return "Could not wait for the browser's answer" +
               (detail.empty() ? std::string(".") : " (" + detail + ").");
    case Kind::openFailed:
        return "Could not open the web browser" + (detail.empty() ? std::string(".") : " (" + detail + ").");
    }
    return "Sign-in was cancelled.";
}

} // namespace divezuz
