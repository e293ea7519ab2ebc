#include "tests/support/LoopbackTlsServer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace divezuz::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

LoopbackTlsServer::LoopbackTlsServer(const TestCertificate& certificate) {
    tls_.use_certificate_chain(asio::buffer(certificate.certificatePEM));
    tls_.use_private_key(asio::buffer(certificate.privateKeyPEM), asio::ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
}

LoopbackTlsServer::~LoopbackTlsServer() {
    stop();
}

void LoopbackTlsServer::start(Serve serve) {
    serve_ = std::move(serve);
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
}

asio::awaitable<void> LoopbackTlsServer::accept() {
    for (;;) {
        auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        if (error) co_return;
        auto stream = std::make_shared<Stream>(std::move(socket), tls_);
        {
            std::lock_guard guard(lock_);
            open_.insert(stream);
        }
        asio::co_spawn(io_, serve_(stream), [this, stream](std::exception_ptr) {
            std::lock_guard guard(lock_);
            open_.erase(stream);
        });
    }
}

void LoopbackTlsServer::release(const std::shared_ptr<Stream>& stream) {
    std::lock_guard guard(lock_);
    open_.erase(stream);
}

void LoopbackTlsServer::stop(const std::function<void()>& alsoClose) {
    if (!thread_.joinable()) return;
    asio::post(io_, [this, &alsoClose] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        stopped_.cancel();
        if (alsoClose) alsoClose();
        std::lock_guard guard(lock_);
        for (const auto& stream : open_)
            boost::beast::get_lowest_layer(*stream).socket().close(ignored);
    });
    thread_.join();
}

} // namespace divezuz::testing
