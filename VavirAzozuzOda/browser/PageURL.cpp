/*
 * Checks and completes typed addresses, names them for sentences and builds file addresses. Typed
 * text is trimmed and parsed, gets a scheme if it has none, and is parsed again before the scheme
 * and host decide whether it is returned.
 */
#include "VavirAzozuzOda/browser/PageURL.h"

#include "platform/text/UnicodeText.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace divezuz {

std::optional<std::string> pageURL(std::string_view text) {
    std::string_view trimmed = trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    std::string lower = lowercased(trimmed);
    if (lower == "https://" || lower == "http://") return std::nullopt;
    auto parsed = boost::urls::parse_uri_reference(trimmed);
    if (!parsed) return std::nullopt;
    boost::urls::url url(*parsed);
    if (!url.has_scheme()) {
        // The parsed view points into its text, which must outlive it.
        std::string prefixed = "https://" + std::string(trimmed);
        auto withScheme = boost::urls::parse_uri_reference(prefixed);
        if (withScheme) url = boost::urls::url(*withScheme);
    }
    if (!url.has_scheme()) return std::nullopt;
    std::string scheme = lowercased(std::string(url.scheme()));
    if (scheme == "http" || scheme == "https") {
        if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
        return std::string(url.buffer());
    }
    if (scheme == "file") return std::string(url.buffer());
    return std::nullopt;
}

std::string pageName(std::string_view text) {
    auto parsed = boost::urls::parse_uri_reference(text);
    if (!parsed) return "";
    if (lowercased(std::string(parsed->scheme())) == "file")
        return std::filesystem::path(std::string(parsed->path())).filename().string();
    return std::string(parsed->host());
}

std::string fileURL(const std::filesystem::path& path) {
    boost::urls::url url;
    url.set_scheme("file");
    url.set_encoded_host("");
    url.set_path(path.generic_string());
    return std::string(url.buffer());
}

} // namespace divezuz
