#include "rtmp/RTMPEndpoint.h"

#include "platform/text/UnicodeText.h"

#include <fmt/format.h>

namespace divezuz {

namespace {

constexpr std::string_view schemeSeparator = "://";

// Digits with an optional leading "+", from 1 to 65535; anything else is no port.
std::optional<std::uint16_t> readPort(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string_view trimSlashes(std::string_view text) {
    const auto begin = text.find_first_not_of('/');
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of('/') - begin + 1);
}

struct HostAndPort {
    std::string_view host;
    std::optional<std::uint16_t> port;
    /// A port was written but is none: taking the default instead would send the key elsewhere.
    bool badPort = false;
};

HostAndPort withPort(std::string_view host, std::string_view port) {
    // An empty port ("host:") is the default, as in any URL.
    if (port.empty()) return {host, std::nullopt};
    auto read = readPort(port);
    return {host, read, !read};
}

HostAndPort splitAuthority(std::string_view authority) {
    if (authority.starts_with('[')) {
        // An IPv6 literal is never split at its inner colons; a port may follow the closing bracket.
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return {authority, std::nullopt};
        const auto rest = authority.substr(close + 1);
        if (!rest.starts_with(':')) return {authority, std::nullopt};
        return withPort(authority.substr(0, close + 1), rest.substr(1));
    }
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos) return {authority, std::nullopt};
    return withPort(authority.substr(0, colon), authority.substr(colon + 1));
}

} // namespace

RTMPEndpoint::RTMPEndpoint(bool secure, std::string host, std::optional<std::uint16_t> port, std::string app,
                           std::string streamKey)
    : secure(secure), host(std::move(host)), port(port.value_or(defaultPort(secure))), app(std::move(app)),
      streamKey(std::move(streamKey)) {}

std::expected<RTMPEndpoint, RTMPEndpoint::ParseError> RTMPEndpoint::parse(std::string_view serverURL,
                                                                          std::string_view streamKey) {
    using Kind = ParseError::Kind;
    const auto url = trimWhitespaceAndNewlines(serverURL);
    const auto separator = url.find(schemeSeparator);
    if (separator == std::string_view::npos) return std::unexpected(ParseError{Kind::unsupportedScheme, {}});
    auto scheme = lowercased(url.substr(0, separator));
    if (scheme != "rtmp" && scheme != "rtmps")
        return std::unexpected(ParseError{Kind::unsupportedScheme, std::move(scheme)});
    const bool secure = scheme == "rtmps";

    const auto rest = url.substr(separator + schemeSeparator.size());
    const auto slash = rest.find('/');
    const auto authority = rest.substr(0, slash);
    const auto path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (authority.empty()) return std::unexpected(ParseError{Kind::missingHost, {}});
    // Read as part of the host name it would send the password to the name server; RTMP has no place
    // for it anyway.
    if (authority.find('@') != std::string_view::npos) return std::unexpected(ParseError{Kind::userInfo, {}});

    const auto [host, port, badPort] = splitAuthority(authority);
    if (badPort) return std::unexpected(ParseError{Kind::badPort, {}});
    const auto app = trimSlashes(path);
    if (app.empty()) return std::unexpected(ParseError{Kind::missingApp, {}});
    if (auto bad = checkKey(streamKey)) return std::unexpected(std::move(*bad));
    return RTMPEndpoint(secure, std::string(host), port, std::string(app),
                        std::string(trimWhitespaceAndNewlines(streamKey)));
}

std::optional<RTMPEndpoint::ParseError> RTMPEndpoint::checkKey(std::string_view streamKey) {
    const auto key = trimWhitespaceAndNewlines(streamKey);
    if (key.empty()) return ParseError{ParseError::Kind::missingKey, {}};
    // No platform's key holds one; it is a paste gone wrong, and in the publish command it would reach
    // the server's logs and the recording's file name as it is.
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        const bool c1 = c == 0xC2 && i + 1 < key.size() && static_cast<unsigned char>(key[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(key[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) return ParseError{ParseError::Kind::controlInKey, {}};
    }
    return std::nullopt;
}

std::optional<RTMPEndpoint::PastedURL> RTMPEndpoint::splitPastedURL(std::string_view text) {
    const auto trimmed = trimWhitespaceAndNewlines(text);
    const auto lower = lowercased(trimmed);
    if (!lower.starts_with("rtmp://") && !lower.starts_with("rtmps://")) return std::nullopt;
    const auto afterScheme = trimmed.find(schemeSeparator) + schemeSeparator.size();
    const auto firstSlash = trimmed.find('/', afterScheme);
    if (firstSlash == std::string_view::npos) return std::nullopt;

    const auto path = trimmed.substr(firstSlash);
    const auto queryFree = path.substr(0, path.find('?'));
    int pieces = 0;
    for (std::size_t i = 0; i < queryFree.size();) {
        const auto end = std::min(queryFree.find('/', i), queryFree.size());
        if (end > i) ++pieces;
        i = end + 1;
    }
    if (pieces < 2) return std::nullopt;

    const auto lastSlash = firstSlash + queryFree.rfind('/');
    const auto server = trimWhitespaceAndNewlines(trimmed.substr(0, lastSlash));
    const auto key = trimWhitespaceAndNewlines(trimmed.substr(lastSlash + 1));
    if (key.empty()) return std::nullopt;
    return PastedURL{std::string(server), std::string(key)};
}

std::string RTMPEndpoint::tcUrl() const {
    const std::string_view scheme = secure ? "rtmps" : "rtmp";
    if (port == defaultPort(secure)) return fmt::format("{}://{}/{}", scheme, host, app);
    return fmt::format("{}://{}:{}/{}", scheme, host, port, app);
}

std::string RTMPEndpoint::ParseError::description() const {
    std::string text(toString(kind));
    if (kind == Kind::unsupportedScheme) text += "(\"" + scheme + "\")";
    return text;
}

std::string_view toString(RTMPEndpoint::ParseError::Kind kind) {
    using Kind = RTMPEndpoint::ParseError::Kind;
    switch (kind) {
    case Kind::unsupportedScheme:
        return "unsupportedScheme";
    case Kind::missingHost:
        return "missingHost";
    case Kind::missingApp:
        return "missingApp";
    case Kind::missingKey:
        return "missingKey";
    case Kind::badPort:
        return "badPort";
    case Kind::userInfo:
        return "userInfo";
    case Kind::controlInKey:
        return "controlInKey";
    }
    return "unknown";
}

std::string RTMPEndpoint::ParseError::message() const {
    switch (kind) {
    case Kind::unsupportedScheme:
        if (scheme.empty()) return "The server address must start with rtmp:// or rtmps://.";
        return fmt::format("The server address must start with rtmp:// or rtmps://, not {}://.", scheme);
    case Kind::missingHost:
        return "The server address has no host name.";
    case Kind::missingApp:
        return "The server address has no application path (rtmp://host/app).";
    case Kind::missingKey:
        return "The stream key is empty.";
    case Kind::badPort:
        return "The server address has a port that is not a number from 1 to 65535.";
    case Kind::userInfo:
        return "Server addresses with a user name or password (rtmp://user:password@host/app) are not "
               "supported: give the address without them.";
    case Kind::controlInKey:
        return "The stream key holds a control character, such as a line break or a tab, which no stream "
               "key has: paste the key again.";
    }
    return "The server address is malformed.";
}

} // namespace divezuz
