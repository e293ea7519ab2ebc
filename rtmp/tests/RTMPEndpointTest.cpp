#include "rtmp/RTMPEndpoint.h"

#include <gtest/gtest.h>

using namespace divezuz;
using Kind = RTMPEndpoint::ParseError::Kind;

namespace {

struct Accepted {
    std::string url, key;
    bool secure;
    std::string host;
    std::uint16_t port;
    std::string app, streamKey, tcUrl;
};

struct Refused {
    std::string url, key;
    Kind kind;
    std::string scheme;
};

} // namespace

TEST(RTMPEndpoint, ParsesServerAddressesAndKeys) {
    const Accepted cases[] = {
        {"  rtmp://host/live \n", " abc \n", false, "host", 1935, "live", "abc", "rtmp://host/live"},
        {"rtmps://host/live", "k", true, "host", 443, "live", "k", "rtmps://host/live"},
        {"rtmps://host:1935/live", "k", true, "host", 1935, "live", "k", "rtmps://host:1935/live"},
        {"rtmp://host:443/live", "k", false, "host", 443, "live", "k", "rtmp://host:443/live"},
        {"RTMP://host/live", "k", false, "host", 1935, "live", "k", "rtmp://host/live"},
        {"RTMPS://Host/live", "k", true, "Host", 443, "live", "k", "rtmps://Host/live"},
        // An empty port is the scheme default.
        {"rtmp://host:/live", "k", false, "host", 1935, "live", "k", "rtmp://host/live"},
        {"rtmp://host:+1936/live", "k", false, "host", 1936, "live", "k", "rtmp://host:1936/live"},
        {"rtmp://host:65535/live", "k", false, "host", 65535, "live", "k", "rtmp://host:65535/live"},
        {"rtmp://127.0.0.1:1936/live", "k", false, "127.0.0.1", 1936, "live", "k",
         "rtmp://127.0.0.1:1936/live"},
        // The application keeps inner slashes and its query; the key is never taken from the URL.
        {"rtmp://host//live//", "k", false, "host", 1935, "live", "k", "rtmp://host/live"},
        {"rtmp://host/live/sub?x=1", "k", false, "host", 1935, "live/sub?x=1", "k",
         "rtmp://host/live/sub?x=1"},
        {"rtmp://host/live/abc", "k", false, "host", 1935, "live/abc", "k", "rtmp://host/live/abc"},
        // IPv6 literals keep their brackets and are never split at inner colons.
        {"rtmp://[::1]/live", "k", false, "[::1]", 1935, "live", "k", "rtmp://[::1]/live"},
        {"rtmps://[2001:db8::5]/app", "k", true, "[2001:db8::5]", 443, "app", "k",
         "rtmps://[2001:db8::5]/app"},
        {"rtmp://[::1]:1936/live", "k", false, "[::1]", 1936, "live", "k", "rtmp://[::1]:1936/live"},
        // Unicode white space and line breaks around both parts are trimmed.
        {"\u00A0\u2028rtmp://host/live\t\r\n", "\u3000key\u0085", false, "host", 1935, "live", "key",
         "rtmp://host/live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto endpoint = RTMPEndpoint::parse(c.url, c.key);
        ASSERT_TRUE(endpoint.has_value()) << toString(endpoint.error().kind);
        EXPECT_EQ(*endpoint, RTMPEndpoint(c.secure, c.host, c.port, c.app, c.streamKey));
        EXPECT_EQ(endpoint->tcUrl(), c.tcUrl);
    }
}

TEST(RTMPEndpoint, RefusesMalformedAddressesInCheckOrder) {
    const Refused cases[] = {
        {"srt://host/live", "k", Kind::unsupportedScheme, "srt"},
        {"SRT://host/live", "k", Kind::unsupportedScheme, "srt"},
        {"https://host/live", "k", Kind::unsupportedScheme, "https"},
        {"host/live", "", Kind::unsupportedScheme, ""}, // the scheme test comes before the key test
        {"", "k", Kind::unsupportedScheme, ""},
        {" rtmp:/host/live", "k", Kind::unsupportedScheme, ""},
        {"rtmp:///live", "k", Kind::missingHost, ""},
        {"rtmp://", "k", Kind::missingHost, ""},
        {"rtmp://host", "k", Kind::missingApp, ""},
        {"rtmp://host/", "k", Kind::missingApp, ""},
        {"rtmp://host///", "k", Kind::missingApp, ""},
        {"rtmp://host/live", "", Kind::missingKey, ""},
        {"rtmp://host/live", "   ", Kind::missingKey, ""},
        {"rtmp://host/live", "\n\t", Kind::missingKey, ""},
        // A port written but unusable never falls back to the default with the key attached.
        {"rtmp://host:99999/live", "k", Kind::badPort, ""},
        {"rtmp://host:65536/live", "k", Kind::badPort, ""},
        {"rtmp://host:0/live", "k", Kind::badPort, ""},
        {"rtmp://host:abc/live", "k", Kind::badPort, ""},
        {"rtmp://host:-5/live", "k", Kind::badPort, ""},
        {"rtmp://[::1]:99999/live", "k", Kind::badPort, ""},
        {"rtmp://host:99999", "k", Kind::badPort, ""},
        // User-info would be read as part of the host name, and the password sent to the name server.
        {"rtmp://user:password@host/live", "k", Kind::userInfo, ""},
        {"rtmps://user@host:443/live", "k", Kind::userInfo, ""},
        {"rtmp://:pw@[::1]/live", "k", Kind::userInfo, ""},
        // A control character inside a key is a paste gone wrong, never part of a key.
        {"rtmp://host/live", "abc\ndef", Kind::controlInKey, ""},
        {"rtmp://host/live", "abc\tdef", Kind::controlInKey, ""},
        {"rtmp://host/live", std::string("abc\0def", 7), Kind::controlInKey, ""},
        {"rtmp://host/live", "abc\x1b[0m", Kind::controlInKey, ""},
        {"rtmp://host/live", "abc\x7f", Kind::controlInKey, ""},
        {"rtmp://host/live",
         "abc\xc2\x85"
         "def",
         Kind::controlInKey, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " / " + c.key);
        const auto endpoint = RTMPEndpoint::parse(c.url, c.key);
        ASSERT_FALSE(endpoint.has_value());
        EXPECT_EQ(endpoint.error(), (RTMPEndpoint::ParseError{c.kind, c.scheme}));
    }
}

TEST(RTMPEndpoint, ErrorsReadAsSentences) {
    using Error = RTMPEndpoint::ParseError;
    EXPECT_EQ((Error{Kind::unsupportedScheme, ""}).message(),
              "The server address must start with rtmp:// or rtmps://.");
    EXPECT_EQ((Error{Kind::unsupportedScheme, "srt"}).message(),
              "The server address must start with rtmp:// or rtmps://, not srt://.");
    EXPECT_EQ((Error{Kind::missingKey, ""}).message(), "The stream key is empty.");
    EXPECT_EQ((Error{Kind::badPort, ""}).message(),
              "The server address has a port that is not a number from 1 to 65535.");
    EXPECT_EQ((Error{Kind::userInfo, ""}).message(),
              "Server addresses with a user name or password (rtmp://user:password@host/app) are not "
              "supported: give the address without them.");
    EXPECT_EQ((Error{Kind::controlInKey, ""}).message(),
              "The stream key holds a control character, such as a line break or a tab, which no stream key "
              "has: paste the key again.");
}

TEST(RTMPEndpoint, KeysKeepEveryPrintableCharacter) {
    for (const std::string key : {"live_123-abc", "sk?bw=1&x=/y", "clé-ñ-ü", "a b"}) {
        auto endpoint = RTMPEndpoint::parse("rtmp://host/live", "  " + key + "\n");
        ASSERT_TRUE(endpoint) << key;
        EXPECT_EQ(endpoint->streamKey, key);
        EXPECT_FALSE(RTMPEndpoint::checkKey(key));
    }
}

TEST(RTMPEndpoint, DefaultPortFollowsTheScheme) {
    EXPECT_EQ(RTMPEndpoint(true, "h", std::nullopt, "a", "k").port, 443);
    EXPECT_EQ(RTMPEndpoint(false, "h", std::nullopt, "a", "k").port, 1935);
    EXPECT_EQ(RTMPEndpoint(false, "h", 0, "a", "k").tcUrl(), "rtmp://h:0/a");
}

TEST(RTMPEndpoint, SplitsPastedIngestURLs) {
    using Split = RTMPEndpoint::PastedURL;
    const std::pair<std::string, std::optional<Split>> cases[] = {
        {"rtmp://host/app/key", Split{"rtmp://host/app", "key"}},
        {"rtmps://host/app/key?bw=1/x", Split{"rtmps://host/app", "key?bw=1/x"}},
        {"rtmp://host/app//key", Split{"rtmp://host/app/", "key"}},
        {" RTMPS://Host:443/App/Sub/KeY \n", Split{"RTMPS://Host:443/App/Sub", "KeY"}},
        {"rtmp://host/app", std::nullopt},
        {"rtmp://host/app/", std::nullopt},
        {"rtmp://host/app/key/", std::nullopt},
        {"rtmp://host", std::nullopt},
        {"srt://host/app/key", std::nullopt},
        {"host/app/key", std::nullopt},
        {"rtmp://host/app?x=1/key", std::nullopt}, // the query takes no part in finding the key
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RTMPEndpoint::splitPastedURL(text), expected);
    }
}
