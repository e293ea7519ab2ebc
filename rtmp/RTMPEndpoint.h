#pragma once
/// A parsed ingest address (TLS flag, host, port, application, stream key) that connections open from.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

struct RTMPEndpoint {
    /// Why a server address and key do not make an endpoint. Callers word their own messages.
    struct ParseError {
        enum class Kind {
            unsupportedScheme,
            missingHost,
            missingApp,
            missingKey,
            badPort,
            userInfo,     ///< "user:password@" before the host
            controlInKey, ///< a control character (a line break, a tab, a NUL) inside the key
        };
        Kind kind;
        std::string scheme; ///< unsupportedScheme only: the scheme in lower case, empty without "://"

        bool operator==(const ParseError&) const = default;
        /// The case and its payload as a developer reads them in a log: `unsupportedScheme("srt")`.
        std::string description() const;
        /// A sentence for people: "The server address has no host name."
        std::string message() const;
    };

    /// A pasted full ingest URL split into the server address and the stream key at its end.
    struct PastedURL {
        std::string server;
        std::string key;

        bool operator==(const PastedURL&) const = default;
    };

    static constexpr std::uint16_t defaultPort(bool secure) { return secure ? 443 : 1935; }

    /// An absent port takes the scheme default.
    RTMPEndpoint(bool secure, std::string host, std::optional<std::uint16_t> port, std::string app,
                 std::string streamKey);

    static std::expected<RTMPEndpoint, ParseError> parse(std::string_view serverURL,
                                                         std::string_view streamKey);
    /// Why a stream key (trimmed as `parse` trims it) cannot be sent, if it cannot.
    static std::optional<ParseError> checkKey(std::string_view streamKey);
    static std::optional<PastedURL> splitPastedURL(std::string_view text);

    /// The URL sent in the connect command; never holds the stream key.
    std::string tcUrl() const;

    bool operator==(const RTMPEndpoint&) const = default;

    bool secure = false;
    std::string host; ///< as written, IPv6 literals with their brackets
    std::uint16_t port = 1935;
    std::string app; ///< without surrounding "/", may hold inner "/" and a query
    std::string streamKey;
};

std::string_view toString(RTMPEndpoint::ParseError::Kind kind);

} // namespace divezuz
