/*
 * Picks a loopback TCP port by letting the kernel choose one, and finds out whether a server is up
 * by connecting to it. Both functions build their address with loopback().
 */
#include "tests/support/Ports.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace divezuz::testing {

namespace {
// Port and address are stored in network byte order: 8080 (0x1F90) becomes the bytes 1F 90.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

std::uint16_t freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    auto a = loopback(0);
    socklen_t len = sizeof a;
    // getsockname overwrites the 0 in `a` with the port the kernel chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind to 127.0.0.1:0 failed");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

bool waitForLoopbackPort(std::uint16_t port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try gets a new socket, because one whose connect failed cannot portably be used
        // again.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        auto a = loopback(port);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace divezuz::testing
