/*
 * Reads what was typed as an address, decides whether a browser source can be added, and builds
 * it. readTypedAddress sends a file: address to typedFile, which checks the path on disk, and
 * other text to webPageHost; at most one of host, local file and problem comes back set.
 * canAddBrowserSource and browserSource both rely on it, and in both a chosen file takes
 * precedence over the address. The disk is looked at anew on each reading of a file: address, so
 * the answer can change between calls.
 */
#include "app/pickers/BrowserSheetRules.h"

#include "VavirAzozuzOda/model/BrowserSettings.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <fmt/format.h>

namespace divezuz::pickers {

namespace {

constexpr std::string_view fileScheme = "file:";

// Letter case is ignored, so "FILE:" matches too. The unsigned char cast is needed because tolower
// is undefined for negative values, which the bytes of UTF-8 text can be.
bool startsWithFileScheme(std::string_view typed) {
    if (typed.size() < fileScheme.size()) return false;
    for (std::size_t i = 0; i < fileScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(typed[i])) != fileScheme[i]) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/// Escapes such as "%20" decoded; a '%' that starts none stays as typed, since people type paths too.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there: in "a%2" the '%' stays. "%41" gives 4 * 16 + 1 = 65, 'A'.
        // Decoded text is not read again, so "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

/// A `file:` address: the file it names when that is a page this program can read, else why not.
TypedAddress typedFile(std::string_view typed) {
    std::string_view rest = typed.substr(fileScheme.size());
    TypedAddress result;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") {
            result.problem = "Only files on this computer can be shown. Choose one with Local File…";
            return result;
        }
        // Without a slash there is no path, and substr would throw on npos.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // Text still being typed ("file://") names nothing yet.
    if (rest.empty() || rest == "/") return result;
    const std::filesystem::path path(percentDecoded(rest));
    // With an error code, status() reports failure instead of throwing. The folder test precedes
    // access(), which a readable folder would pass.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        result.problem = fmt::format("There is no file at {}.", path.string());
    } else if (std::filesystem::is_directory(status)) {
        result.problem = fmt::format("{} is a folder. Type the page's own address, or choose it with "
                                     "Local File…",
                                     path.string());
    } else if (::access(path.c_str(), R_OK) != 0) {
        result.problem = fmt::format("{} can't be read: you have no permission to read it.", path.string());
    } else {
        result.localFile = path;
    }
    return result;
}

} // namespace

TypedAddress readTypedAddress(std::string_view typed) {
    if (startsWithFileScheme(typed)) return typedFile(typed);
    TypedAddress result;
    result.host = webPageHost(typed);
    if (result.host) return result;
    // Another scheme with a host: a typed address never reaches the page bridge's own scheme.
    auto parsed = boost::urls::parse_uri(typed);
    if (parsed && parsed->has_authority() && !parsed->host_address().empty())
        result.problem = "Only web addresses (http:// or https://) open here. For a page on this computer, "
                         "use Local File…";
    return result;
}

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
    if (state.file) return true;
    const TypedAddress typed = readTypedAddress(state.url);
    return typed.host || typed.localFile;
}

std::int64_t wholePixels(double value) {
    return static_cast<std::int64_t>(std::trunc(value));
}

sidebar::NewSource browserSource(const BrowserSheetState& state) {
    BrowserSettings settings(state.url, state.width, state.height, state.fps);
    settings.localFile = state.file;
    if (!settings.localFile)
        if (auto typed = readTypedAddress(state.url).localFile) settings.localFile = FileRef(typed->string());
    settings.pageAudio = state.pageAudio;
    std::string name;
    if (settings.localFile) name = settings.localFile->fileName();
    // A typed file address has no web host, so if its file has gone since it was typed, the name
    // falls through to "Browser".
    if (name.empty()) name = webPageHost(state.url).value_or("");
    if (name.empty()) name = "Browser";
    SourceDescriptor d(Uuid::random(), std::move(name), SourceKind::browser);
    d.browser = std::move(settings);
    return {std::move(d), ItemLayout::fitted(), ItemLayout::fitted()};
}

} // namespace divezuz::pickers
