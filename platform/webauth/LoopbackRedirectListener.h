#pragma once
/// The one-shot web server on 127.0.0.1 that receives a browser sign-in's redirect.

#include "platform/dispatch/CancelToken.h"
#include "platform/webauth/WebAuthError.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace divezuz {

/// Listens on a port the kernel picks. It serves its path once: a GET of it ends the wait with the full
/// callback address; any other request is answered 404 and the wait goes on. Answers never echo what the
/// request carried, and requests larger than `maxRequestBytes` are refused unread.
class LoopbackRedirectListener {
public:
    static constexpr std::size_t maxRequestBytes = 16 * 1024;

    static std::expected<LoopbackRedirectListener, WebAuthError> open(std::string path = "/oauthredirect");
    LoopbackRedirectListener(LoopbackRedirectListener&&) noexcept;
    LoopbackRedirectListener& operator=(LoopbackRedirectListener&&) noexcept;
    ~LoopbackRedirectListener();

    std::uint16_t port() const;
    /// "http://127.0.0.1:<port><path>"
    std::string redirectURI() const;

    /// The callback address (the redirect URI with the request's query), once it has been requested.
    /// The cancel token or the time limit end the wait with `cancelled`.
    std::expected<std::string, WebAuthError> waitForCallback(const CancelToken& cancel,
                                                             std::chrono::milliseconds limit);

private:
    struct Impl;
    explicit LoopbackRedirectListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace divezuz
