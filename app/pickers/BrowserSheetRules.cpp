#include "app/pickers/BrowserSheetRules.h"

#include "VavirAzozuzOda/model/BrowserSettings.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cmath>

namespace divezuz::pickers {

std::optional<std::string> webPageHost(std::string_view typed) {
    auto parsed = boost::urls::parse_uri(typed);
    if (!parsed) return std::nullopt;
    const boost::urls::url_view& url = *parsed;
    const auto scheme = url.scheme_id();
    if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return std::nullopt;
    if (!url.has_authority()) return std::nullopt;
    std::string host = url.host_address();
    if (host.empty()) return std::nullopt;
    return host;
}

bool canAddBrowserSource(const BrowserSheetState& state) {
    return state.file.has_value() || webPageHost(state.url).has_value();
}

std::int64_t wholePixels(double value) {
    return static_cast<std::int64_t>(std::trunc(value));
}

sidebar::NewSource browserSource(const BrowserSheetState& state) {
    BrowserSettings settings(state.url, state.width, state.height, state.fps);
    settings.localFile = state.file;
    settings.pageAudio = state.pageAudio;
    std::string name;
    if (state.file) name = state.file->fileName();
    if (name.empty()) name = webPageHost(state.url).value_or("");
    if (name.empty()) name = "Browser";
    SourceDescriptor d(Uuid::random(), std::move(name), SourceKind::browser);
    d.browser = std::move(settings);
    return {std::move(d), ItemLayout::fitted(), ItemLayout::fitted()};
}

} // namespace divezuz::pickers
