#include "tests/support/LoopbackTls.h"

namespace divezuz::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

void listenOnLoopback(asio::ssl::context& tls, tcp::acceptor& acceptor, const TestCertificate& certificate) {
    tls.use_certificate_chain(asio::buffer(certificate.certificatePEM));
    tls.use_private_key(asio::buffer(certificate.privateKeyPEM), asio::ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
}

} // namespace divezuz::testing
