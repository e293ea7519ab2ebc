/*
 * Prepares a TLS context to check the server, by the system's trust store or by one pinned
 * certificate for loopback hosts. Configure the context before creating a stream from it, since
 * the stream copies the verification settings; then set the server name before the handshake, as
 * it travels in the first message.
 */
#include "platform/http/TlsVerification.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cstring>
#include <openssl/err.h>
#include <openssl/x509.h>

namespace divezuz {

namespace ssl = boost::asio::ssl;

bool isLoopbackHost(std::string_view host) {
    std::string h(host);
    std::ranges::transform(h, h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "[::1]" becomes "::1"; the size check keeps front() and back() off an empty string.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h == "127.0.0.1" || h == "::1" || h == "localhost";
}

std::expected<void, HttpError> configureClientTLS(ssl::context& context, const std::string& host,
                                                  const std::optional<Bytes>& loopbackPinDER) {
    context.set_verify_mode(ssl::verify_peer);
    ssl::host_name_verification checkHost(host);
    if (loopbackPinDER && isLoopbackHost(host)) {
        // d2i_X509 advances the pointer it is given, so it gets a copy.
        const unsigned char* p = loopbackPinDER->data();
        X509* pin = d2i_X509(nullptr, &p, static_cast<long>(loopbackPinDER->size()));
        if (!pin)
            return std::unexpected(HttpError{HttpError::Kind::tlsFailed, "unreadable pinned certificate"});
        // The pinned certificate is the only anchor, and the server must present exactly it.
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context.native_handle()), pin);
        // The store took its own reference, so this releases only ours.
        X509_free(pin);
        context.set_verify_callback(
            [der = *loopbackPinDER, checkHost](bool preverified, ssl::verify_context& ctx) {
                X509_STORE_CTX* store = ctx.native_handle();
                // Depth 0 is the server's own certificate; issuers higher in the chain skip the
                // byte comparison.
                if (X509_STORE_CTX_get_error_depth(store) == 0) {
                    unsigned char* leaf = nullptr;
                    int n = i2d_X509(X509_STORE_CTX_get_current_cert(store), &leaf);
                    // Lengths are compared first, so memcmp never reads past the shorter buffer,
                    // nor a null leaf when encoding failed with a negative n.
                    bool same =
                        n == static_cast<int>(der.size()) && std::memcmp(leaf, der.data(), der.size()) == 0;
                    OPENSSL_free(leaf);
                    if (!same) return false;
                }
                // Matching the pin is not enough: the chain result and host name must pass too.
                return checkHost(preverified, ctx);
            });
        return {};
    }
    boost::system::error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) return std::unexpected(HttpError{HttpError::Kind::tlsFailed, ec.message()});
    context.set_verify_callback(checkHost);
    return {};
}

void setServerName(SSL* ssl, const std::string& host) {
    boost::system::error_code notAddress;
    // Parsing serves only as a test: an error means the host is a name.
    boost::asio::ip::make_address(host, notAddress);
    if (notAddress) SSL_set_tlsext_host_name(ssl, host.c_str());
}

} // namespace divezuz
