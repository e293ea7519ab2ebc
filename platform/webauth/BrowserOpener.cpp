/*
 * Checks that an address is one a sign-in may open, starts xdg-open on it and leaves a detached
 * thread to collect the exit status. The caller is answered as soon as the process has started, so
 * success does not say that a browser showed the page.
 */
#include "platform/webauth/BrowserOpener.h"

#include "platform/foundation/ChildProcess.h"

#include <boost/url/parse.hpp>
#include <cstring>
#include <sys/wait.h>
#include <thread>

namespace divezuz {

bool isOpenableSignInURL(std::string_view url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->host().empty()) return false;
    std::string scheme = parsed->scheme();
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https";
}

std::expected<void, WebAuthError> openInSystemBrowser(const std::string& url) {
    if (!isOpenableSignInURL(url))
        return std::unexpected(WebAuthError{WebAuthError::Kind::openFailed, "not an https address"});
    auto started = spawnChild({"xdg-open", url});
    if (!started)
        return std::unexpected(WebAuthError{WebAuthError::Kind::openFailed, std::strerror(started.error())});
    const pid_t pid = *started;
    // xdg-open hands the page to the browser and exits; collect it so no zombie is left behind.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return {};
}

} // namespace divezuz
