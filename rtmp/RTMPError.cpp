#include "rtmp/RTMPError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace divezuz {

std::string RTMPError::description() const {
    switch (kind) {
    case Kind::connection:
        return "Connection failed: " + detail;
    case Kind::tls:
        return "TLS failed: " + detail;
    case Kind::handshake:
        return "Handshake failed: " + detail;
    case Kind::rejected:
        return detail.empty() ? "Rejected by server (" + code + ")"
                              : "Rejected by server (" + code + "): " + detail;
    case Kind::protocolViolation:
        return "Protocol error: " + detail;
    case Kind::timeout:
        return "Timed out during " + detail;
    case Kind::closedByServer:
        return "Server closed the connection";
    }
    return {};
}

bool RTMPError::isAuthFailure() const {
    if (kind != Kind::rejected) return false;
    std::string text = code + " " + detail;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::array<std::string_view, 6> words = {"badname", "denied",  "rejected",
                                                              "auth",    "invalid", "unauthorized"};
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != text.npos; });
}

} // namespace divezuz
