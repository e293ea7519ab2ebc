/*
 * Turns an error kind, plus any detail from the network layer, into one sentence for the user.
 */
#include "platform/http/HttpError.h"

namespace divezuz {

std::string HttpError::message() const {
    // With detail "refused", connectFailed reads "Could not connect to the server (refused).";
    // with empty detail the brackets go and only the full stop is added.
    const auto with = [this](std::string text) {
        return detail.empty() ? text + "." : text + " (" + detail + ").";
    };
    switch (kind) {
    case Kind::invalidURL:
        return with("The address is not a valid web address");
    case Kind::insecureScheme:
        return with("Only secure (https) addresses are used");
    case Kind::resolveFailed:
        return with("The server name could not be found");
    case Kind::connectFailed:
        return with("Could not connect to the server");
    case Kind::tlsFailed:
        return with("The secure connection to the server failed");
    // This text is complete in itself, so detail is dropped here.
    case Kind::timedOut:
        return "The server did not answer in time.";
    case Kind::cancelled:
        return "The request was cancelled.";
    case Kind::transferFailed:
        return with("The connection to the server failed");
    case Kind::responseTooLarge:
        return "The server's answer was too large.";
    case Kind::tooManyRedirects:
        return "The server redirected too many times.";
    }
    // Reached only if kind holds a value outside the enumerators.
    return with("The connection to the server failed");
}

} // namespace divezuz
