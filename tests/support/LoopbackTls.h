#pragma once
/// How every loopback HTTPS test server starts: its certificate in the server's TLS context and a listener
/// on a free port of 127.0.0.1.

#include "tests/support/TestCertificate.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace divezuz::testing {

void listenOnLoopback(boost::asio::ssl::context& tls, boost::asio::ip::tcp::acceptor& acceptor,
                      const TestCertificate& certificate);

} // namespace divezuz::testing
