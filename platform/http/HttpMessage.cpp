/*
 * Looks headers up by a linear scan in which the first match wins.
 */
#include "platform/http/HttpMessage.h"

#include <algorithm>
#include <cctype>

namespace divezuz {

std::string_view findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        // Names of different length never match; unsigned char keeps std::tolower defined for
        // bytes above 127.
        if (std::ranges::equal(key, name, [](unsigned char a, unsigned char b) {
                return std::tolower(a) == std::tolower(b);
            }))
            return value;
    }
    // A header present with an empty value looks the same.
    return {};
}

std::string_view HttpRequest::header(std::string_view name) const {
    return findHeader(headers, name);
}
std::string_view HttpResponse::header(std::string_view name) const {
    return findHeader(headers, name);
}

} // namespace divezuz
