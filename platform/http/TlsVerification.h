#pragma once
/// The one way the studio's HTTPS, WebSocket and RTMPS clients check a server, shared so they never drift
/// apart.

#include "platform/foundation/Bytes.h"
#include "platform/http/HttpError.h"

#include <boost/asio/ssl.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

/// True for 127.0.0.1, ::1 and localhost, in any letter case, brackets ignored.
bool isLoopbackHost(std::string_view host);

/// Verification on: chain and host name against the system store, or, for a loopback host with a pinned
/// DER certificate, that certificate as the only anchor and the server's own leaf.
std::expected<void, HttpError> configureClientTLS(boost::asio::ssl::context& context, const std::string& host,
                                                  const std::optional<Bytes>& loopbackPinDER);

/// Sets SNI on the connection when `host` is a name (addresses are never sent).
void setServerName(SSL* ssl, const std::string& host);

} // namespace divezuz
