#pragma once
/// One HTTP request as the studio sends it, and the answer exactly as the server gave it.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace divezuz {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    /// An absolute https:// address; its query is sent as written.
    std::string url;
    /// Sent in this order, after "Host"; nothing else is added but "Content-Length" for a body.
    HttpHeaders headers;
    std::string body;
    /// For the whole round trip: connecting, sending and reading the answer (over every redirect).
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    /// Redirects (301, 302, 303, 307, 308 with a Location) followed before the answer is returned; 0
    /// returns the redirect itself. Every hop must be https; 301 to 303 turn a POST into a GET.
    int maxRedirects = 0;

    /// The value of the first header of that name (names compare without regard to case).
    std::string_view header(std::string_view name) const;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;

    std::string_view header(std::string_view name) const;
};

/// The value of the first header named `name`, compared without regard to case; empty when none.
std::string_view findHeader(const HttpHeaders& headers, std::string_view name);

} // namespace divezuz
