#pragma once
// A listening TCP socket on 127.0.0.1 that a test accepts from (or never does), for peers that misbehave.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace divezuz::testing {

class LoopbackListener {
public:
    /// `receiveBuffer` > 0 shrinks the buffer accepted sockets inherit, so a peer that never reads stalls
    /// soon.
    explicit LoopbackListener(int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    /// The next connection (blocking); the caller closes it.
    int accept() { return ::accept(fd_, nullptr, nullptr); }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

} // namespace divezuz::testing
