#include "platform/webauth/BrowserOpener.h"

#include <boost/url/parse.hpp>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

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
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0)
        return std::unexpected(WebAuthError{WebAuthError::Kind::openFailed, std::strerror(error)});
    // xdg-open hands the page to the browser and exits; collect it so no zombie is left behind.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return {};
}

} // namespace divezuz
