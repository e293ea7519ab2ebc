/*
 * Answers a request for the worklet path with the script held in memory, and any other or
 * unparsable address with a does-not-exist failure.
 */
#include "VavirAzozuzOda/browser/BrowserAudioSchemeHandler.h"

#include <boost/url/parse.hpp>

namespace divezuz {

std::expected<PageSchemeResponse, PageSchemeFailure>
BrowserAudioSchemeHandler::operator()(const std::string& url) const {
    auto parsed = boost::urls::parse_uri(url);
    // path() leaves out the query, so "/worklet.js?x=1" is served too.
    if (!parsed || parsed->path() != "/worklet.js")
        return std::unexpected(PageSchemeFailure::fileDoesNotExist);
    PageSchemeResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "text/javascript; charset=utf-8"},
                        {"Access-Control-Allow-Origin", "*"},
                        {"Content-Length", std::to_string(worklet_.size())},
                        {"Cache-Control", "no-store"}};
    response.body = worklet_;
    return response;
}

} // namespace divezuz
